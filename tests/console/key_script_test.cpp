/*
 * Checks how parse_key_script turns a text script into key events, either characters or scan
 * codes. One table holds scripts that must parse, with their complete event lists; the other holds
 * faulty ones, with a piece of the error text. A faulty script must leave the caller's list as it
 * was.
 */
#include "console/key_script.hpp"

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
  // Letters with C- give their place in the alphabet in either case: {C-a} is 1 and {C-C} is 3.
  const Case cases[] = {
      {"", {}},
      {"ab=", {ch('a'), ch('b'), ch('=')}},
      {"{Enter}{esc}{SPACE}{Tab}{Backspace}", {ch(13), ch(27), ch(' '), ch(9), ch(8)}},
      {"{Up}{Down}{Left}{Right}{Home}{End}{PgUp}{PgDn}{Ins}{Del}",
       {sc(72), sc(80), sc(75), sc(77), sc(71), sc(79), sc(73), sc(81), sc(82), sc(83)}},
      {"{F1}{F10}{S-F1}{s-f10}{C-F2}{A-F3}{F11}{F12}",
       {sc(59), sc(68), sc(84), sc(93), sc(95), sc(106), sc(133), sc(134)}},
      {"{C-Left}{C-PgUp}", {sc(115), sc(132)}},
      {"{C-C}{C-a}{C-Z}", {ch(3), ch(1), ch(26)}},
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
  // Byte positions count from 1, so the open brace in "ab{Enter" is at 3. The euro sign is valid
  // UTF-8 and fails only for want of a PC code.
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
    // The list starts with one key, so a parser that added a and b before meeting the fault in
    // "ab{Enter" would be caught.
    std::vector<KeyEvent> got{ch('k')};
    std::string error;
    EXPECT_FALSE(parse_key_script(c.script, got, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(got, std::vector<KeyEvent>{ch('k')});
  }
}

}  // namespace
}  // namespace ms
