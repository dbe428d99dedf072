/*
 * Measures a media file's length in milliseconds with a filesrc ! decodebin ! fakesink pipeline.
 * It first pauses the pipeline so the decoder reads the start of the stream, then asks for the
 * duration. If the duration is still unknown, it plays the stream to its end and takes the
 * duration or the final position. Each of the two bus waits may last up to limit. An error
 * message, a timeout or a length that is not positive gives nothing.
 */
#include "media/audio_engine/stream_length.h"

#include <gst/gst.h>

#include <memory>
#include <string>

namespace corwin::media {

namespace {

// Deleter for the unique_ptrs below. The pipeline is brought to the NULL state before its
// reference is dropped, so its streaming threads stop first.
struct Unref {
    void operator()(GstElement* e) const {
        gst_element_set_state(e, GST_STATE_NULL);
        gst_object_unref(e);
    }
    void operator()(GstBus* b) const { gst_object_unref(b); }
    void operator()(GstMessage* m) const { gst_message_unref(m); }
};

}  // namespace

std::optional<std::int64_t> measureLength(const std::filesystem::path& file,
                                          std::chrono::milliseconds limit) {
    // Runs on every measurement; once GStreamer is initialised, further calls return at once.
    gst_init(nullptr, nullptr);
    GError* error = nullptr;
    std::unique_ptr<GstElement, Unref> pipeline(
        gst_parse_launch("filesrc name=source ! decodebin ! fakesink", &error));
    // gst_parse_launch can set error and still return a pipeline. The message is dropped, and only
    // a null pipeline ends the measurement.
    if (error) g_error_free(error);
    if (!pipeline) return std::nullopt;
    // gst_bin_get_by_name returns a new reference, which is released as soon as the location is
    // set.
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline.get()), "source");
    g_object_set(source, "location", file.c_str(), nullptr);
    gst_object_unref(source);

    // Paused, the decoder has read far enough to know the stream.
    gst_element_set_state(pipeline.get(), GST_STATE_PAUSED);
    std::unique_ptr<GstBus, Unref> bus(gst_element_get_bus(pipeline.get()));
    // Milliseconds scaled to nanoseconds, the bus's unit: 2000 ms becomes 2 000 000 000 ns.
    const auto timeout = static_cast<GstClockTime>(limit.count()) * GST_MSECOND;
    std::unique_ptr<GstMessage, Unref> message(gst_bus_timed_pop_filtered(
        bus.get(), timeout,
        static_cast<GstMessageType>(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR)));
    // ASYNC_DONE means the paused pipeline has prerolled. An ERROR message, or null on timeout,
    // gives no length.
    if (!message || GST_MESSAGE_TYPE(message.get()) != GST_MESSAGE_ASYNC_DONE) return std::nullopt;
    gint64 length = 0;
    // The duration is in nanoseconds and the division truncates: 183 456 789 012 ns gives 183 456
    // ms.
    if (gst_element_query_duration(pipeline.get(), GST_FORMAT_TIME, &length) && length > 0)
        return length / static_cast<gint64>(GST_MSECOND);
    // The parser has not estimated it yet: decode to the end, unpaced (the
    // fake sink does not keep time), and take where the stream ended.
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    message.reset(gst_bus_timed_pop_filtered(
        bus.get(), timeout, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    if (!message || GST_MESSAGE_TYPE(message.get()) != GST_MESSAGE_EOS) return std::nullopt;
    // After EOS the duration may now be known; otherwise the position where decoding stopped
    // stands in for it.
    if ((gst_element_query_duration(pipeline.get(), GST_FORMAT_TIME, &length) && length > 0) ||
        (gst_element_query_position(pipeline.get(), GST_FORMAT_TIME, &length) && length > 0))
        return length / static_cast<gint64>(GST_MSECOND);
    return std::nullopt;
}

}  // namespace corwin::media
