// menushell-login-shell: the login shell of menu accounts. It starts the
// loop at the loop's fixed path with its own arguments as they came, and
// with only the variables the loop reads (see front_env.hpp); the names it
// dropped follow as one last argument, for the loop's audit record.
//
// It is linked statically, as a position-independent executable: no
// dynamic loader runs for it, so nothing the login put in the environment
// (sshd, PAM's pam_env and the user's own ~/.pam_environment, su) loads a
// library or changes how a program starts, and the loop starts on a clean
// one. It looks nothing up (no accounts, no locale, no character sets: in a
// static program those would load the C library's modules from files) and
// the build fails when the linked program holds any of them.
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <cstddef>
#include <initializer_list>

#include "front_env.hpp"
#include "install_paths.hpp"

namespace {

// The loop that the build tree's copy starts; empty for the installed
// copy, which starts the installed loop.
constexpr char kBuiltLoop[] = MENUSHELL_FRONT_LOOP;
constexpr char kName[] = "menushell-login-shell";
// More arguments than any login shell is given; the loop refuses them all.
constexpr std::size_t kArgsMost = 1024;

char* kept[ms::front::kKeptMost + 1];
char dropped[ms::front::kArgumentRoom];
char* args[kArgsMost + 2];

// One line on stderr, in one write: "menushell-login-shell: " and the parts.
void say(std::initializer_list<const char*> parts) {
  char line[1024];
  std::size_t at = 0;
  for (const char* part : {kName, ": "})
    for (; *part != '\0'; ++part) line[at++] = *part;
  for (const char* part : parts)
    for (; part != nullptr && *part != '\0' && at < sizeof line - 1; ++part) line[at++] = *part;
  line[at++] = '\n';
  (void)!write(STDERR_FILENO, line, at);
}

}  // namespace

int main(int argc, char** argv, char** envp) {
  const char* loop = kBuiltLoop[0] != '\0' ? kBuiltLoop : ms::install_paths::kLoop;
  if (argc < 0 || static_cast<std::size_t>(argc) > kArgsMost) {
    say({"too many arguments"});
    return 1;
  }
  ms::front::scrub(envp, kept, dropped);
  // A start with no argv at all still gives the loop a program name, so
  // that the dropped names are never taken for one.
  std::size_t n = 0;
  if (argc == 0) args[n++] = const_cast<char*>(kName);
  for (int i = 0; i < argc; ++i) args[n++] = argv[i];
  args[n++] = dropped;
  args[n] = nullptr;
  execve(loop, args, kept);
  say({"cannot start ", loop, ": ", strerrordesc_np(errno)});
  return 1;
}
