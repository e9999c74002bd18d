// The selection loop: the highlight moved by cursor keys, space and item
// letters until an item is chosen or the loop leaves for another entry.
#pragma once

#include "menu/shell.hpp"

namespace ms {

// From its start (highlight on item A), or from the highlight step with
// selected_index as the caller set it. Returns the next entry; for Enter
// that is the classification of the chosen item.
Next selection_loop(Shell& shell);
Next resume_selection(Shell& shell);

}  // namespace ms
