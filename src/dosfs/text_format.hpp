// The bytes of the DOS text format that more than the file slots need to
// know: a line written to a text file ends with CR LF, and every text file
// ends with the end mark. The reader stops at the mark, and an output
// written through a slot gets one when the slot closes.
#pragma once

#include <string_view>

namespace ms {

inline constexpr char kEndMark = '\x1a';
inline constexpr std::string_view kLineEnd = "\r\n";

}  // namespace ms
