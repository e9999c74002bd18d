#include "hosts/signals.hpp"

#include <signal.h>
#include <unistd.h>

#include <exception>

#include "dosfs/files.hpp"

namespace ms {

namespace {

// Every signal whose default action ends the process, except SIGKILL and
// SIGSTOP, which cannot be caught; the real-time signals are added at run
// time.
constexpr int kFatal[] = {SIGHUP,    SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                          SIGFPE,    SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
#ifdef SIGSTKFLT
                          SIGSTKFLT,
#endif
#ifdef SIGPWR
                          SIGPWR,
#endif
                          SIGXCPU,   SIGVTALRM, SIGPROF, SIGIO,   SIGSYS};

constexpr int kMaxSignal = 65;  // above every signal number Linux has
struct sigaction g_old[kMaxSignal];
bool g_caught[kMaxSignal] = {};
struct sigaction g_old_xfsz;
std::terminate_handler g_old_terminate = nullptr;
volatile sig_atomic_t g_installed = 0;
GiveBack g_give_back = nullptr;

// Room for the handlers when the stack itself has overflowed.
alignas(16) char g_alt_stack[64 * 1024];

// Every caught signal, blocked while a handler runs so that a second one
// cannot cut the first short.
sigset_t fatal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig = 1; sig < kMaxSignal; ++sig)
    if (g_caught[sig]) sigaddset(&set, sig);
  return set;
}

[[noreturn]] void end_by(int sig) {
  if (g_give_back) g_give_back();
  remove_unfinished_outputs();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
  // A signal that did not end the process after all (it cannot happen with
  // the default action restored): end as a shell reports a signal.
  _exit(128 + sig);
}

void on_fatal(int sig) {
  end_by(sig);
}

[[noreturn]] void on_terminate() noexcept {
  sigset_t set = fatal_set();
  sigprocmask(SIG_BLOCK, &set, nullptr);
  end_by(SIGABRT);
}

void catch_one(int sig, const struct sigaction& sa) {
  if (sig <= 0 || sig >= kMaxSignal || g_caught[sig]) return;
  if (sigaction(sig, &sa, &g_old[sig]) != 0) return;
  // A signal the parent ignored stays ignored: it was never going to end us.
  if (g_old[sig].sa_handler == SIG_IGN && (g_old[sig].sa_flags & SA_SIGINFO) == 0) {
    sigaction(sig, &g_old[sig], nullptr);
    return;
  }
  g_caught[sig] = true;
}

}  // namespace

void catch_fatal_ends(GiveBack give_back) {
  if (g_installed) return;
  g_give_back = give_back;
  // An alternate stack unless one is set already (a sanitizer's).
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    stack_t alt{};
    alt.ss_sp = g_alt_stack;
    alt.ss_size = sizeof g_alt_stack;
    sigaltstack(&alt, nullptr);
  }
  struct sigaction sa {};
  sa.sa_handler = on_fatal;
  sa.sa_flags = SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : kFatal) sigaddset(&sa.sa_mask, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&sa.sa_mask, sig);
  for (int sig : kFatal) catch_one(sig, sa);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) catch_one(sig, sa);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &g_old_xfsz);
  g_old_terminate = std::set_terminate(on_terminate);
  g_installed = 1;
}

void release_fatal_ends() {
  if (!g_installed) return;
  g_installed = 0;
  for (int sig = 1; sig < kMaxSignal; ++sig) {
    if (!g_caught[sig]) continue;
    sigaction(sig, &g_old[sig], nullptr);
    g_caught[sig] = false;
  }
  sigaction(SIGXFSZ, &g_old_xfsz, nullptr);
  std::set_terminate(g_old_terminate);
  g_give_back = nullptr;
}

}  // namespace ms
