// What the login shell's front must never do, for the test of the check
// that holds it to that: built with LOOKUP_ACCOUNT it looks up the account
// (which links NSS into a static program), else it sets the locale.
#include <pwd.h>
#include <unistd.h>

#include <clocale>

int main() {
#ifdef LOOKUP_ACCOUNT
  return getpwuid(getuid()) != nullptr ? 0 : 1;
#else
  return std::setlocale(LC_ALL, "") != nullptr ? 0 : 1;
#endif
}
