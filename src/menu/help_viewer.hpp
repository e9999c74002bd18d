// The help viewer: MENU.HLP shown line by line, then one key.
#pragma once

#include "menu/shell.hpp"

namespace ms {

// Shows the help text and continues at show_menu.
Next show_help(Shell& shell);

}  // namespace ms
