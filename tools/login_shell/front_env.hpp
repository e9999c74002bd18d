// What the operators' login shell hands on of the environment it starts
// with: only the variables the loop reads in login mode, each name once.
// Every other variable is dropped before the loop starts, so that no
// dynamic loader and no library in the loop ever sees it (LD_PRELOAD,
// LD_AUDIT, LD_LIBRARY_PATH, GLIBC_TUNABLES, NIS_PATH, RESOLV_HOST_CONF,
// and whatever name comes next): an allow-list, never a deny-list.
//
// The names dropped go to the loop as one argument of their own,
//   --dropped-env=NAME,NAME,...
// names only, never a value; each byte of a name outside [A-Za-z0-9_] is
// written as %HH (two upper-case hex digits), so a name holding ',' or a
// control byte stays one name; when the names do not fit in the
// argument's room, the last element is "...".
//
// Plain C-style code without the heap: it runs before anything has
// checked its input, in a program linked with nothing else.
#pragma once

#include <cstddef>

#include "login/environment_names.hpp"

namespace ms::front {

// The most variables kept: every name login mode reads, once.
inline constexpr std::size_t kKeptMost = login::kLoginNameCount;
// The room of the argument, its end byte included.
inline constexpr std::size_t kArgumentRoom = 4096;

// True when a variable named by the `length` bytes at `name` is one the
// loop reads, so the front keeps it.
bool keeps(const char* name, std::size_t length);

// Sorts `env` (NAME=value entries ended by a null pointer; null for none)
// into `kept`, room for kKeptMost + 1 pointers, which gets the entries
// kept (pointers into `env`'s strings) ended by a null pointer, and
// `argument`, room for kArgumentRoom bytes, which gets login::kDroppedEnvOption and
// the names dropped, in the order of `env`. Of a name given twice the
// first is kept, as getenv reads it; an entry without '=' is dropped whole.
void scrub(char* const* env, char** kept, char* argument);

}  // namespace ms::front
