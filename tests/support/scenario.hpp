// Whole-program scenarios: menushell runs on the scripted host in a fresh
// temporary directory; a test writes the files, scripts the keys, runs the
// program and inspects the screen, the files and how the program ended.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "console/console.hpp"
#include "hosts/scripted_host.hpp"

namespace ms::test {

struct Outcome {
  enum Kind { ended, exec, failed, script_end };
  Kind kind = script_end;
  std::optional<std::string> exec_path;  // for exec
  Error error = Error::none;             // for failed
};

inline const char* kind_name(Outcome::Kind k) {
  switch (k) {
    case Outcome::ended:
      return "ended";
    case Outcome::exec:
      return "exec";
    case Outcome::failed:
      return "failed";
    case Outcome::script_end:
      return "script_end";
  }
  return "?";
}

// The Outcome of a run that ended as `end` says.
inline Outcome outcome(const RunEnd& end) {
  Outcome out;
  switch (end.kind) {
    case RunEnd::Kind::program_end:
      out.kind = end.exec_path ? Outcome::exec : Outcome::ended;
      out.exec_path = end.exec_path;
      break;
    case RunEnd::Kind::failure:
      out.kind = Outcome::failed;
      out.error = end.failure.error;
      break;
    case RunEnd::Kind::script_end:
    case RunEnd::Kind::returned:
      out.kind = Outcome::script_end;
      break;
  }
  return out;
}

// Keys written as text: a character stands for itself, "{Enter}", "{Esc}",
// "{BS}", "{C-C}" and "{F1}" to "{F5}" for those keys.
inline std::vector<KeyEvent> script_keys(std::string_view script) {
  static const std::pair<std::string_view, KeyEvent> kNamed[] = {
      {"{Enter}", KeyEvent::ch(key::kEnter)},  {"{Esc}", KeyEvent::ch(key::kEsc)},
      {"{BS}", KeyEvent::ch(key::kBackspace)}, {"{C-C}", KeyEvent::ch(key::kCtrlC)},
      {"{F1}", KeyEvent::scan(scan::f(1))},    {"{F2}", KeyEvent::scan(scan::f(2))},
      {"{F3}", KeyEvent::scan(scan::f(3))},    {"{F4}", KeyEvent::scan(scan::f(4))},
      {"{F5}", KeyEvent::scan(scan::f(5))},
  };
  std::vector<KeyEvent> out;
  while (!script.empty()) {
    bool named = false;
    for (const auto& [name, k] : kNamed) {
      if (!script.starts_with(name)) continue;
      out.push_back(k);
      script.remove_prefix(name.size());
      named = true;
      break;
    }
    if (named) continue;
    out.push_back(KeyEvent::ch(static_cast<std::uint8_t>(script.front())));
    script.remove_prefix(1);
  }
  return out;
}

class Scenario {
 public:
  Scenario() {
    char tmpl[] = "/tmp/menushell-test-XXXXXX";
    const char* d = mkdtemp(tmpl);
    if (!d) std::abort();
    dir_ = d;
  }
  ~Scenario() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  Scenario(const Scenario&) = delete;
  Scenario& operator=(const Scenario&) = delete;

  const std::string& dir() const { return dir_; }

  void write_file(const std::string& name, const std::string& bytes) {
    std::ofstream f(dir_ + "/" + name, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // A menu or text file given as lines; each line gets CR LF.
  void write_lines(const std::string& name, std::initializer_list<std::string> lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\r\n";
    write_file(name, s);
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(dir_ + "/" + name); }
  std::string read_file(const std::string& name) const {
    std::ifstream f(dir_ + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // An executable script in the directory.
  void write_program(const std::string& name, const std::string& body = "exit 0\n") {
    write_file(name, "#!/bin/sh\n" + body);
    chmod((dir_ + "/" + name).c_str(), 0755);
  }

  // Runs the whole program until it ends or the script runs out. The error
  // report and the end are drawn as main() draws them.
  Outcome run() {
    console_ = std::make_unique<Console>(host, dir_);
    const RunEnd end = run_to_end(*console_);
    if (end.kind == RunEnd::Kind::program_end || end.kind == RunEnd::Kind::failure)
      console_->finish();
    return outcome(end);
  }

  Console& console() { return *console_; }
  const Screen& screen() const { return console_->screen(); }
  // Row r of the model as bytes (80 characters).
  std::string row(int r) const { return screen().row_text(r); }
  // Characters [col, col + len) of row r.
  std::string text_at(int r, int col, int len) const { return row(r).substr(col - 1, len); }
  const Cell& cell(int r, int c) const { return screen().cell(r, c); }

  ScriptedHost host;

 private:
  std::string dir_;
  std::unique_ptr<Console> console_;
};

// A small menu used by many scenarios: three items, one submenu, two keys.
inline void write_basic_menus(Scenario& s) {
  s.write_lines("MAIN.MNU", {"D1=Main Title", "A,Word Processor,CD \\WP+WP", "B,Utilities,UTIL.MNU",
                             "C,Calculator,CALC", "1B,Directory,DIR /P", "2U,Utility Menu,UTIL"});
  s.write_lines("UTIL.MNU", {"A,Disk Check,CHKDSK", "B,Format,FORMAT A:"});
}

}  // namespace ms::test
