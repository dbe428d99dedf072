#pragma once
// The class Video of QNS_DLL_3: a video file played in the window FrmDisplay
// by the video output and video player components, created by class id and
// called by their interface positions. One video at a time per client thread.
//
//   Video(Ruta, Nombre)  plays Ruta + Nombre (Ruta a folder ending in a
//                        backslash; the suite's Windows paths are translated)
//                        and returns while it plays
//   Video_Close          releases the output, closes the video and shuts the
//                        player down, dropping it; only what exists is
//                        called, so before any Video it does nothing and a
//                        second one releases the output again. The window
//                        stays open.
// Errors of the components reach the caller.

#include <string>

#include "media/video/frm_display_model.h"
#include "runtime/component.h"

#ifndef CORWIN_EXPORT
#define CORWIN_EXPORT __attribute__((visibility("default")))
#endif

namespace corwin::media {

class CORWIN_EXPORT Video : public com::Dispatch {
  public:
    static const char* const kProgId;
    static const char* const kClassId;
    static const char* const kInterfaceId;

    void play(const std::string& path, const std::string& name);
    void Video_Close();

    const com::MemberTable& memberTable() const override;
};

namespace video {

// The calling thread's video state, made on first use with com::createObject
// and FrmDisplay in Qt when the thread can show windows.
Display& threadDisplay();
// Starts the calling thread over with fresh state over these (tests).
void resetThreadDisplay(ComponentFactory factory, WindowMaker maker);

}  // namespace video

}  // namespace corwin::media
