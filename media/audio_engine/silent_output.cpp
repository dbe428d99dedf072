/*
 * Reads the test switch from the environment and, when it is on, strips GStreamer's audio sinks of
 * their rank so that players made afterwards choose none of them.
 */
#include "media/audio_engine/silent_output.h"

#include <gst/gst.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace corwin::media {

bool silentOutput() {
    const char* value = std::getenv("CORWIN_AUDIO_OUTPUT");
    // Exact, case-sensitive match: "NONE" leaves output on.
    return value && std::strcmp(value, "none") == 0;
}

void muteAudioSinks() {
    static std::once_flag once;
    // call_once keeps the registry walk to one run even when sounds are opened on several threads.
    std::call_once(once, [] {
        // Qt's media backend initialises GStreamer too; a second call is a no-op.
        gst_init(nullptr, nullptr);
        GList* features = gst_registry_get_feature_list(gst_registry_get(), GST_TYPE_ELEMENT_FACTORY);
        for (GList* item = features; item; item = item->next) {
            auto* factory = GST_ELEMENT_FACTORY(item->data);
            const char* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
            if (klass && std::strstr(klass, "Sink") && std::strstr(klass, "Audio"))
                gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(factory), GST_RANK_NONE);
        }
        gst_plugin_feature_list_free(features);
    });
}

}  // namespace corwin::media
