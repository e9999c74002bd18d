// What Enter, Esc, Backspace, Ctrl-C and a function key do at each place the
// program waits for keys: the menu, the help screen, the "=" path, the
// directory search's text, pause and end message, the away message's text
// and frames, and the idle box. The table keeps the order of the key table
// in menushell(1), place by place and key by key, so the two can be read
// side by side.

#include "engine.hpp"
#include "model/directory_record.hpp"

namespace ms::test {
namespace {

// What a key led to: how the run ended and the end it reported (for the
// loop to act on), the job file it left, a text on the screen where the
// script ran out (rows joined by line feeds), and whether the invalid-key
// bell sounded.
struct Expect {
  Outcome::Kind kind;
  std::optional<std::string> job;  // NEXTJOB.BAT; nullopt: none was written
  std::string shows;
  bool bell = false;
  EndReport::Event event = EndReport::Event::none;
};

const Expect kJobA{Outcome::ended, "ECHO OFF\r\nJOB A\r\n\x1a", "*** PLEASE WAIT ***", false,
                   EndReport::Event::job};
const Expect kF1Job{Outcome::ended, "ECHO OFF\r\nJOB F1\r\n\x1a", "*** PLEASE WAIT ***", false,
                    EndReport::Event::job};
const Expect kQuit{Outcome::ended, "\x1a", "", false, EndReport::Event::quit};
// Ctrl-C in a typed entry: "*Break*", no job file, and an end of its own.
const Expect kBreak{Outcome::ended, std::nullopt, "*Break*", false, EndReport::Event::brk};
const Expect kTopMenu{Outcome::script_end, std::nullopt, "(Esc) to DOS Command Level"};
const Expect kIdleBox{Outcome::script_end, std::nullopt, "Press any Key!"};
const Expect kFrames{Outcome::script_end, std::nullopt, "I Am Currently Out Of The Office"};
const Expect kAllFound{Outcome::script_end, std::nullopt, "All occurences found"};
const Expect kSearchPause{Outcome::script_end, std::nullopt,
                          "*** Press RETURN to Continue or ESC to end"};
// The away message "Hi" alone on its row.
const Expect kHiFrames{Outcome::script_end, std::nullopt, "\nHi" + std::string(20, ' ')};

// The keys that lead from the start to each place; all but the first leave
// the idle screen of the start with a space.
constexpr const char* kMenu = " ";
constexpr const char* kSubmenu = " b{Enter}";
constexpr const char* kHelp = " ?";
constexpr const char* kPath = " =";
constexpr const char* kSearchText = " {F2}";
constexpr const char* kSearchAtPause = " {F2}smith{Enter}";
constexpr const char* kSearchAtEnd = " {F2}jones{Enter}";
constexpr const char* kAwayText = " {F3}";
constexpr const char* kAwayFrames = " {F3}Hi{Enter}";
constexpr const char* kIdle = " x";
constexpr const char* kFirstIdle = "";

struct Case {
  const char* place;   // keys to get there
  const char* before;  // keys typed there first
  const char* key;     // the key of the table
  const char* after;   // keys that show what it did
  Expect expect;
};

// clang-format off
const Case kCases[] = {
    // The menu.
    {kMenu, "", "{Enter}", "", kJobA},
    {kMenu, "", "{Esc}", "", kQuit},
    {kSubmenu, "", "{Esc}", "", kTopMenu},
    {kMenu, "", "{BS}", "", {Outcome::script_end, std::nullopt, "(Esc) to DOS", true}},
    {kMenu, "b", "{BS}", "", {Outcome::script_end, std::nullopt, "==>   "}},  // the letter goes
    {kMenu, "", "{C-C}", "", kQuit},
    {kMenu, "", "{F1}", "", kF1Job},
    // The help screen: every key closes it and is dropped.
    {kHelp, "", "{Enter}", "", kTopMenu},
    {kHelp, "", "{Esc}", "", kTopMenu},
    {kHelp, "", "{BS}", "", kTopMenu},
    {kHelp, "", "{C-C}", "", kTopMenu},
    {kHelp, "", "{F1}", "", {Outcome::script_end, std::nullopt, "Press Any Key to Continue"}},
    {kHelp, "", "{F1}", "k", kF1Job},
    // The "=" path.
    {kPath, "b.a", "{Enter}", "", {Outcome::script_end, std::nullopt, "(Esc) to Back Up One Menu or"}},
    {kPath, "", "{Esc}", "", {Outcome::script_end, std::nullopt, "==>  =\x1b"}},
    {kPath, "b", "{BS}", "", {Outcome::script_end, std::nullopt, "==>  =   "}},
    {kPath, "", "{BS}", "", {Outcome::script_end, std::nullopt, "==>  A"}},  // cancelled
    {kPath, "", "{C-C}", "", {Outcome::script_end, std::nullopt, "==>  =\x03"}},
    {kPath, "", "{F1}", "", {Outcome::script_end, std::nullopt, "==>  =   "}},
    {kPath, "", "{F1}", "b", kF1Job},
    // The search text.
    {kSearchText, "", "{Enter}", "", kIdleBox},
    {kSearchText, "xyz", "{Esc}", "jones{Enter}", kAllFound},
    {kSearchText, "jonesx", "{BS}", "{Enter}", kAllFound},
    {kSearchText, "jon", "{C-C}", "", kBreak},
    {kSearchText, "jon", "{F1}", "es", {Outcome::script_end, std::nullopt, "SEARCH STRING ? jones"}},
    {kSearchText, "jon", "{F1}", "es{Enter}", kF1Job},
    // The search's pause after a screenful.
    {kSearchAtPause, "", "{Enter}", "", kAllFound},
    {kSearchAtPause, "", "{Esc}", "", kIdleBox},
    {kSearchAtPause, "", "{BS}", "", kAllFound},
    {kSearchAtPause, "", "{C-C}", "", kAllFound},
    {kSearchAtPause, "", "{F1}", "", kSearchPause},
    {kSearchAtPause, "", "{F1}", "x", kF1Job},
    // The search's end message.
    {kSearchAtEnd, "", "{Enter}", "", kIdleBox},
    {kSearchAtEnd, "", "{Esc}", "smith{Enter}", kSearchPause},
    {kSearchAtEnd, "", "{BS}", "smith{Enter}", kSearchPause},
    {kSearchAtEnd, "", "{C-C}", "smith{Enter}", kSearchPause},
    {kSearchAtEnd, "", "{F1}", "", kAllFound},
    {kSearchAtEnd, "", "{F1}", "x", kF1Job},
    // The away message's text.
    {kAwayText, "", "{Enter}", "", kFrames},
    {kAwayText, "abc", "{Esc}", "Hi{Enter}", kHiFrames},
    {kAwayText, "Hix", "{BS}", "{Enter}", kHiFrames},
    {kAwayText, "Hi", "{C-C}", "", kBreak},
    {kAwayText, "Hi", "{F1}", "", {Outcome::script_end, std::nullopt, "? Hi"}},
    {kAwayText, "Hi", "{F1}", "{Enter}", kF1Job},
    // The away message's frames: any key ends them.
    {kAwayFrames, "", "{Enter}", "", kIdleBox},
    {kAwayFrames, "", "{Esc}", "", kIdleBox},
    {kAwayFrames, "", "{BS}", "", kIdleBox},
    {kAwayFrames, "", "{C-C}", "", kIdleBox},
    {kAwayFrames, "", "{F1}", "", kF1Job},
    // The idle box: any key brings the menu; a shown function key acts,
    // but not in the idle screen of the start, before any key is live.
    {kIdle, "", "{Enter}", "", kTopMenu},
    {kIdle, "", "{Esc}", "", kTopMenu},
    {kIdle, "", "{BS}", "", kTopMenu},
    {kIdle, "", "{C-C}", "", kTopMenu},
    {kIdle, "", "{F1}", "", kF1Job},
    {kFirstIdle, "", "{F1}", "", kTopMenu},
};
// clang-format on

// A directory file record whose name field holds `name`.
std::string person(const std::string& name) {
  std::string r(directory_record::kLength, ' ');
  r.replace(6, name.size(), name);
  return r;
}

// The screen's rows joined by line feeds.
std::string screen_text(const Screen& screen) {
  std::string all;
  for (int r = 1; r <= Screen::kRows; ++r) {
    all += '\n';
    all += screen.row_text(r);
  }
  return all;
}

TEST(KeyTable, EachKeyAtEachPlace) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("at \"") + c.place + "\" then \"" + c.before + "\", " + c.key +
                 ", then \"" + c.after + "\"");
    Scenario s;
    s.write_lines("MAIN.MNU", {"A,Job A,JOB A", "B,Submenu,SUB.MNU", "1B,Job F1,JOB F1",
                               "2S,Phones,PHONES.DIR", "3C,Away,X"});
    s.write_lines("SUB.MNU", {"A,Sub item,SUB JOB"});
    s.write_lines("MENU.HLP", {"Help text"});
    // Eight SMITHs fill a screen and one more; one JONES.
    std::string records;
    for (int n = 0; n < 8; ++n) records += person("SMITH");
    records += person("JONES");
    s.write_file("PHONES.DIR", records);

    Engine e(s);
    // Each key comes a tenth of a second after the one before: long enough
    // for the program to be waiting for it, shorter than any pause.
    for (const std::string part : {c.place, c.before, c.key, c.after})
      for (const KeyEvent& k : script_keys(part)) e.host.key(k, 100);
    const Outcome out = e.run();

    EXPECT_STREQ(kind_name(out.kind), kind_name(c.expect.kind));
    if (c.expect.job) {
      EXPECT_EQ(s.read_file("NEXTJOB.BAT"), *c.expect.job);
    } else {
      EXPECT_FALSE(s.exists("NEXTJOB.BAT"));
    }
    EXPECT_NE(screen_text(e.screen()).find(c.expect.shows), std::string::npos)
        << screen_text(e.screen());
    EXPECT_EQ(e.host.bells() > 0, c.expect.bell);
    EXPECT_EQ(e.con.end_report().event, c.expect.event);
  }
}

}  // namespace
}  // namespace ms::test
