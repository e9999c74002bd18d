// Where the installed programs and the default settings file are, as fixed
// when the project was configured. Login mode starts menushell and the
// checker by these paths, sets SHELL to the refusing program's, and takes
// a -c only when it names the loop's own path: never a search of PATH.
#pragma once

namespace ms::login {

const char* installed_loop();
const char* installed_menushell();
const char* installed_check();
const char* installed_nologin();
// The login shell that passwd names for an operator: it starts the loop.
const char* installed_login_shell();
// /etc/menushell/login.conf
const char* default_login_conf();

}  // namespace ms::login
