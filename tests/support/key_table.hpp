// What Enter, Esc, Backspace, Ctrl-C and a function key do at each place the
// program waits for keys: the menu, the help screen, the "=" path, the
// directory search's text, pause and end message, the away message's text
// and frames, and the idle box. The table keeps the order of the key table
// in menushell(1), place by place and key by key, so the two can be read
// side by side; after it come the function keys of other kinds (a submenu, a
// program that is missing) pressed during each wait.
//
// The rows know no host: the scripted host runs them with a virtual clock
// and the real program runs them in a pseudo-terminal, a tenth of a second
// between keys, and both must see what a row expects.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "handoff/end_report.hpp"
#include "model/directory_record.hpp"

namespace ms::test::key_table {

// How a row's keys leave the program: ended with a job, a quit, *Break* or
// an error report, or still waiting for keys when the last one is read.
enum class End { job, quit, brk, failure, waits };

// What a key led to: the end, the job file it left, a text on the screen
// at the end (CP437 bytes; rows joined by line feeds, each row after one),
// and whether the invalid-key bell sounded.
struct Expect {
  End end;
  std::optional<std::string> job;  // NEXTJOB.BAT; nullopt: none was written
  std::string shows;
  bool bell = false;
};

// The end each kind of end reports to the loop that started the program.
inline EndReport::Event reported(End end) {
  switch (end) {
    case End::job:
      return EndReport::Event::job;
    case End::quit:
      return EndReport::Event::quit;
    case End::brk:
      return EndReport::Event::brk;
    case End::failure:
      return EndReport::Event::failure;
    case End::waits:
      break;
  }
  return EndReport::Event::none;
}

inline const Expect kJobA{End::job, "ECHO OFF\r\nJOB A\r\n\x1a", "*** PLEASE WAIT ***"};
inline const Expect kF1Job{End::job, "ECHO OFF\r\nJOB F1\r\n\x1a", "*** PLEASE WAIT ***"};
inline const Expect kQuit{End::quit, "\x1a", ""};
// Ctrl-C in a typed entry: "*Break*", no job file, and an end of its own.
inline const Expect kBreak{End::brk, std::nullopt, "*Break*"};
inline const Expect kTopMenu{End::waits, std::nullopt, "(Esc) to DOS Command Level"};
// F4 opens SUB.MNU one level down.
inline const Expect kSubmenu{End::waits, std::nullopt, "Sub item"};
// F5 starts ROLVEK.EXE, which is not there.
inline const Expect kNoRolvek{End::failure, std::nullopt, "File not found at address "};
inline const Expect kIdleBox{End::waits, std::nullopt, "Press any Key!"};
inline const Expect kFrames{End::waits, std::nullopt, "I Am Currently Out Of The Office"};
inline const Expect kAllFound{End::waits, std::nullopt, "All occurences found"};
inline const Expect kSearchPause{End::waits, std::nullopt,
                                 "*** Press RETURN to Continue or ESC to end"};
// The away message "Hi" alone on its row.
inline const Expect kHiFrames{End::waits, std::nullopt, "\nHi" + std::string(20, ' ')};

// A place and the keys that lead from the start to it; all but the first
// leave the idle screen of the start with a space.
struct Place {
  const char* name;
  const char* keys;
};
inline constexpr Place kMenu{"menu", " "};
inline constexpr Place kSubmenuPlace{"submenu", " b{Enter}"};
inline constexpr Place kHelp{"help", " ?"};
inline constexpr Place kPath{"path", " ="};
inline constexpr Place kSearchText{"search_text", " {F2}"};
inline constexpr Place kSearchAtPause{"search_pause", " {F2}smith{Enter}"};
inline constexpr Place kSearchAtEnd{"search_end", " {F2}jones{Enter}"};
inline constexpr Place kAwayText{"away_text", " {F3}"};
inline constexpr Place kAwayFrames{"away_frames", " {F3}Hi{Enter}"};
inline constexpr Place kIdle{"idle", " x"};
inline constexpr Place kFirstIdle{"first_idle", ""};

// Keys are written as text: a character stands for itself, "{Enter}",
// "{Esc}", "{BS}", "{C-C}" and "{F1}" to "{F5}" for those keys.
struct Row {
  Place place;
  const char* before;  // keys typed there first
  const char* key;     // the key of the table
  const char* after;   // keys that show what it did
  Expect expect;
};

// clang-format off
inline const Row kRows[] = {
    // The menu.
    {kMenu, "", "{Enter}", "", kJobA},
    {kMenu, "", "{Esc}", "", kQuit},
    {kSubmenuPlace, "", "{Esc}", "", kTopMenu},
    {kMenu, "", "{BS}", "", {End::waits, std::nullopt, "(Esc) to DOS", true}},
    {kMenu, "b", "{BS}", "", {End::waits, std::nullopt, "==>   "}},  // the letter goes
    {kMenu, "", "{C-C}", "", kQuit},
    {kMenu, "", "{F1}", "", kF1Job},
    // The help screen: every key closes it and is dropped.
    {kHelp, "", "{Enter}", "", kTopMenu},
    {kHelp, "", "{Esc}", "", kTopMenu},
    {kHelp, "", "{BS}", "", kTopMenu},
    {kHelp, "", "{C-C}", "", kTopMenu},
    {kHelp, "", "{F1}", "", {End::waits, std::nullopt, "Press Any Key to Continue"}},
    {kHelp, "", "{F1}", "k", kF1Job},
    // The "=" path.
    {kPath, "b.a", "{Enter}", "", {End::waits, std::nullopt, "(Esc) to Back Up One Menu or"}},
    {kPath, "", "{Esc}", "", {End::waits, std::nullopt, "==>  =\x1b"}},
    {kPath, "b", "{BS}", "", {End::waits, std::nullopt, "==>  =   "}},
    {kPath, "", "{BS}", "", {End::waits, std::nullopt, "==>  A"}},  // cancelled
    {kPath, "", "{C-C}", "", {End::waits, std::nullopt, "==>  =\x03"}},
    {kPath, "", "{F1}", "", {End::waits, std::nullopt, "==>  =   "}},
    {kPath, "", "{F1}", "b", kF1Job},
    // The search text.
    {kSearchText, "", "{Enter}", "", kIdleBox},
    {kSearchText, "xyz", "{Esc}", "jones{Enter}", kAllFound},
    {kSearchText, "jonesx", "{BS}", "{Enter}", kAllFound},
    {kSearchText, "jon", "{C-C}", "", kBreak},
    {kSearchText, "jon", "{F1}", "es", {End::waits, std::nullopt, "SEARCH STRING ? jones"}},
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
    {kAwayText, "Hi", "{F1}", "", {End::waits, std::nullopt, "? Hi"}},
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

    // A submenu key (F4) and a key whose program is missing (F5): at once
    // where keys act at once, after the wait where a wait holds them.
    {kMenu, "", "{F4}", "", kSubmenu},
    {kMenu, "", "{F5}", "", kNoRolvek},
    {kHelp, "", "{F4}", "", {End::waits, std::nullopt, "Press Any Key to Continue"}},
    {kHelp, "", "{F4}", " ", kSubmenu},
    {kHelp, "", "{F5}", " ", kNoRolvek},
    {kPath, "", "{F4}", "b", kSubmenu},
    {kPath, "", "{F5}", "b", kNoRolvek},
    {kSearchText, "jon", "{F4}", "es{Enter}", kSubmenu},
    {kSearchText, "jon", "{F5}", "es{Enter}", kNoRolvek},
    {kSearchAtPause, "", "{F4}", "x", kSubmenu},
    {kSearchAtPause, "", "{F5}", "x", kNoRolvek},
    {kSearchAtEnd, "", "{F4}", "x", kSubmenu},
    {kSearchAtEnd, "", "{F5}", "x", kNoRolvek},
    {kAwayText, "Hi", "{F4}", "{Enter}", kSubmenu},
    {kAwayText, "Hi", "{F5}", "{Enter}", kNoRolvek},
    {kAwayFrames, "", "{F4}", "", kSubmenu},
    {kAwayFrames, "", "{F5}", "", kNoRolvek},
    {kIdle, "", "{F4}", "", kSubmenu},
    {kIdle, "", "{F5}", "", kNoRolvek},
};
// clang-format on

// The keys of a row, from the start on, in order.
inline std::vector<std::string_view> row_keys(const Row& row) {
  return {row.place.keys, row.before, row.key, row.after};
}

// The keys of `script` one by one: "{Enter}" or a single character each.
inline std::vector<std::string_view> split_keys(std::string_view script) {
  std::vector<std::string_view> out;
  while (!script.empty()) {
    std::size_t n = 1;
    if (script.front() == '{') {
      const std::size_t close = script.find('}');
      if (close != std::string_view::npos) n = close + 1;
    }
    out.push_back(script.substr(0, n));
    script.remove_prefix(n);
  }
  return out;
}

// A name for row `index` that a test runner accepts: the place, the key
// and the row's number in the table ("help_F4_62").
inline std::string row_name(std::size_t index) {
  const Row& row = kRows[index];
  std::string key;
  for (const char c : std::string_view(row.key))
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) key += c;
  return std::string(row.place.name) + "_" + key + "_" + std::to_string(index);
}

// A directory file record whose name field holds `name`.
inline std::string person(const std::string& name) {
  std::string r(directory_record::kLength, ' ');
  r.replace(6, name.size(), name);
  return r;
}

// The files of the folder every row starts in, as name and bytes.
inline std::vector<std::pair<std::string, std::string>> files() {
  // Eight SMITHs fill a screen and one more; one JONES.
  std::string records;
  for (int n = 0; n < 8; ++n) records += person("SMITH");
  records += person("JONES");
  return {
      {"MAIN.MNU",
       "A,Job A,JOB A\r\nB,Submenu,SUB.MNU\r\n1B,Job F1,JOB F1\r\n2S,Phones,PHONES.DIR\r\n"
       "3C,Away,X\r\n4U,Sub,SUB\r\n5D,Rolvek,X\r\n"},
      {"SUB.MNU", "A,Sub item,SUB JOB\r\n"},
      {"MENU.HLP", "Help text\r\n"},
      {"PHONES.DIR", records},
  };
}

}  // namespace ms::test::key_table
