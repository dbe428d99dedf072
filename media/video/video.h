#pragma once
// The class Video of QNS_DLL_3: a video file played in the window FrmDisplay
// by the video output and video player components.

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

    const com::MemberTable& memberTable() const override;
};

}  // namespace corwin::media
