// The key table on the real terminal: the built program in a pseudo-terminal,
// each row's keys as an xterm sends them a tenth of a second apart, and the
// screen, the bell, the job file and the end it reports read back as the
// scripted host's run of the same rows reads them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

#include "key_table.hpp"
#include "model/cp437.hpp"
#include "screen_checks.hpp"

namespace ms::test {
namespace {

using key_table::End;
using key_table::kRows;

// One key of a row as the terminal's keyboard sends it.
std::string terminal_bytes(std::string_view key) {
  static const std::map<std::string_view, std::string_view> kNamed = {
      {"{Enter}", keys::kEnter}, {"{Esc}", keys::kEsc}, {"{BS}", "\x7f"},
      {"{C-C}", keys::kCtrlC},   {"{F1}", keys::kF1},   {"{F2}", "\x1bOQ"},
      {"{F3}", "\x1bOR"},        {"{F4}", "\x1bOS"},    {"{F5}", keys::kF5},
  };
  if (const auto it = kNamed.find(key); it != kNamed.end()) return std::string(it->second);
  return std::string(key);
}

// A text of CP437 codes as the terminal shows it; line feeds stay.
std::string shown_as(std::string_view cp437) {
  std::string out;
  for (const char c : cp437) {
    if (c == '\n')
      out += c;
    else
      append_utf8(out, kCp437[static_cast<unsigned char>(c)]);
  }
  return out;
}

// The emulator's rows, each after a line feed.
std::string screen_text(const Emulator& e) {
  std::string all;
  for (int r = 1; r <= 25; ++r) all += '\n' + e.row_text(r);
  return all;
}

// The last end the program reported on its note descriptor.
EndReport::Event last_end(const std::string& notes) {
  EndReport::Event event = EndReport::Event::none;
  std::size_t at = 0;
  while (at < notes.size()) {
    std::size_t nl = notes.find('\n', at);
    if (nl == std::string::npos) nl = notes.size();
    if (const auto r = EndReport::parse(std::string_view(notes).substr(at, nl - at)))
      if (r->event != EndReport::Event::started) event = r->event;
    at = nl + 1;
  }
  return event;
}

class KeyTable : public ::testing::TestWithParam<std::size_t> {};

TEST_P(KeyTable, OnTheTerminal) {
  const key_table::Row& row = kRows[GetParam()];
  const key_table::Expect& want = row.expect;
  std::map<std::string, std::string> files;
  for (const auto& [name, bytes] : key_table::files()) files[name] = bytes;
  PtyProcess::Options options = with_files(files);
  // The program reports its start and its end on descriptor 9, as to the
  // loop; here the lines go to a file.
  options.env.push_back("MENUSHELL_STARTED_FD=9");
  PtyProcess p("/bin/sh", {"-c", "exec 9>ENDS; exec \"$0\"", MENUSHELL_BINARY}, options);
  ASSERT_TRUE(shows(p, [&] { return idle_box_at(p.screen(), 16, 17); }));

  for (const std::string_view part : key_table::row_keys(row))
    for (const std::string_view key : key_table::split_keys(part)) {
      p.send(terminal_bytes(key));
      p.pump(100);
    }
  const std::string text = shown_as(want.shows);
  if (want.end == End::waits) {
    // Shown, and still shown when the program has had time to do more.
    EXPECT_TRUE(p.wait_until(
        [&] { return screen_text(p.screen()).find(text) != std::string::npos; }, 3000));
    p.pump(300);
    EXPECT_FALSE(p.wait_exit(0)) << "the program ended";
  } else {
    ASSERT_TRUE(p.wait_exit(5000)) << screen_text(p.screen());
    EXPECT_TRUE(exited_normally(p));
  }
  EXPECT_NE(screen_text(p.screen()).find(text), std::string::npos) << screen_text(p.screen());
  const std::optional<std::string> job = read_file(p.dir() + "/NEXTJOB.BAT");
  EXPECT_EQ(job, want.job);
  EXPECT_EQ(p.screen().bells() > 0, want.bell);
  const std::optional<std::string> notes = read_file(p.dir() + "/ENDS");
  ASSERT_TRUE(notes);
  EXPECT_EQ(end_event_name(last_end(*notes)), end_event_name(key_table::reported(want.end)));
}

INSTANTIATE_TEST_SUITE_P(EachKeyAtEachPlace, KeyTable,
                         ::testing::Range<std::size_t>(0, std::size(kRows)),
                         [](const auto& info) { return key_table::row_name(info.param); });

}  // namespace
}  // namespace ms::test
