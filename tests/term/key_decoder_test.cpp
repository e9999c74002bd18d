#include "term/key_decoder.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace ms {
namespace {

using Keys = std::vector<KeyEvent>;

KeyEvent ch(std::uint8_t c) {
  return KeyEvent::ch(c);
}
KeyEvent sc(std::uint8_t s) {
  return KeyEvent::scan(s);
}

constexpr std::int64_t kLater = 1'000'000;  // long past any time-out

// Everything `bytes` gives once no more input follows.
Keys decode(const std::string& bytes) {
  KeyDecoder d;
  Keys out;
  d.decode(bytes, 0, out);
  d.decode({}, kLater, out);
  return out;
}

std::string show(const Keys& keys) {
  std::string s;
  for (const auto& k : keys) {
    s += (k.extended ? "scan " : "ch ") + std::to_string(k.code) + "; ";
  }
  return s;
}

struct Case {
  std::string bytes;
  Keys keys;
};

// Complete sequences: each gives its keys at once, without waiting.
const Case kSequences[] = {
    // xterm / VT220, CSI and SS3 forms.
    {"\x1b[A", {sc(scan::kUp)}},
    {"\x1b[B", {sc(scan::kDown)}},
    {"\x1b[C", {sc(scan::kRight)}},
    {"\x1b[D", {sc(scan::kLeft)}},
    {"\x1bOA", {sc(scan::kUp)}},
    {"\x1bOB", {sc(scan::kDown)}},
    {"\x1bOC", {sc(scan::kRight)}},
    {"\x1bOD", {sc(scan::kLeft)}},
    {"\x1b[H", {sc(scan::kHome)}},
    {"\x1b[F", {sc(scan::kEnd)}},
    {"\x1bOH", {sc(scan::kHome)}},
    {"\x1bOF", {sc(scan::kEnd)}},
    {"\x1b[1~", {sc(scan::kHome)}},
    {"\x1b[4~", {sc(scan::kEnd)}},
    {"\x1b[7~", {sc(scan::kHome)}},
    {"\x1b[8~", {sc(scan::kEnd)}},
    {"\x1b[2~", {sc(scan::kIns)}},
    {"\x1b[3~", {sc(scan::kDel)}},
    {"\x1b[5~", {sc(scan::kPgUp)}},
    {"\x1b[6~", {sc(scan::kPgDn)}},
    {"\x1bOP", {sc(scan::kF1)}},
    {"\x1bOQ", {sc(scan::kF2)}},
    {"\x1bOR", {sc(scan::kF3)}},
    {"\x1bOS", {sc(scan::kF4)}},
    {"\x1b[11~", {sc(scan::kF1)}},
    {"\x1b[14~", {sc(scan::kF4)}},
    {"\x1b[15~", {sc(scan::kF5)}},
    {"\x1b[17~", {sc(scan::kF6)}},
    {"\x1b[18~", {sc(scan::kF7)}},
    {"\x1b[19~", {sc(scan::kF8)}},
    {"\x1b[20~", {sc(scan::kF9)}},
    {"\x1b[21~", {sc(scan::kF10)}},
    {"\x1b[23~", {sc(scan::kF11)}},
    {"\x1b[24~", {sc(scan::kF12)}},
    {"\x1b[Z", {sc(scan::kShiftTab)}},
    // Linux console.
    {"\x1b[[A", {sc(scan::kF1)}},
    {"\x1b[[C", {sc(scan::kF3)}},
    {"\x1b[[E", {sc(scan::kF5)}},
    // rxvt: F13.. as Shift-F3.., '$' Shift, '^' Ctrl, '@' Ctrl+Shift,
    // ESC [ a..d Shift-arrows, ESC O a..d Ctrl-arrows.
    {"\x1b[25~", {sc(86)}},
    {"\x1b[26~", {sc(87)}},
    {"\x1b[28~", {sc(88)}},
    {"\x1b[29~", {sc(89)}},
    {"\x1b[31~", {sc(90)}},
    {"\x1b[34~", {sc(93)}},
    {"\x1b[23$", {sc(135)}},
    {"\x1b[24$", {sc(136)}},
    {"\x1b[2$", {sc(scan::kIns)}},
    {"\x1b[7$", {sc(scan::kHome)}},
    {"\x1b[a", {sc(scan::kUp)}},
    {"\x1b[b", {sc(scan::kDown)}},
    {"\x1b[c", {sc(scan::kRight)}},
    {"\x1b[d", {sc(scan::kLeft)}},
    {"\x1bOa", {sc(141)}},
    {"\x1bOb", {sc(145)}},
    {"\x1bOc", {sc(116)}},
    {"\x1bOd", {sc(115)}},
    {"\x1b[2^", {sc(146)}},
    {"\x1b[3^", {sc(147)}},
    {"\x1b[5^", {sc(132)}},
    {"\x1b[6^", {sc(118)}},
    {"\x1b[7^", {sc(119)}},
    {"\x1b[8^", {sc(117)}},
    {"\x1b[11^", {sc(94)}},
    {"\x1b[21^", {sc(103)}},
    {"\x1b[25^", {sc(96)}},
    {"\x1b[12@", {sc(95)}},
    // xterm modifiers: m - 1 is Shift 1, Alt 2, Ctrl 4 (Meta 8 as Alt).
    {"\x1b[1;2A", {sc(scan::kUp)}},
    {"\x1b[1;3A", {sc(152)}},
    {"\x1b[1;5A", {sc(141)}},
    {"\x1b[1;5B", {sc(145)}},
    {"\x1b[1;5D", {sc(115)}},
    {"\x1b[1;5C", {sc(116)}},
    {"\x1b[1;5F", {sc(117)}},
    {"\x1b[1;5H", {sc(119)}},
    {"\x1b[1;3H", {sc(151)}},
    {"\x1b[1;9D", {sc(155)}},
    {"\x1b[5;5~", {sc(132)}},
    {"\x1b[6;5~", {sc(118)}},
    {"\x1b[6;3~", {sc(161)}},
    {"\x1b[3;5~", {sc(147)}},
    {"\x1b[2;2~", {sc(scan::kIns)}},
    {"\x1b[1;2P", {sc(84)}},
    {"\x1b[1;2S", {sc(87)}},
    {"\x1b[1;5P", {sc(94)}},
    {"\x1b[1;3P", {sc(104)}},
    {"\x1b[1;7Q", {sc(105)}},  // Ctrl+Alt: Alt wins, as on the PC
    {"\x1b[1;6R", {sc(96)}},   // Ctrl+Shift: Ctrl wins
    {"\x1b[15;2~", {sc(88)}},
    {"\x1b[21;5~", {sc(103)}},
    {"\x1b[17;3~", {sc(109)}},
    {"\x1b[23;2~", {sc(135)}},
    {"\x1b[24;5~", {sc(138)}},
    {"\x1b[24;3~", {sc(140)}},
    {"\x1b[5D", {sc(115)}},  // old xterm: the modifier as the only number
    {"\x1bO2P", {sc(84)}},
    {"\x1bO5C", {sc(116)}},
    {"\x1bO1;3S", {sc(107)}},
    // Application keypad.
    {"\x1bOM", {ch(key::kEnter)}},
    {"\x1bOp", {ch('0')}},
    {"\x1bOy", {ch('9')}},
    {"\x1bOk", {ch('+')}},
    // Ordinary bytes.
    {"a", {ch('a')}},
    {"~", {ch('~')}},
    {"\x7f", {ch(key::kBackspace)}},
    {"\x08", {ch(key::kBackspace)}},
    {"\r", {ch(key::kEnter)}},
    {"\t", {ch(key::kTab)}},
    {"\x03", {ch(key::kCtrlC)}},
    {"\x01", {ch(key::kCtrlA)}},
    {"\x1c", {ch(28)}},
    {"\n", {ch(key::kCtrlJ)}},
    {std::string("\0", 1), {sc(scan::kCtrl2)}},  // Ctrl-@
    // ESC + a printable character is Alt with that key.
    {"\x1b"
     "a",
     {sc(30)}},
    {"\x1bL", {sc(38)}},
    {"\x1bq", {sc(16)}},
    {"\x1bp", {sc(25)}},
    {"\x1bz", {sc(44)}},
    {"\x1bm", {sc(50)}},
    {"\x1b"
     "1",
     {sc(120)}},
    {"\x1b"
     "0",
     {sc(129)}},
    {"\x1b!", {sc(120)}},
    {"\x1b-", {sc(130)}},
    {"\x1b=", {sc(131)}},
    {"\x1b/", {sc(53)}},
    {"\x1b ", {ch(key::kEsc), ch(' ')}},
    {"\x1b\x7f", {sc(14)}},
    {"\x1b\r", {sc(28)}},
    {"\x1b\x03", {ch(key::kEsc), ch(key::kCtrlC)}},
    // Runs of keys.
    {"a\x1b[Ab", {ch('a'), sc(scan::kUp), ch('b')}},
    {"\x1b[A\x1b[B\x1bOP\x1b[1;5D", {sc(scan::kUp), sc(scan::kDown), sc(scan::kF1), sc(115)}},
    {"\x1b\x1b[A", {ch(key::kEsc), sc(scan::kUp)}},
    {"\r\n", {ch(key::kEnter)}},
    {"\r\r", {ch(key::kEnter), ch(key::kEnter)}},
    {"\r\n\r\n", {ch(key::kEnter), ch(key::kEnter)}},
    {"\n\n", {ch(key::kCtrlJ), ch(key::kCtrlJ)}},
    {"x\r\nz", {ch('x'), ch(key::kEnter), ch('z')}},
};

TEST(KeyDecoderTest, CompleteSequencesGiveTheirKeysAtOnce) {
  for (const auto& c : kSequences) {
    const std::string& bytes = c.bytes;
    KeyDecoder d;
    Keys out;
    EXPECT_EQ(d.decode(bytes, 0, out), -1) << "bytes: " << testing::PrintToString(bytes);
    EXPECT_EQ(show(out), show(c.keys)) << "bytes: " << testing::PrintToString(bytes);
  }
}

TEST(KeyDecoderTest, SequencesSplitAcrossReadsDecodeTheSame) {
  for (const auto& c : kSequences) {
    const std::string& bytes = c.bytes;
    // One byte per read, each 1 ms after the one before: within the time-out.
    KeyDecoder d;
    Keys out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      d.decode(bytes.substr(i, 1), static_cast<std::int64_t>(i) * 1000, out);
    }
    d.decode({}, kLater, out);
    EXPECT_EQ(show(out), show(c.keys)) << "bytes: " << testing::PrintToString(bytes);
    // Every split point of a two-read delivery.
    for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
      KeyDecoder d2;
      Keys out2;
      d2.decode(bytes.substr(0, cut), 0, out2);
      d2.decode(bytes.substr(cut), 20000, out2);
      EXPECT_EQ(show(out2), show(c.keys))
          << "bytes: " << testing::PrintToString(bytes) << " cut at " << cut;
    }
  }
}

TEST(KeyDecoderTest, LoneEscWaitsForTheTimeOut) {
  KeyDecoder d;
  Keys out;
  EXPECT_EQ(d.decode("\x1b", 1000, out), 1000 + KeyDecoder::kEscTimeoutUs);
  EXPECT_TRUE(out.empty());
  // Called early, it keeps waiting and asks again for the same time.
  EXPECT_EQ(d.decode({}, 1000 + KeyDecoder::kEscTimeoutUs - 1, out),
            1000 + KeyDecoder::kEscTimeoutUs);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(d.decode({}, 1000 + KeyDecoder::kEscTimeoutUs, out), -1);
  EXPECT_EQ(out, Keys{ch(key::kEsc)});
  EXPECT_EQ(d.decode({}, kLater, out), -1);
  EXPECT_EQ(out, Keys{ch(key::kEsc)});
}

TEST(KeyDecoderTest, EscDelayValues) {
  const struct {
    const char* value;  // nullptr: ESCDELAY unset
    std::int64_t us;
  } cases[] = {
      {nullptr, KeyDecoder::kEscTimeoutUs},
      {"", KeyDecoder::kEscTimeoutUs},
      {"400", 400'000},
      {"0", 0},
      {"0050", 50'000},
      {"10000", 10'000'000},
      {"10001", KeyDecoder::kEscTimeoutUs},
      {"99999999999999999999999", KeyDecoder::kEscTimeoutUs},
      {"-5", KeyDecoder::kEscTimeoutUs},
      {"+5", KeyDecoder::kEscTimeoutUs},
      {"25ms", KeyDecoder::kEscTimeoutUs},
      {"2.5", KeyDecoder::kEscTimeoutUs},
      {" 25", KeyDecoder::kEscTimeoutUs},
      {"25 ", KeyDecoder::kEscTimeoutUs},
      {"abc", KeyDecoder::kEscTimeoutUs},
      {"\x1b", KeyDecoder::kEscTimeoutUs},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(esc_timeout_us(c.value), c.us) << (c.value ? c.value : "(unset)");
  }
}

TEST(KeyDecoderTest, ChosenTimeOutHoldsEscAndSequencesAlike) {
  // A slow link: the rest of a sequence 300 ms behind its ESC still belongs
  // to it, and a lone ESC is taken only when the chosen time is up.
  KeyDecoder d({}, 400'000);
  Keys out;
  d.decode("\x1b", 0, out);
  d.decode("[B", 300'000, out);
  EXPECT_EQ(out, Keys{sc(scan::kDown)});
  out.clear();
  EXPECT_EQ(d.decode("\x1b", 1'000'000, out), 1'400'000);
  d.decode({}, 1'399'999, out);
  EXPECT_TRUE(out.empty());
  d.decode({}, 1'400'000, out);
  EXPECT_EQ(out, Keys{ch(key::kEsc)});

  // No wait at all: what has come is taken as it stands; a CR LF pair sent
  // together is still one Enter.
  KeyDecoder now({}, 0);
  out.clear();
  now.decode("\x1b", 5, out);
  now.decode({}, 5, out);
  now.decode("\r", 6, out);
  now.decode("\n", 7, out);
  EXPECT_EQ(out, (Keys{ch(key::kEsc), ch(key::kEnter)}));
}

TEST(KeyDecoderTest, BytesAfterTheTimeOutAreNotPartOfTheSequence) {
  struct Timed {
    const char* first;
    const char* second;  // arrives 30 ms later
    Keys keys;
  };
  const Timed cases[] = {
      {"\x1b", "[A", {ch(key::kEsc), ch('['), ch('A')}},
      {"\x1b", "x", {ch(key::kEsc), ch('x')}},
      {"\x1b[", "A", {sc(scan::kAltLeftBracket), ch('A')}},  // ESC [ alone is Alt-[
      {"\x1bO", "P", {sc(24), ch('P')}},                     // ESC O alone is Alt-O
      {"\x1b[1;", "5D", {ch(key::kEsc), ch('['), ch('1'), ch(';'), ch('5'), ch('D')}},
      {"\x1b[[", "A", {ch(key::kEsc), ch('['), ch('['), ch('A')}},
      {"\r", "\n", {ch(key::kEnter), ch(key::kCtrlJ)}},  // a CR then Ctrl-J typed later
      {"\xc3", "\xa9", {}},                              // a UTF-8 character broken off
  };
  for (const auto& c : cases) {
    KeyDecoder d;
    Keys out;
    d.decode(c.first, 0, out);
    d.decode(c.second, 30000, out);
    d.decode({}, kLater, out);
    EXPECT_EQ(show(out), show(c.keys)) << "first: " << testing::PrintToString(c.first);
  }
}

TEST(KeyDecoderTest, TimeOutCountsFromTheLastByte) {
  KeyDecoder d;
  Keys out;
  d.decode("\x1b", 0, out);
  EXPECT_EQ(d.decode("[", 20000, out), 20000 + KeyDecoder::kEscTimeoutUs);
  d.decode("A", 40000, out);
  EXPECT_EQ(out, Keys{sc(scan::kUp)});
}

TEST(KeyDecoderTest, EscEscGivesEscAndWaitsOnTheSecond) {
  KeyDecoder d;
  Keys out;
  EXPECT_NE(d.decode("\x1b\x1b", 0, out), -1);
  EXPECT_EQ(out, Keys{ch(key::kEsc)});
  d.decode({}, kLater, out);
  EXPECT_EQ(out, (Keys{ch(key::kEsc), ch(key::kEsc)}));
}

TEST(KeyDecoderTest, StaleBytesAreTakenBeforeNewOnes) {
  // No call at the time asked for: the next bytes' call sees it has passed.
  KeyDecoder d;
  Keys out;
  d.decode("\x1b", 0, out);
  EXPECT_EQ(d.decode("\x1b[B", 50000, out), -1);
  EXPECT_EQ(out, (Keys{ch(key::kEsc), sc(scan::kDown)}));
}

TEST(KeyDecoderTest, TypedUtf8MapsToCodePage437) {
  const Case cases[] = {
      {"\xc3\xa9", {ch(130)}},      // e acute
      {"\xc3\x84", {ch(142)}},      // A diaeresis
      {"\xc3\x87", {ch(128)}},      // C cedilla
      {"\xc2\xa0", {ch(255)}},      // no-break space
      {"\xe2\x98\xba", {ch(1)}},    // smiling face
      {"\xe2\x8c\x82", {ch(127)}},  // house
      {"\xe2\x95\x94", {ch(201)}},  // box drawing double down and right
      {"\xce\xb1", {ch(224)}},      // alpha
      {"\xc3\x9f", {ch(225)}},      // sharp s
      {"\xce\xb2", {ch(225)}},      // beta looks the same
      {"\xe2\x82\xac", {}},         // euro: no code
      {"\xf0\x9f\x98\x80", {}},     // emoji: no code
      {"\xc2\x85", {}},             // a C1 control
      {"a\xc3\xa9z", {ch('a'), ch(130), ch('z')}},
      // Not well-formed: dropped, the next good byte still counts.
      {"\xa9", {}},
      {"\xc0\xaf", {}},          // overlong '/'
      {"\xe0\x80\xaf", {}},      // overlong
      {"\xed\xa0\x80", {}},      // surrogate
      {"\xf4\x90\x80\x80", {}},  // above U+10FFFF
      {"\xf5\x80\x80\x80", {}},
      {"\xff\xfe", {}},
      {"\xc3"
       "A",
       {ch('A')}},
      {"\xe2\x98"
       "b",
       {ch('b')}},
      {"\xc3\x1b[A", {sc(scan::kUp)}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(decode(c.bytes)), show(c.keys)) << testing::PrintToString(c.bytes);
  }
}

TEST(KeyDecoderTest, Utf8SplitAcrossReads) {
  KeyDecoder d;
  Keys out;
  d.decode("\xe2", 0, out);
  d.decode("\x98", 100, out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(d.decode("\xba!", 200, out), -1);
  EXPECT_EQ(out, (Keys{ch(1), ch('!')}));
}

// Sequences that name no key are swallowed whole: only the 'x' after each
// comes through.
TEST(KeyDecoderTest, UnknownSequencesGiveNoKeys) {
  const std::string bad[] = {
      "\x1b[?1;2c",      // device attributes reply
      "\x1b[<0;10;20M",  // SGR mouse report
      "\x1b[M",          // mouse report start
      "\x1b[I",          // focus in
      "\x1b[999~",       // no such key
      "\x1b[0~",
      "\x1b[;~",
      "\x1b[16~",
      "\x1b[24;80R",  // cursor position report
      "\x1b[1;17A",   // no such modifier
      "\x1b[3;99~",
      "\x1b[30C",
      "\x1b[1;2;3;4;5A",  // too many numbers
      "\x1b[2:3A",        // sub-parameters
      "\x1b[1;2$y",       // mode report, with an intermediate byte
      "\x1b[ q",          // intermediate then final
      "\x1b[99999999999999999999~",
      "\x1b[E",  // keypad 5
      "\x1bOE",
      "\x1bO~",
      "\x1b[[Z",
      "\x1b[" + std::string(40, '1') + "A",  // over-long: skipped to its end
      "\x1b[" + std::string(200, ';') + "~",
      "\x1bO" + std::string(40, '5') + "A",
  };
  for (const auto& seq : bad) {
    EXPECT_EQ(show(decode(seq + "x")), show(Keys{ch('x')})) << testing::PrintToString(seq);
    // The same split into single bytes.
    KeyDecoder d;
    Keys out;
    for (char b : seq + "x") d.decode(std::string(1, b), 0, out);
    d.decode({}, kLater, out);
    EXPECT_EQ(show(out), show(Keys{ch('x')})) << "split: " << testing::PrintToString(seq);
  }
}

TEST(KeyDecoderTest, ByteThatCannotContinueASequenceBreaksItOff) {
  const Case cases[] = {
      {"\x1b[1\rx", {ch(key::kEnter), ch('x')}},
      {"\x1b[1;5\x1b[A", {sc(scan::kUp)}},
      {"\x1b[\x03", {sc(scan::kAltLeftBracket), ch(key::kCtrlC)}},
      {"\x1bO\r", {sc(24), ch(key::kEnter)}},
      {"\x1b[[\x7f", {ch(key::kBackspace)}},
      {"\x1b[12\xc3\xa9", {ch(130)}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(decode(c.bytes)), show(c.keys)) << testing::PrintToString(c.bytes);
  }
}

TEST(KeyDecoderTest, CrLfAcrossReadsGivesOneEnter) {
  KeyDecoder d;
  Keys out;
  d.decode("ab\r", 0, out);
  d.decode("\ncd", 1000, out);
  EXPECT_EQ(out, (Keys{ch('a'), ch('b'), ch(key::kEnter), ch('c'), ch('d')}));
}

TEST(KeyDecoderTest, ExtraSequencesComeFirst) {
  KeyDecoder d(
      {{"\x1b[11~", sc(scan::kF10)}, {"\x1bOZZ", sc(133)}, {"\x7f", sc(scan::kDel)}, {"", sc(1)}});
  Keys out;
  d.decode("\x1b[11~", 0, out);
  EXPECT_EQ(out, Keys{sc(scan::kF10)});
  // A longer extra sequence may still be under way after ESC O Z.
  out.clear();
  d.decode("\x1bOZ", 0, out);
  EXPECT_TRUE(out.empty());
  d.decode("Z", 1000, out);
  EXPECT_EQ(out, Keys{sc(133)});
  // Only escape sequences are taken: DEL stays Backspace.
  out.clear();
  d.decode("\x7f\x1b[A", 2000, out);
  EXPECT_EQ(out, (Keys{ch(key::kBackspace), sc(scan::kUp)}));
}

TEST(KeyDecoderTest, RandomBytesNeverGiveAnEmptyKeyAndAlwaysSettle) {
  std::mt19937 rng(12345);
  for (int run = 0; run < 200; ++run) {
    KeyDecoder d;
    Keys out;
    std::int64_t now = 0;
    for (int piece = 0; piece < 50; ++piece) {
      std::string bytes(rng() % 8, '\0');
      for (char& b : bytes) {
        // Mostly the bytes that sequences are made of.
        const char kAlphabet[] = "\x1b[O;0123456789~$^@ABCDHFPQRSabcdZ\r\n\xc3\xa9\xe2\x80";
        b = rng() % 4 == 0 ? static_cast<char>(rng()) : kAlphabet[rng() % (sizeof kAlphabet - 1)];
      }
      now += rng() % 40000;
      if (std::int64_t due = d.decode(bytes, now, out); due != -1) {
        EXPECT_GT(due, now);
        EXPECT_LE(due, now + KeyDecoder::kEscTimeoutUs);
      }
    }
    EXPECT_EQ(d.decode({}, now + KeyDecoder::kEscTimeoutUs, out), -1);
    for (const auto& k : out) EXPECT_TRUE(k.extended || k.code != 0);
  }
}

}  // namespace
}  // namespace ms
