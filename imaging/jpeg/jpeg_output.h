#pragma once
// The encoder's output buffer, shared by the file layout and the scans.

#include "imaging/jpeg/bit_writer.h"
#include "imaging/jpeg/cjpeg.h"

namespace corwin::media {

class cJpeg::Output : public jpeg::ByteBuffer {
  public:
    using ByteBuffer::ByteBuffer;
};

}  // namespace corwin::media
