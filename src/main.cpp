// menushell: wires the real terminal to the program and handles its ends.
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "app/app.hpp"
#include "console/console.hpp"
#include "console/terminal_host.hpp"

int main() {
  std::string why;
  std::unique_ptr<ms::TerminalHost> host = ms::TerminalHost::open(why);
  if (!host) {
    std::fprintf(stderr, "menushell: %s\n", why.c_str());
    return 1;
  }
  ms::Console console(*host, ".");
  std::optional<std::string> exec_path;
  try {
    try {
      ms::run_menushell(console);
    } catch (const std::bad_alloc&) {
      console.fail(ms::Error::out_of_memory);
    }
  } catch (const ms::ProgramEnd& end) {
    exec_path = end.exec_path;
  } catch (const ms::Failure& failure) {
    console.report(failure);
  }
  console.finish();
  host->finish(console.screen());
  if (exec_path) host->exec_program(*exec_path);
  return 0;
}
