#pragma once
// Text read from a file, made safe to quote in a log line, on the console or
// in a mail: whatever the file held, the quote is one short line that moves
// no cursor and rings no bell.

#include <cstddef>
#include <string>
#include <string_view>

namespace corwin {

// The most characters a quote keeps, its closing "…" included.
inline constexpr std::size_t kQuotedTextLimit = 80;

// `text` with every control character (below U+0020, U+007F and the C1
// controls U+0080 to U+009F) and every byte that is not part of a valid UTF-8
// sequence shown as '?'. Text of more than `limit` characters is cut to its
// first `limit` - 1 followed by "…"; a character is never split. Only the
// start of a long text is looked at.
std::string quotedText(std::string_view text, std::size_t limit = kQuotedTextLimit);

}  // namespace corwin
