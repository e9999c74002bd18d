// The ends of the program that none of its own code reaches: a signal whose
// default action ends the process, and std::terminate. Each gives the
// terminal back and removes the temporary file of an output still being
// written, then ends the way it would have ended anyway (by the same
// signal; SIGABRT for std::terminate), so that whoever waits for the
// program sees the true cause.
#pragma once

namespace ms {

// What gives the terminal back: async-signal-safe calls only, and nothing
// when there is nothing to give back.
using GiveBack = void (*)() noexcept;

// Installs the handlers (and ignores SIGXFSZ, so that a write past a file
// size limit fails with EFBIG and is reported instead of killing the
// program). Called once, before the terminal is taken.
void catch_fatal_ends(GiveBack give_back);

// Puts back the dispositions (and the terminate handler) that
// catch_fatal_ends found, e.g. before another program starts in this one's
// place. Doing nothing when they are not installed.
void release_fatal_ends();

}  // namespace ms
