#include "media/audio/audio.h"

namespace corwin::media {

const char* const Audio::kProgId = "QNS_DLL_3.Audio";
const char* const Audio::kClassId = "{778FCF67-C55F-4796-AECD-498290C4EC2C}";
const char* const Audio::kInterfaceId = "{FA27BF63-2AFF-4FE0-8346-B0D16DC2E07A}";

const com::MemberTable& Audio::memberTable() const {
    static const com::MemberTable table;
    return table;
}

}  // namespace corwin::media
