// Keystrokes written as text, for tools that type into the program: every
// character stands for itself (UTF-8, taken as its code page 437 code), a
// named key stands in braces ("{Enter}", "{F1}", "{S-F1}", "{C-C}"), and
// "{{" is an opening brace. Names are matched without regard to case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/keys.hpp"

namespace ms {

// Appends the keys of `script` to `keys`. On a fault (an unknown name, a
// brace left open, bytes that are not UTF-8, a character the PC character
// set lacks) returns false with `error` saying what and where, and leaves
// `keys` as it was.
bool parse_key_script(std::string_view script, std::vector<KeyEvent>& keys, std::string& error);

}  // namespace ms
