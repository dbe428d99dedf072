#include "media/video/video.h"

namespace corwin::media {

const char* const Video::kProgId = "QNS_DLL_3.Video";
const char* const Video::kClassId = "{F00A9643-EF39-400D-B0A8-788A2FD9FABD}";
const char* const Video::kInterfaceId = "{1C033E9D-AA55-4DA2-932E-5A25686A4AD6}";

const com::MemberTable& Video::memberTable() const {
    static const com::MemberTable table;
    return table;
}

}  // namespace corwin::media
