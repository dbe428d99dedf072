#pragma once
// Capture_Screen: the whole primary screen stored as a JPEG file in the
// suite's log folder, "CError_" + yyyymmdd_hhmm + ".Jpg", for support staff to
// see what was on screen when something went wrong.

#include <memory>

#include "media/capture/screen_source.h"
#include "runtime/component.h"

#ifndef CORWIN_EXPORT
#define CORWIN_EXPORT __attribute__((visibility("default")))
#endif

namespace corwin::media {

class CORWIN_EXPORT Capture_Screen : public com::Dispatch {
  public:
    static const char* const kProgId;
    static const char* const kClassId;
    static const char* const kInterfaceId;

    Capture_Screen();
    explicit Capture_Screen(std::shared_ptr<ScreenSource> screen);

    // Never reports a failure: without a screen, an encoder error or a missing
    // log folder it simply writes nothing. An existing file of the same minute
    // is kept.
    void Shoot();

    const com::MemberTable& memberTable() const override;

  private:
    std::shared_ptr<ScreenSource> screen_;
};

}  // namespace corwin::media
