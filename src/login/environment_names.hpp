// The names of what login mode reads from the environment it starts with,
// and of the argument in which the operators' login shell (a small front,
// linked statically) names what it dropped. One list for both: the front
// keeps exactly these variables, and the loop reads no other. Plain arrays
// and nothing else, so that the front takes them without linking a thing.
#pragma once

namespace ms::login {

// The locale variables besides LANG.
inline constexpr const char* kLocaleNames[] = {
    "LC_ALL",     "LC_CTYPE", "LC_COLLATE",   "LC_MESSAGES",       "LC_MONETARY",
    "LC_NUMERIC", "LC_TIME",  "LC_ADDRESS",   "LC_IDENTIFICATION", "LC_MEASUREMENT",
    "LC_NAME",    "LC_PAPER", "LC_TELEPHONE",
};

// Everything else login mode reads: the command the SSH client asked for
// (to refuse it), the runtime folder for the job folder, and what the loop
// hands on to the menu and the jobs after checking its form (the terminal,
// the time zone, the key delay, sshd's own variables, the mailbox, the
// locale). What the loop reads only outside login mode (PATH, MENUSHELL,
// MENUSHELL_CHECK) is not here.
inline constexpr const char* kOtherLoginNames[] = {
    "SSH_ORIGINAL_COMMAND",
    "XDG_RUNTIME_DIR",
    "SSH_CLIENT",
    "SSH_CONNECTION",
    "SSH_TTY",
    "MAIL",
    "TERM",
    "COLORTERM",
    "TZ",
    "ESCDELAY",
    "LANG",
};

inline constexpr unsigned kLoginNameCount = sizeof kLocaleNames / sizeof kLocaleNames[0] +
                                            sizeof kOtherLoginNames / sizeof kOtherLoginNames[0];

// The front's last argument: this, then the names it dropped.
inline constexpr char kDroppedEnvOption[] = "--dropped-env=";

}  // namespace ms::login
