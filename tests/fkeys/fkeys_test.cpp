// Function keys on the whole program: the action each type letter selects,
// which keys are live, and presses that come in while an action runs.

#include "engine.hpp"

namespace ms::test {
namespace {

// Program time the program may go on after the script has run out: longer
// than any pause, so a script never ends inside one.
constexpr std::int64_t kGrace = 200000;

KeyEvent f(int k) {
  return KeyEvent::scan(scan::f(k));
}

class FkeyTest : public ::testing::Test {
 protected:
  // MAIN with the given function-key lines; one item so the menu is usable.
  void menu(std::initializer_list<std::string> key_lines) {
    std::vector<std::string> lines = {"A,Item,CMD"};
    lines.insert(lines.end(), key_lines.begin(), key_lines.end());
    std::string bytes;
    for (const auto& l : lines) bytes += l + "\r\n";
    s.write_file("MAIN.MNU", bytes);
    e = std::make_unique<Engine>(s);
    e->host.set_grace_ticks(kGrace);
    e->host.ch(' ');  // ends the first idle screen
  }
  // Presses function key k once the menu is up.
  void press(int k, std::int64_t after_polls = 5) { e->host.key(f(k), after_polls); }

  Scenario s;
  std::unique_ptr<Engine> e;
};

TEST_F(FkeyTest, JobTypesHandTheCommandOff) {
  struct Case {
    std::string line;
    std::string job;
  };
  const std::vector<Case> cases = {
      {"1B,Directory,DIR /P+CLS", "ECHO OFF\r\nDIR /P\r\nCLS\r\n\x1a"},
      // Types are compared exactly: lower case is neither submenu nor search.
      {"1u,Submenu?,UTIL", "ECHO OFF\r\nUTIL\r\n\x1a"},
      {"1s,Search?,PHONES.DIR", "ECHO OFF\r\nPHONES.DIR\r\n\x1a"},
      // The key number alone: its digit is the type.
      {"1,Digit,DIGIT", "ECHO OFF\r\nDIGIT\r\n\x1a"},
      {"1Q,Other,OTHER", "ECHO OFF\r\nOTHER\r\n\x1a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    menu({c.line});
    press(1);
    EXPECT_EQ(e->run().kind, Outcome::ended);
    EXPECT_EQ(s.read_file("NEXTJOB.BAT"), c.job);
  }
}

TEST_F(FkeyTest, EnabledKeysGoByCount) {
  // Entries for F1, F2 and F5: F1 to F3 are live. F5 reaches the loop as an
  // ordinary key (the invalid-key message); F3 hands off an empty job.
  menu({"1B,One,ONE", "2B,Two,TWO", "5B,Five,FIVE"});
  press(5);
  press(3, 2000);
  EXPECT_EQ(e->run().kind, Outcome::ended);
  EXPECT_GE(e->host.bells(), 1);
  EXPECT_EQ(s.read_file("NEXTJOB.BAT"), "ECHO OFF\r\n\r\n\x1a");
}

TEST_F(FkeyTest, NoKeyActsBeforeTheFirstPaint) {
  s.write_lines("MAIN.MNU", {"A,Item,CMD", "1B,Job,JOB"});
  e = std::make_unique<Engine>(s);
  e->host.set_grace_ticks(kGrace);
  e->host.key(f(1));  // ends the first idle screen like any key
  EXPECT_EQ(e->run().kind, Outcome::script_end);
  EXPECT_FALSE(s.exists("NEXTJOB.BAT"));
  EXPECT_EQ(highlighted_letter(e->screen()), 'A');
}

TEST_F(FkeyTest, ProgramTypesStartTheProgramAndLeaveTheJobFileAlone) {
  struct Case {
    std::string line;
    std::string program;  // written to the directory unless empty
    Outcome::Kind kind;
    std::string exec_name;
    Error error;
  };
  const std::vector<Case> cases = {
      {"1D,Rolling,WHATEVER", "ROLVEK.EXE", Outcome::exec, "ROLVEK.EXE", Error::none},
      {"1D,Rolling,WHATEVER", "", Outcome::failed, "", Error::file_not_found},
      {"1E,Show Info,SHOWINFO", "SHOWINFO.EXE", Outcome::exec, "SHOWINFO.EXE", Error::none},
      {"1E,Show Info,showinfo.exe", "SHOWINFO.EXE", Outcome::exec, "SHOWINFO.EXE", Error::none},
      {"1E,Show Info,SHOWINFO", "", Outcome::failed, "", Error::file_not_found},
      {"1E,Show Info,A/B", "", Outcome::failed, "", Error::bad_file_number},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line + " " + c.program);
    for (const char* name : {"ROLVEK.EXE", "SHOWINFO.EXE"})
      std::filesystem::remove(s.dir() + "/" + name);
    s.write_file("NEXTJOB.BAT", "OLD JOB\r\n\x1a");
    if (!c.program.empty()) s.write_program(c.program);
    menu({c.line});
    press(1);
    const Outcome out = e->run();
    EXPECT_EQ(out.kind, c.kind);
    EXPECT_EQ(out.error, c.error);
    if (c.kind == Outcome::exec) {
      ASSERT_TRUE(out.exec_path);
      EXPECT_EQ(std::filesystem::path(*out.exec_path).filename(), c.exec_name);
    }
    EXPECT_EQ(s.read_file("NEXTJOB.BAT"), "OLD JOB\r\n\x1a");
  }
}

TEST_F(FkeyTest, TypeEShowsTheLabelOnRowFourFirst) {
  s.write_program("SHOWINFO.EXE");
  menu({"1E,Show Info,SHOWINFO"});
  press(1);
  EXPECT_EQ(e->run().kind, Outcome::exec);
  EXPECT_EQ(e->text_at(4, 1, 10), "Show Info ");
  for (int r : {1, 2, 3, 5}) EXPECT_EQ(e->screen().row_text(r), std::string(80, ' '));
  EXPECT_EQ(e->screen().cell(4, 1).fg, 7);
  EXPECT_EQ(e->screen().cell(4, 1).bg, 0);
}

TEST_F(FkeyTest, StartableCheckComesBeforeAnythingCloses) {
  // Files that exist but cannot be started end with the error report
  // before anything is closed: no run bit, no program at all, a script
  // whose interpreter is missing.
  struct Case {
    const char* what;
    const char* body;
    bool runnable;
  };
  for (const Case& c :
       {Case{"no run bit", "#!/bin/sh\n", false}, Case{"not a program", "echo hi\n", true},
        Case{"missing interpreter", "#!/no/such/shell\necho hi\n", true}}) {
    Scenario s2;
    Engine e2(s2);
    s2.write_file("NEXTJOB.BAT", "OLD JOB\r\n\x1a");
    s2.write_file("SHOWINFO.EXE", c.body);
    if (c.runnable) chmod((s2.dir() + "/SHOWINFO.EXE").c_str(), 0755);
    s2.write_lines("MAIN.MNU", {"A,Item,CMD", "1E,Show Info,SHOWINFO"});
    e2.host.set_grace_ticks(kGrace);
    e2.host.ch(' ').key(f(1), 5);
    const Outcome out = e2.run();
    EXPECT_EQ(out.kind, Outcome::failed) << c.what;
    EXPECT_EQ(out.error, Error::bad_file_mode) << c.what;
    EXPECT_EQ(s2.read_file("NEXTJOB.BAT"), "OLD JOB\r\n\x1a") << c.what;
  }
}

TEST_F(FkeyTest, TypeUOpensTheNamedMenuOneLevelDeeper) {
  s.write_lines("SALES.MNU", {"A,Orders,ORDERS"});
  for (const std::string command : {"SALES", "SALES.MNU"}) {
    SCOPED_TRACE(command);
    menu({"1U,Sales," + command});
    press(1);
    EXPECT_EQ(e->run().kind, Outcome::script_end);
    EXPECT_EQ(e->text_at(14, 11, 6), "Orders");
    EXPECT_EQ(e->shell.menu_level, 2);
    EXPECT_EQ(e->shell.menu_name, command);
    EXPECT_EQ(e->text_at(25, 8, 9), "to Back U");
  }
  // Esc goes back to the menu the key was pressed on.
  menu({"1U,Sales,SALES"});
  press(1);
  e->host.ch(27, 20);
  EXPECT_EQ(e->run().kind, Outcome::script_end);
  EXPECT_EQ(e->text_at(14, 11, 4), "Item");
  EXPECT_EQ(e->shell.menu_level, 1);
}

TEST_F(FkeyTest, TypeUNamingAMissingMenuFails) {
  menu({"1U,Nowhere,NOSUCH"});
  press(1);
  const Outcome out = e->run();
  EXPECT_EQ(out.kind, Outcome::failed);
  EXPECT_EQ(out.error, Error::file_not_found);
}

TEST_F(FkeyTest, AwayAndSearchTypesAskForTheirText) {
  struct Case {
    std::string line;
    int row;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"1C,Away,X", 3, "Input the Message You Want to Appear on the Screen"},
      {"1M,Away,X", 3, "Input the Message You Want to Appear on the Screen"},
      {"1S,Phones,PHONES.DIR", 3, "Phones --- ENTER SEARCH STRING ? "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    menu({c.line});
    press(1);
    EXPECT_EQ(e->run().kind, Outcome::script_end);
    EXPECT_EQ(e->text_at(c.row, 1, static_cast<int>(c.text.size())), c.text);
  }
}

TEST_F(FkeyTest, AfterAnAwayMessageTheIdleScreenThenTheSameMenuWithLiveKeys) {
  menu({"1C,Away,X"});
  press(1);
  e->host.text("Hi\r");
  // Each key comes after more than a frame's pause, so that it finds the
  // screen it is meant for.
  e->host.ch('q', 20000);  // ends the frames
  e->host.ch('r', 6000);   // ends the idle screen
  press(1, 6000);          // live again after the paint
  EXPECT_EQ(e->run().kind, Outcome::script_end);
  EXPECT_EQ(e->text_at(3, 1, 9), "Input the");
  EXPECT_EQ(e->shell.menu_level, 1);
}

TEST_F(FkeyTest, AnotherKeyAbandonsTheRunningAction) {
  // F2 during the away frames hands its job off at once.
  menu({"1C,Away,X", "2B,Job,THE JOB"});
  press(1);
  e->host.text("Hi\r");
  press(2, 8000);
  EXPECT_EQ(e->run().kind, Outcome::ended);
  EXPECT_EQ(s.read_file("NEXTJOB.BAT"), "ECHO OFF\r\nTHE JOB\r\n\x1a");
}

}  // namespace
}  // namespace ms::test
