// The key table on the scripted host: each row's keys a tenth of a second
// apart on the virtual clock, the end, the job file, the screen, the bell
// and the end reported to the loop as the row says.

#include "key_table.hpp"

#include "scenario.hpp"

namespace ms::test {
namespace {

using key_table::End;
using key_table::kRows;

Outcome::Kind scripted_kind(End end) {
  switch (end) {
    case End::job:
    case End::quit:
    case End::brk:
      return Outcome::ended;
    case End::failure:
      return Outcome::failed;
    case End::waits:
      break;
  }
  return Outcome::script_end;
}

// The screen's rows, each after a line feed.
std::string screen_text(const Screen& screen) {
  std::string all;
  for (int r = 1; r <= Screen::kRows; ++r) {
    all += '\n';
    all += screen.row_text(r);
  }
  return all;
}

class KeyTable : public ::testing::TestWithParam<std::size_t> {};

TEST_P(KeyTable, OnTheScriptedHost) {
  const key_table::Row& row = kRows[GetParam()];
  const key_table::Expect& want = row.expect;
  Scenario s;
  for (const auto& [name, bytes] : key_table::files()) s.write_file(name, bytes);
  for (const std::string_view part : key_table::row_keys(row))
    for (const KeyEvent& k : script_keys(part)) s.host.key(k, 100);
  const Outcome out = s.run();

  EXPECT_STREQ(kind_name(out.kind), kind_name(scripted_kind(want.end)));
  if (want.job) {
    EXPECT_EQ(s.read_file("NEXTJOB.BAT"), *want.job);
  } else {
    EXPECT_FALSE(s.exists("NEXTJOB.BAT"));
  }
  EXPECT_NE(screen_text(s.screen()).find(want.shows), std::string::npos) << screen_text(s.screen());
  EXPECT_EQ(s.host.bells() > 0, want.bell);
  // A failure's report is main's to give the loop; the console reports the
  // rest.
  if (want.end != End::failure) {
    EXPECT_EQ(s.console().end_report().event, key_table::reported(want.end));
  }
}

INSTANTIATE_TEST_SUITE_P(EachKeyAtEachPlace, KeyTable,
                         ::testing::Range<std::size_t>(0, std::size(kRows)),
                         [](const auto& info) { return key_table::row_name(info.param); });

}  // namespace
}  // namespace ms::test
