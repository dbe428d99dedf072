/*
 * Binds the class Video to one video state per client thread, so every Video object called from
 * the same thread drives the same playback. The state is built on first use and lasts for the
 * thread, unless resetThreadDisplay replaces it.
 */
#include "media/video/video.h"

#include "media/video/frm_display.h"

namespace corwin::media {

const char* const Video::kProgId = "QNS_DLL_3.Video";
const char* const Video::kClassId = "{F00A9643-EF39-400D-B0A8-788A2FD9FABD}";
const char* const Video::kInterfaceId = "{1C033E9D-AA55-4DA2-932E-5A25686A4AD6}";

namespace video {

namespace {

// thread_local gives each thread its own slot, so a state built on one thread is never seen from
// another.
std::unique_ptr<Display>& slot() {
    thread_local std::unique_ptr<Display> display;
    return display;
}

}  // namespace

Display& threadDisplay() {
    auto& display = slot();
    if (!display)
        display = std::make_unique<Display>(
            [](std::string_view classId) { return com::createObject(classId); }, &makeWindow);
    return *display;
}

void resetThreadDisplay(ComponentFactory factory, WindowMaker maker) {
    slot() = std::make_unique<Display>(std::move(factory), std::move(maker));
}

}  // namespace video

void Video::play(const std::string& path, const std::string& name) {
    video::threadDisplay().play(path, name);
}

void Video::Video_Close() {
    video::threadDisplay().close();
}

const com::MemberTable& Video::memberTable() const {
    using com::in;
    // Built once and shared by every Video. The lambdas read the caller's variants by position:
    // a[0] is Ruta and a[1] is Nombre.
    static const com::MemberTable table({
        com::method("Video", {in("Ruta", VarType::String), in("Nombre", VarType::String)},
                    VarType::Empty,
                    [](com::Dispatch& d, std::vector<Variant>& a) {
                        static_cast<Video&>(d).play(a[0].asString(), a[1].asString());
                        return Variant();
                    }),
        com::method("Video_Close", {}, VarType::Empty,
                    [](com::Dispatch& d, std::vector<Variant>&) {
                        static_cast<Video&>(d).Video_Close();
                        return Variant();
                    }),
    });
    return table;
}

}  // namespace corwin::media
