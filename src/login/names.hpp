// The plain forms login mode accepts for the names and paths it takes from
// its settings file and from the environment a login brings: nothing that a
// program reading it could take for a path outside where it belongs, a
// command, or a control sequence.
#pragma once

#include <string_view>

namespace ms::login {

// A user or group name as a section names it: 1 to 32 bytes of
// [A-Za-z0-9._-], not starting with '-' or '.'.
bool plain_account_name(std::string_view name);

// A locale name: 1 to 64 bytes of [A-Za-z0-9._@-], starting with a letter or
// digit ("C", "en_US.UTF-8", "sr_RS@latin"). It holds no '/', so the C
// library never takes it for a path, and it cannot be "." or "..".
bool plain_locale_name(std::string_view name);

// A terminal type: 1 to 64 bytes of [A-Za-z0-9._+-], starting with a letter
// or digit, so that its terminfo entry is looked up by name only.
bool plain_terminal_name(std::string_view name);

// An absolute path in its plain form: starts with '/', bytes of
// [A-Za-z0-9._+@,:~-] and '/' only, no empty, "." or ".." part, no '/' at
// the end (except "/" itself), at most 1024 bytes.
bool plain_absolute_path(std::string_view path);

}  // namespace ms::login
