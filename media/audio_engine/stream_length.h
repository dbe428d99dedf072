#pragma once
// The length of a sound file, read by decoding its start: for files whose
// player has not told its length yet (an MP3 without a header that states it
// is only measured by the player once it has played into it).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace corwin::media {

// Milliseconds, or nothing when the file cannot be decoded within `limit`.
std::optional<std::int64_t> measureLength(const std::filesystem::path& file,
                                          std::chrono::milliseconds limit);

}  // namespace corwin::media
