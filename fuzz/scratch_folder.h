#pragma once
// A private folder for fuzz targets that must go through files: in memory
// (/dev/shm) when the machine has it, so that the many writes of a run stay
// cheap, else under TMPDIR. Made once per process and removed at its exit.

#include <filesystem>

namespace corwin::fuzz {

const std::filesystem::path& scratchFolder();

}  // namespace corwin::fuzz
