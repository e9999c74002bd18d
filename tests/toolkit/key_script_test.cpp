/*
 * Runs parse_key_script over two tables: scripts it must turn into an exact list of key events,
 * and scripts it must refuse with a message. Small helpers build the expected events, so a row
 * reads as script and result. Each row starts from its own event list, and SCOPED_TRACE names the
 * script when a check fails.
 */
#include "toolkit/key_script.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ms {
namespace {

KeyEvent ch(int c) {
  return KeyEvent::ch(static_cast<std::uint8_t>(c));
}
KeyEvent sc(int s) {
  return KeyEvent::scan(static_cast<std::uint8_t>(s));
}

TEST(KeyScript, CharactersAndNamedKeys) {
  struct Case {
    std::string script;
    std::vector<KeyEvent> keys;
  };
  // The bare numbers are PC scan codes for keys with a modifier. Shift-F1 is 84 and the Ctrl row
  // starts at 94, so {C-F2} is 94 + 1 = 95; the Alt row starts at 104, so {A-F3} is 104 + 2 = 106.
  const Case cases[] = {
      {"", {}},
      {"ab=", {ch('a'), ch('b'), ch('=')}},
      {"{Enter}{esc}{SPACE}{Tab}{Backspace}",
       {ch(key::kEnter), ch(key::kEsc), ch(' '), ch(key::kTab), ch(key::kBackspace)}},
      {"{Up}{Down}{Left}{Right}{Home}{End}{PgUp}{PgDn}{Ins}{Del}",
       {sc(scan::kUp), sc(scan::kDown), sc(scan::kLeft), sc(scan::kRight), sc(scan::kHome),
        sc(scan::kEnd), sc(scan::kPgUp), sc(scan::kPgDn), sc(scan::kIns), sc(scan::kDel)}},
      {"{F1}{F10}{S-F1}{s-f10}{C-F2}{A-F3}{F11}{F12}",
       {sc(scan::kF1), sc(scan::kF10), sc(84), sc(93), sc(95), sc(106), sc(scan::kF11),
        sc(scan::kF12)}},
      {"{C-Left}{C-PgUp}", {sc(115), sc(132)}},
      {"{C-C}{C-a}{C-Z}", {ch(key::kCtrlC), ch(key::kCtrlA), ch(key::kCtrlZ)}},
      // "{{" is a brace; a lone closing brace is itself.
      {"{{}x}", {ch('{'), ch('}'), ch('x'), ch('}')}},
      // UTF-8 turns into the PC's codes.
      {"\u00E9\u2591\u00A0", {ch(130), ch(176), ch(255)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    std::vector<KeyEvent> got;
    std::string error;
    ASSERT_TRUE(parse_key_script(c.script, got, error)) << error;
    EXPECT_EQ(got, c.keys);
  }
}

TEST(KeyScript, FaultsSayWhatAndWhereAndAddNothing) {
  struct Case {
    std::string script;
    std::string error;
  };
  const Case cases[] = {
      {"ab{Enter", "'{' without '}' at byte 3"},
      {"{F0}", "unknown key {F0} at byte 1"},
      {"{F11x}", "unknown key {F11x}"},
      {"{S-F11}", "unknown key {S-F11}"},
      {"{F01}", "unknown key {F01}"},
      {"{C-1}", "unknown key {C-1}"},
      {"{}", "unknown key {}"},
      {"a\xC3", "not UTF-8 at byte 2"},
      {"\xC0\x80", "not UTF-8"},
      {"\xED\xA0\x80", "not UTF-8"},
      {"\u20AC", "no PC character for U+20AC at byte 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // One key is there beforehand, so a partial result would show: "ab{Enter" has two good keys
    // before its fault, and neither may be added.
    std::vector<KeyEvent> got{ch('k')};
    std::string error;
    EXPECT_FALSE(parse_key_script(c.script, got, error));
    // A part of the message is enough, as some rows leave out the position.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(got, std::vector<KeyEvent>{ch('k')});
  }
}

}  // namespace
}  // namespace ms
