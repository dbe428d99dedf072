#pragma once
// The class Audio of QNS_DLL_3: spoken and signal sounds and background music
// from the client's "Audio" folder, played by the audio engine component.

#include "runtime/component.h"

#ifndef CORWIN_EXPORT
#define CORWIN_EXPORT __attribute__((visibility("default")))
#endif

namespace corwin::media {

class CORWIN_EXPORT Audio : public com::Dispatch {
  public:
    static const char* const kProgId;
    static const char* const kClassId;
    static const char* const kInterfaceId;

    const com::MemberTable& memberTable() const override;
};

}  // namespace corwin::media
