#pragma once
// A piece of the record file that goes out as a mail of its own, when the
// whole file is larger than the mail server takes: whole lines, at a fixed
// place in the file, "part `index` of `count`".

#include <cstdint>

namespace corwin::exporter::mail {

struct RecordPart {
    int index = 1;  // from 1
    int count = 1;
    std::uint64_t offset = 0;  // of its first byte in the record file
    std::uint64_t length = 0;
    bool operator==(const RecordPart&) const = default;
};

}  // namespace corwin::exporter::mail
