// What a session's start leaves behind in memory and no longer needs:
// reading the terminal's description (the curses reader keeps large
// buffers on the stack) and the account lookups go deep into the stack and
// leave free blocks in the heap, and both would stay resident, page by
// page, for the whole session. With a thousand sessions on a host that is
// worth giving back.
#pragma once

namespace ms {

// Returns the heap's free pages to the system (malloc_trim) and drops the
// pages of the main thread's stack that lie below the caller's frame (with
// a margin): nothing lives there, and what a deeper call needs later comes
// back as fresh zero pages. Call it where the program is about to wait,
// from the main thread; from another thread it only trims the heap.
void release_start_memory();

}  // namespace ms
