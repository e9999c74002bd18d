// A file of the lowest layer that reaches up to the menu engine: with only
// its own layer's include folder this must not compile.
#include "menu/shell.hpp"
