// Reading menu definition files into the tables and screen texts.

#include <filesystem>
#include <random>

#include "engine.hpp"

namespace ms::test {
namespace {

class MenuFileTest : public ::testing::Test {
 protected:
  // Loads `bytes` as MAIN.MNU.
  void load(const std::string& bytes) {
    s.write_file("MAIN.MNU", bytes);
    e.shell.menu_name = "MAIN";
    load_menu(e.shell);
  }
  // The error of a load that fails.
  Error load_error(const std::string& name) {
    e.shell.menu_name = name;
    if (const std::optional<Failure> f = load_menu_outcome(e.shell)) {
      e.con.close_file(1);  // the program would have ended here
      return f->error;
    }
    return Error::none;
  }
  const Item& item(char letter) { return e.shell.items[letter - 64]; }
  const FKey& key(int k) { return e.shell.fkeys[k]; }

  Scenario s;
  Engine e{s};
};

TEST_F(MenuFileTest, ReadsTheExampleMenu) {
  load(
      "D2=Accounts Department\r\n"
      "A,Word Processor,CD \\WP+WP\r\n"
      "B,Spreadsheet,CALC\r\n"
      "C,Utilities,UTIL.MNU\r\n"
      "D,\"Backup, full\",BACKUP C: A:\r\n"
      "1B,Directory,DIR /P\r\n"
      "2U,Utility Menu,UTIL\r\n");
  EXPECT_EQ(e.shell.title_line_2, std::string(30, ' ') + "Accounts Department");
  EXPECT_EQ(item('A').label, "Word Processor");
  EXPECT_EQ(item('A').command, "CD \\WP+WP");
  EXPECT_EQ(item('C').command, "UTIL.MNU");
  EXPECT_EQ(item('D').label, "Backup, full");
  EXPECT_EQ(item('D').command, "BACKUP C: A:");
  EXPECT_EQ(item('E').label, "");
  EXPECT_EQ(key(1).label, "Directory");
  EXPECT_EQ(key(1).command, "DIR /P");
  EXPECT_EQ(e.shell.type_letters[1], "B");
  EXPECT_EQ(key(2).command, "UTIL");
  EXPECT_EQ(e.shell.type_letters[2], "U");
  // Defaults for what the file does not set.
  EXPECT_EQ(e.shell.title_line_1, "");
  EXPECT_EQ(e.shell.idle_line_1, std::string(14, ' '));
  EXPECT_EQ(e.shell.idle_line_2, "Press any Key!");
  EXPECT_EQ(e.shell.idle_line_3, std::string(14, ' '));
  EXPECT_FALSE(e.con.files().is_open(1));
}

TEST_F(MenuFileTest, FieldsMayStandOnAnyLine) {
  load("A\r\nWord Processor\r\nWP,B,Calc\r\nCALC\r\n");
  EXPECT_EQ(item('A').label, "Word Processor");
  EXPECT_EQ(item('A').command, "WP");
  EXPECT_EQ(item('B').label, "Calc");
  EXPECT_EQ(item('B').command, "CALC");
}

TEST_F(MenuFileTest, FirstFieldDecidesTheLineKind) {
  load(
      "Accounts,Acc,ACC\r\n"  // only the first character counts
      "1xB,One,ONE\r\n"       // type is the last character
      "3,Three,THREE\r\n"     // a lone digit is its own type
      "10,Ten,TEN\r\n"        // F10 of type 0
      "0Z,Zero,ZERO\r\n"      // key 0: read, never shown
      "ABCD=x,Label,CMD\r\n"  // "=" at position 5: an item line for A
      "X=1\r\n"               // unknown setting: ignored
      "B,First,1\r\n"
      "B,Second,2\r\n");  // a later entry replaces an earlier one
  EXPECT_EQ(item('A').label, "Label");
  EXPECT_EQ(item('A').command, "CMD");
  EXPECT_EQ(e.shell.type_letters[1], "B");
  EXPECT_EQ(key(1).label, "One");
  EXPECT_EQ(e.shell.type_letters[3], "3");
  EXPECT_EQ(e.shell.type_letters[10], "0");
  EXPECT_EQ(key(10).command, "TEN");
  EXPECT_EQ(key(0).label, "Zero");
  EXPECT_EQ(item('B').label, "Second");
}

TEST_F(MenuFileTest, TypeLetterKeepsItsCase) {
  load("1b,Lower,X\r\n2B,Upper,Y\r\n");
  EXPECT_EQ(e.shell.type_letters[1], "b");
  EXPECT_EQ(e.shell.type_letters[2], "B");
}

TEST_F(MenuFileTest, SettingsAreCentred) {
  struct Case {
    std::string line;
    Text Shell::*text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"D1=Hello", &Shell::title_line_1, std::string(29, ' ') + "Hello"},
      {"D2=Main", &Shell::title_line_2, std::string(38, ' ') + "Main"},
      {"d2 = Title", &Shell::title_line_2, std::string(37, ' ') + " Title"},
      {"D1=" + std::string(62, 'x'), &Shell::title_line_1, std::string(62, 'x')},
      {"D1=" + std::string(61, 'x'), &Shell::title_line_1, " " + std::string(61, 'x')},
      // Too long to centre: kept whole, without leading blanks.
      {"D1=" + std::string(70, 'x'), &Shell::title_line_1, std::string(70, 'x')},
      {"D2=" + std::string(100, 'y'), &Shell::title_line_2, std::string(100, 'y')},
      {"B2=Hi", &Shell::idle_line_2, "      Hi      "},
      {"B2=Hello", &Shell::idle_line_2, "    Hello     "},
      {"B1=Fourteen chars", &Shell::idle_line_1, "Fourteen chars"},
      {"B3=", &Shell::idle_line_3, std::string(14, ' ')},
      {"b3=X   ", &Shell::idle_line_3, "      X       "},
      // Too long for the box: cut to its 14 columns.
      {"B1=" + std::string(20, 'z'), &Shell::idle_line_1, std::string(14, 'z')},
  };
  for (const Case& c : cases) {
    load(c.line + "\r\nA,Item,CMD\r\n");
    EXPECT_EQ(e.shell.*c.text, c.expected) << c.line;
  }
}

TEST_F(MenuFileTest, EndOfFileAfterAFirstField) {
  const std::string title = std::string(37, ' ') + "Hello";  // D2=Hello
  struct Case {
    const char* what;
    std::string bytes;
    bool applied;
  };
  std::string boundary = "A,Item,CMD\r\n";
  boundary += std::string(128 - boundary.size() - 10, ' ') + "D2=Hello\r\n";
  const std::vector<Case> cases = {
      {"line end, then the empty rest of the block", "A,Item,CMD\r\nD2=Hello\r\n", true},
      {"end byte after it", "A,Item,CMD\r\nD2=Hello\r\n\x1a", false},
      {"no line end", "A,Item,CMD\r\nD2=Hello", false},
      {"ends at a 128-byte boundary", boundary, false},
      {"an entry after it", "D2=Hello\r\nA,Item,CMD", true},
  };
  ASSERT_EQ(boundary.size(), 128u);
  for (const Case& c : cases) {
    load(c.bytes);
    EXPECT_EQ(e.shell.title_line_2 == title, c.applied) << c.what;
    EXPECT_EQ(item('A').label, "Item") << c.what;
  }
}

TEST_F(MenuFileTest, LastEntryLoadsWholeWithOrWithoutLineEnd) {
  for (const std::string end : {"\r\n", "", "\r\n\x1a"}) {
    load("A,Item,CMD\r\n10E,Ten,TEN.EXE" + end);
    EXPECT_EQ(key(10).label, "Ten");
    EXPECT_EQ(key(10).command, "TEN.EXE");
    EXPECT_EQ(e.shell.type_letters[10], "E");
  }
}

TEST_F(MenuFileTest, EntryCutShortKeepsWhatWasRead) {
  load("A,Item,CMD\r\nB,Only label");
  EXPECT_EQ(item('B').label, "Only label");
  EXPECT_EQ(item('B').command, "");
  load("A,Item,CMD\x1a,B,More,CMD");  // nothing after the end byte counts
  EXPECT_EQ(item('A').command, "CMD");
  EXPECT_EQ(item('B').label, "");
}

TEST_F(MenuFileTest, FieldsShiftWhenAnEntryLacksOne) {
  load("A,Label\r\nB,Other,CMD\r\n");
  EXPECT_EQ(item('A').label, "Label");
  EXPECT_EQ(item('A').command, "B");
  EXPECT_EQ(item('O').label, "CMD");
  load("D,Backup, full,BACKUP C: A:\r\n");
  EXPECT_EQ(item('D').label, "Backup");
  EXPECT_EQ(item('D').command, "full");
  EXPECT_EQ(item('B').label, "");  // BACKUP C: A: started item B; the file then ended
}

TEST_F(MenuFileTest, LongFieldsSplitAt255) {
  load("A," + std::string(300, 'x') + ",CMD\r\n");
  EXPECT_EQ(item('A').label, std::string(255, 'x'));
  EXPECT_EQ(item('A').command, std::string(45, 'x'));
  load("B," + std::string(255, 'y') + "," + std::string(255, 'z') + "\r\nC,Next,N\r\n");
  EXPECT_EQ(item('B').label, std::string(255, 'y'));
  EXPECT_EQ(item('B').command, std::string(255, 'z'));
  EXPECT_EQ(item('C').label, "Next");
}

TEST_F(MenuFileTest, EmptyFirstFieldsAreSkipped) {
  load("A,Item,CMD\r\n\r\n   \r\n,B,Two,TWO\r\n\r\nC,Three,THREE\r\n");
  EXPECT_EQ(item('B').label, "Two");
  EXPECT_EQ(item('C').label, "Three");
}

TEST_F(MenuFileTest, LettersPastTheTableAreReadAndDropped) {
  load("U,Ulabel,UCMD\r\n[,x,y\r\nz,zl,zc\r\nB,Two,TWO\r\n");
  EXPECT_EQ(item('B').label, "Two");
  for (int i = 1; i <= 20; ++i) {
    if (i != 2) {
      EXPECT_EQ(e.shell.items[i].label, "") << i;
    }
  }
}

TEST_F(MenuFileTest, EndMarksStopTheLoad) {
  for (const std::string mark : {"\" A\",x,y", "#comment", "@,x,y", "{,x,y", "\x80,x,y"}) {
    load("A,Item,CMD\r\n" + mark + "\r\nB,Two,TWO\r\n");
    EXPECT_EQ(item('A').label, "Item") << mark;
    EXPECT_EQ(item('B').label, "") << mark;
    EXPECT_FALSE(e.con.files().is_open(1));
  }
}

TEST_F(MenuFileTest, EveryLoadStartsFromEmptyTablesAndDefaults) {
  load("D1=Top\r\nD2=Main\r\nB2=Hi\r\nA,One,1\r\nB,Two,2\r\n1B,Key,K\r\n");
  s.write_file("SUB.MNU", "A,Sub,S\r\n");
  e.shell.menu_name = "SUB";
  load_menu(e.shell);
  EXPECT_EQ(item('A').label, "Sub");
  EXPECT_EQ(item('B').label, "");
  EXPECT_EQ(key(1).label, "");
  EXPECT_EQ(e.shell.type_letters[1], "");
  EXPECT_EQ(e.shell.title_line_1, "");
  EXPECT_EQ(e.shell.title_line_2, std::string(24, ' ') + "Quennrivald Menu - Version 3.0");
  EXPECT_EQ(e.shell.idle_line_2, "Press any Key!");
}

TEST_F(MenuFileTest, Failures) {
  EXPECT_EQ(load_error("NOSUCH"), Error::file_not_found);
  s.write_file("EMPTY.MNU", "");
  EXPECT_EQ(load_error("EMPTY"), Error::input_past_end);
  s.write_file("BLANKS.MNU", std::string(128, ' '));
  EXPECT_EQ(load_error("BLANKS"), Error::input_past_end);
  EXPECT_EQ(load_error(""), Error::bad_file_number);  // the file name ".MNU"
  std::filesystem::create_directory(s.dir() + "/FOLDER.MNU");
  EXPECT_EQ(load_error("FOLDER"), Error::device_io_error);
  EXPECT_FALSE(e.con.files().is_open(1));
}

TEST_F(MenuFileTest, AMegabyteFieldIsReadInPiecesOfAtMost255) {
  // One item line whose label is a megabyte long: the label takes the first
  // 255 characters, the command the next 255, and the rest is read as
  // further entries (item B lines) until the end of the file.
  load("A," + std::string(1 << 20, 'B') + ",CMD\r\nC,Last,JOB\r\n");
  EXPECT_EQ(item('A').label, std::string(255, 'B'));
  EXPECT_EQ(item('A').command, std::string(255, 'B'));
  // The last piece of B's (16 of them) starts an item B line that takes
  // CMD as its label and C as its command; "Last" then starts item L.
  EXPECT_EQ(item('B').label, "CMD");
  EXPECT_EQ(item('B').command, "C");
  EXPECT_EQ(item('L').label, "JOB");
  EXPECT_FALSE(e.con.files().is_open(1));
}

TEST_F(MenuFileTest, OpenSlotOneMakesTheLoadFail) {
  s.write_file("MAIN.MNU", "A,Item,CMD\r\n");
  s.write_file("MENU.HLP", "help\r\n");
  e.con.open_input(1, "MENU.HLP");
  EXPECT_EQ(load_error("MAIN"), Error::file_already_open);
}

TEST_F(MenuFileTest, FunctionKeyDuringALoadActsAfterIt) {
  s.write_file("MAIN.MNU", "A,Item,CMD\r\nB,Two,TWO\r\n");
  e.con.enable_key_trap(1);
  e.host.scan(scan::kF1);
  e.shell.menu_name = "MAIN";
  EXPECT_NO_THROW(load_menu(e.shell));
  EXPECT_EQ(item('B').label, "Two");
  EXPECT_FALSE(e.con.files().is_open(1));
  EXPECT_THROW(e.con.set_colour(7), FkeyPress);
}

TEST_F(MenuFileTest, LabelsHoldingEveryByte) {
  // A quoted field holds every byte but the quote itself, the end byte 26
  // and NUL, which the reader drops.
  std::string all;
  for (int b = 0; b < 256; ++b)
    if (b != '"' && b != 26) all.push_back(static_cast<char>(b));
  std::string expected;
  for (char c : all)
    if (c != '\0') expected.push_back(c);
  load("A,\"" + all.substr(0, 128) + "\",X\r\nB,\"" + all.substr(128) + "\",Y\r\n");
  std::string got = item('A').label + item('B').label;
  EXPECT_EQ(got, expected);
  EXPECT_EQ(item('B').command, "Y");
  // The painter and the loop draw them without harm.
  paint_menu(e.shell);
  // A's label starts with a control character, so only B counts.
  EXPECT_EQ(e.shell.item_count, 1);
}

TEST_F(MenuFileTest, RandomBytesNeverCrash) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 200; ++round) {
    std::string bytes(rng() % 700, '\0');
    for (char& c : bytes) c = static_cast<char>(rng() % 256);
    if (round % 2) {
      // Mostly printable, with the separators, to reach more line kinds.
      static const char kAlphabet[] = "AB1=D2,\"\r\n 0Tz~\x1a";
      for (char& c : bytes) c = kAlphabet[rng() % (sizeof kAlphabet - 1)];
    }
    s.write_file("MAIN.MNU", bytes);
    e.shell.menu_name = "MAIN";
    if (const std::optional<Failure> f = load_menu_outcome(e.shell)) {
      EXPECT_EQ(f->error, Error::input_past_end);
      e.con.close_file(1);
      continue;
    }
    for (const Item& it : e.shell.items) {
      EXPECT_LE(it.label.size(), 255u);
      EXPECT_LE(it.command.size(), 255u);
    }
    EXPECT_EQ(e.shell.idle_line_1.size(), 14u);
    EXPECT_FALSE(e.con.files().is_open(1));
    paint_menu(e.shell);
  }
}

TEST(UpperCase, OnlyAsciiLettersChange) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string up = upper_case(all);
  ASSERT_EQ(up.size(), 256u);
  for (int b = 0; b < 256; ++b) {
    const int expected = b >= 'a' && b <= 'z' ? b - 32 : b;
    EXPECT_EQ(static_cast<unsigned char>(up[b]), expected) << b;
  }
}

TEST(IsPresent, GreaterThanASingleBlank) {
  EXPECT_FALSE(is_present(""));
  EXPECT_FALSE(is_present(" "));
  EXPECT_FALSE(
      is_present("\x1f"
                 "abc"));
  EXPECT_FALSE(is_present(std::string(1, '\0')));
  EXPECT_TRUE(is_present("  "));
  EXPECT_TRUE(is_present(" x"));
  EXPECT_TRUE(is_present("!"));
  EXPECT_TRUE(is_present("\xe9"));
}

}  // namespace
}  // namespace ms::test
