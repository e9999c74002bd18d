// The directory search on the whole program: records of 176 bytes in nine
// fields, the upper-cased search text found anywhere in a record, the
// two-line listing with its pauses, and the end messages.

#include "engine.hpp"
#include "model/directory_record.hpp"

namespace ms::test {
namespace {

// Program time the program may go on after the script has run out: longer
// than any pause, so a script never ends inside one.
constexpr std::int64_t kGrace = 200000;

KeyEvent fk(int k) {
  return KeyEvent::scan(scan::f(k));
}

using directory_record::kFields;
constexpr std::size_t kRecordLength = directory_record::kLength;

// One record from up to nine fields, each padded with blanks or cut to its
// width.
std::string record(std::initializer_list<std::string> fields) {
  std::string r;
  std::size_t i = 0;
  for (const std::string& f : fields) {
    std::string w = f.substr(0, kFields[i].width);
    w.resize(kFields[i].width, ' ');
    r += w;
    ++i;
  }
  for (; i < std::size(kFields); ++i) r += std::string(kFields[i].width, ' ');
  return r;
}
const std::string kEmptyRecord(kRecordLength, '\0');

// A record numbered n (field 1 "0000nn") whose name field holds `name`.
std::string person(int n, const std::string& name) {
  char id[16];
  std::snprintf(id, sizeof id, "%06d", n);
  return record(
      {id, name, "SALES", "NOTES", "+1 555 0101", "12", "EXT 101", "mail@demo", "BUILDING A"});
}

class SearchTest : public ::testing::Test {
 protected:
  SearchTest() {
    s.write_lines("MAIN.MNU",
                  {"A,Item,CMD", "1S,Phone list,PHONES.DIR", "2B,Job,THE JOB", "3U,Util,UTIL"});
    s.write_lines("UTIL.MNU", {"A,Disk Check,CHKDSK"});
  }
  // Starts the program with the search key pressed and `keys` typed ahead;
  // the script ends where the program next waits.
  Outcome search(const std::string& keys) {
    e = std::make_unique<Engine>(s);
    e->host.set_grace_ticks(kGrace);
    e->host.ch(' ').key(fk(1), 5).text(keys);
    return e->run();
  }
  std::string row(int r) const { return e->screen().row_text(r); }
  static std::string padded(const std::string& t) { return t + std::string(80 - t.size(), ' '); }
  int cursor_row() const { return e->screen().cursor_row(); }
  // The id (field 1) of every match on the screen, top to bottom.
  std::vector<std::string> ids_shown() const {
    std::vector<std::string> ids;
    for (int r = 1; r <= 24; ++r) {
      const std::string t = row(r);
      if (t.size() >= 8 && t.compare(0, 4, "0000") == 0 && t.compare(6, 2, "  ") == 0)
        ids.push_back(t.substr(0, 6));
    }
    return ids;
  }

  Scenario s;
  std::unique_ptr<Engine> e;
};

TEST_F(SearchTest, ShowsAMatchInTwoColouredLines) {
  s.write_file("PHONES.DIR", record({"000101", "SMITH, JOHN", "SALES", "FIRST AID", "+1 555 0101",
                                     "12", "EXT 101", "jsmith@demo", "BUILDING A, FLOOR 1"}) +
                                 person(2, "MILLER, PETER"));
  EXPECT_EQ(search("smith").kind, Outcome::script_end);
  EXPECT_EQ(row(3), padded("Phone list --- ENTER SEARCH STRING ? smith"));
  EXPECT_EQ(e->screen().cell(3, 1).fg, 3);
  EXPECT_EQ(e->screen().cell(3, 38).fg, 4);  // the typed text

  EXPECT_EQ(search("smith\r").kind, Outcome::script_end);
  EXPECT_EQ(row(6), padded("*** SEARCHING ***"));
  EXPECT_EQ(row(8), std::string(80, ' '));
  auto pad = [](std::string t, std::size_t w) {
    t.resize(w, ' ');
    return t;
  };
  EXPECT_EQ(row(9), padded("000101  " + pad("SMITH, JOHN", 30) + "  12 " + "SALES"));
  EXPECT_EQ(row(10), pad("+1 555 0101", 20) + " " + pad("EXT 101", 10) + " " +
                         pad("jsmith@demo", 18) + pad("BUILDING A, FLOOR 1", 30));
  struct Colour {
    int row, col, fg;
  };
  for (const Colour& c :
       {Colour{9, 1, 12}, Colour{9, 9, 15}, Colour{9, 41, 6}, Colour{9, 44, 7}, Colour{10, 1, 7},
        Colour{10, 22, 7}, Colour{10, 33, 11}, Colour{10, 51, 9}}) {
    EXPECT_EQ(e->screen().cell(c.row, c.col).fg, c.fg) << c.row << "," << c.col;
    EXPECT_EQ(e->screen().cell(c.row, c.col).bg, 0);
  }
  EXPECT_EQ(row(11), std::string(80, ' '));
  EXPECT_EQ(row(12), padded("All occurences found -- Press RETURN to end -- or any other key to "
                            "search again"));
}

TEST_F(SearchTest, WhatMatches) {
  std::string dir;
  dir += person(1, "SMITH, JOHN");
  dir += person(2, "Smith, Anna");  // only the search text is upper-cased
  // Across the end of field 2 and the start of field 3.
  dir += record({"000003", std::string(28, '.') + "JO", "NES"});
  dir += record({"000004", "NOBODY", "", "SECRET"});  // field 4 is searched, not shown
  dir += record({"000005", "CAF\x82"});               // bytes above 127 are left as they are
  dir += record({"000006", "CAF\x90"});
  // The text's first letter many times before the text itself.
  dir += record({"000007", "S-S-S-S-S-S-SMITH"});
  // The text in the last bytes of the record, and one byte more that is not.
  dir += record({"000008", "", "", "", "", "", "", "", std::string(21, ' ') + "LLASTBYTE"});
  s.write_file("PHONES.DIR", dir);
  struct Case {
    std::string typed;
    std::vector<std::string> ids;
  };
  const std::vector<Case> cases = {
      {"smith", {"000001", "000007"}},
      {"jones", {"000003"}},
      {"secret", {"000004"}},
      {"caf\x82", {"000005"}},
      {" notes", {"000001", "000002"}},  // the end of field 3 and field 4
      {"lastbyte", {"000008"}},
      {"lastbytes", {}},
      {"ssmith", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(search(c.typed + "\r").kind, Outcome::script_end);
    EXPECT_EQ(ids_shown(), c.ids);
    EXPECT_EQ(row(cursor_row() - (c.ids.empty() ? 2 : 1)).substr(0, 20),
              c.ids.empty() ? "Search string not fo" : "All occurences found");
  }
  EXPECT_EQ(search("secret\r").kind, Outcome::script_end);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(row(r).find("SECRET"), std::string::npos);
}

TEST_F(SearchTest, AnEmptyRecordEndsTheFile) {
  s.write_file("PHONES.DIR", person(1, "ONE") + person(2, "TWO") + kEmptyRecord +
                                 person(4, "TARGET") + person(5, "TARGET"));
  EXPECT_EQ(search("target\r").kind, Outcome::script_end);
  EXPECT_TRUE(ids_shown().empty());
  EXPECT_EQ(row(10), padded("Search string not found - Press RETURN to end"));
  EXPECT_EQ(row(11), padded("       or any other key to search again ..."));
  EXPECT_EQ(e->screen().cell(10, 1).fg, 3);
}

TEST_F(SearchTest, PausesAfterMatchesSevenAndThirteen) {
  std::string dir;
  for (int n = 1; n <= 14; ++n) dir += person(n, n == 14 ? "NOBODY" : "SMITH");
  s.write_file("PHONES.DIR", dir);

  const std::string pause_text = padded("*** Press RETURN to Continue or ESC to end");
  EXPECT_EQ(search("smith\r").kind, Outcome::script_end);
  EXPECT_EQ(row(cursor_row() - 1), pause_text);
  EXPECT_EQ(ids_shown().back(), "000007");

  EXPECT_EQ(search("smith\rx").kind, Outcome::script_end);  // any key but Esc goes on
  EXPECT_EQ(row(cursor_row() - 1), pause_text);
  EXPECT_EQ(ids_shown().back(), "000013");

  // A pause right after the last match is followed by the end message.
  EXPECT_EQ(search("smith\rx\r").kind, Outcome::script_end);
  EXPECT_EQ(row(cursor_row() - 1).substr(0, 43), "All occurences found -- Press RETURN to end");
  EXPECT_EQ(ids_shown().back(), "000013");
}

TEST_F(SearchTest, EscAtAPauseEndsTheSearchWithTheFileOpen) {
  std::string dir;
  for (int n = 1; n <= 8; ++n) dir += person(n, "SMITH");
  s.write_file("PHONES.DIR", dir);
  EXPECT_EQ(search("smith\r\x1b").kind, Outcome::script_end);
  EXPECT_TRUE(e->con.files().is_open(2));
  EXPECT_TRUE(ids_shown().empty());  // the idle screen is up
  // The next key brings the same menu back, its keys live again.
  e = std::make_unique<Engine>(s);
  e->host.set_grace_ticks(kGrace);
  e->host.ch(' ').key(fk(1), 5).text("smith\r\x1b").ch('k', 100);
  e->host.key(fk(2), 100);
  EXPECT_EQ(e->run().kind, Outcome::ended);
  EXPECT_EQ(s.read_file("NEXTJOB.BAT"), "ECHO OFF\r\nTHE JOB\r\n\x1a");
}

TEST_F(SearchTest, ExtendedKeysAreNeitherEscNorEnter) {
  std::string dir;
  for (int n = 1; n <= 8; ++n) dir += person(n, "SMITH");
  s.write_file("PHONES.DIR", dir);
  const auto shows = [this](const std::string& text) {
    return e->screen().dump().find(text) != std::string::npos;
  };
  // Alt-] has the scan code of Esc: at a pause it goes on to the next page.
  EXPECT_EQ(search("smith\r").kind, Outcome::script_end);
  ASSERT_TRUE(shows("*** Press RETURN to Continue or ESC to end"));
  e = std::make_unique<Engine>(s);
  e->host.set_grace_ticks(kGrace);
  e->host.ch(' ').key(fk(1), 5).text("smith\r").scan(scan::kAltRightBracket);
  EXPECT_EQ(e->run().kind, Outcome::script_end);
  EXPECT_TRUE(shows("All occurences found -- Press RETURN to end"));
  // An extended key with Enter's scan code at the end message searches again.
  e = std::make_unique<Engine>(s);
  e->host.set_grace_ticks(kGrace);
  e->host.ch(' ').key(fk(1), 5).text("smith\r").scan(scan::kAltRightBracket).scan(key::kEnter);
  EXPECT_EQ(e->run().kind, Outcome::script_end);
  EXPECT_EQ(row(3), padded("Phone list --- ENTER SEARCH STRING ?"));
  EXPECT_TRUE(e->con.files().is_open(2));
}

TEST_F(SearchTest, EndMessageKeys) {
  s.write_file("PHONES.DIR", person(1, "SMITH"));
  // Enter ends the search and closes the file; the idle screen follows.
  EXPECT_EQ(search("smith\r\r").kind, Outcome::script_end);
  EXPECT_FALSE(e->con.files().is_open(2));
  // Any other key, Esc included, starts a new search on a cleared screen.
  for (const std::string key : {"\x1b", "x", " "}) {
    SCOPED_TRACE(static_cast<int>(key[0]));
    EXPECT_EQ(search("smith\r" + key).kind, Outcome::script_end);
    EXPECT_EQ(row(3), padded("Phone list --- ENTER SEARCH STRING ?"));
    for (int r : {1, 2, 4, 5, 6}) EXPECT_EQ(row(r), std::string(80, ' '));
    EXPECT_TRUE(e->con.files().is_open(2));
  }
  // The same after no match.
  EXPECT_EQ(search("nobody\rx").kind, Outcome::script_end);
  EXPECT_EQ(row(3), padded("Phone list --- ENTER SEARCH STRING ?"));
}

TEST_F(SearchTest, EnterAloneEndsAtOnce) {
  s.write_file("PHONES.DIR", person(1, "SMITH"));
  EXPECT_EQ(search("\r").kind, Outcome::script_end);
  EXPECT_TRUE(e->con.files().is_open(2));
  EXPECT_EQ(row(6).find("SEARCHING"), std::string::npos);
}

TEST_F(SearchTest, MissingFileIsCreatedEmpty) {
  EXPECT_EQ(search("smith\r").kind, Outcome::script_end);
  EXPECT_EQ(row(10), padded("Search string not found - Press RETURN to end"));
  ASSERT_TRUE(s.exists("PHONES.DIR"));
  EXPECT_EQ(s.read_file("PHONES.DIR"), "");
}

TEST_F(SearchTest, OddFilesEndAtTheirEnd) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string typed;
    bool found;
  };
  std::string noise;
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < kRecordLength * 40 + 99; ++i) {
    x = x * 1103515245u + 12345u;
    noise.push_back(static_cast<char>(1 + (x >> 16) % 255));  // never NUL
  }
  const std::vector<Case> cases = {
      {"random bytes", noise, "ZQZQZQZQZQ", false},
      // A last record cut short reads as NUL-filled, and is still searched.
      {"short last record", person(1, "ONE") + person(2, "LAST").substr(0, 20), "000002", true},
      {"255 characters", person(1, "SMITH"), std::string(255, 's'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s.write_file("PHONES.DIR", c.bytes);
    EXPECT_EQ(search(c.typed + "\r").kind, Outcome::script_end);
    const std::string end = row(cursor_row() - 1);
    if (c.found) {
      EXPECT_EQ(end.substr(0, 20), "All occurences found");
    } else {
      EXPECT_EQ(end, padded("       or any other key to search again ..."));
    }
  }
}

TEST_F(SearchTest, GoesOnPastRecord32767) {
  std::string dir;
  dir.reserve(kRecordLength * 32770);
  const std::string filler = person(9, "NOBODY");
  for (int n = 1; n <= 32768; ++n) dir += filler;
  dir += person(1, "FAR AWAY");
  s.write_file("PHONES.DIR", dir);
  EXPECT_EQ(search("far away\r").kind, Outcome::script_end);
  EXPECT_EQ(ids_shown(), std::vector<std::string>{"000001"});
}

TEST_F(SearchTest, FunctionKeysDuringTheSearch) {
  std::string dir;
  for (int n = 1; n <= 8; ++n) dir += person(n, "SMITH");
  s.write_file("PHONES.DIR", dir);

  // F2 (a job) at a pause: served after the key; the job file goes into
  // slot 2 in place of the directory file.
  e = std::make_unique<Engine>(s);
  e->host.set_grace_ticks(kGrace);
  e->host.ch(' ').key(fk(1), 5).text("smith\r");
  e->host.key(fk(2), 50).ch('x', 50);
  EXPECT_EQ(e->run().kind, Outcome::ended);
  EXPECT_EQ(s.read_file("NEXTJOB.BAT"), "ECHO OFF\r\nTHE JOB\r\n\x1a");

  // F1, the search's own key, at a pause does nothing: the search goes on
  // to its end message.
  e = std::make_unique<Engine>(s);
  e->host.set_grace_ticks(kGrace);
  e->host.ch(' ').key(fk(1), 5).text("smith\r");
  e->host.key(fk(1), 50).ch('x', 50);
  EXPECT_EQ(e->run().kind, Outcome::script_end);
  EXPECT_EQ(row(cursor_row() - 1).substr(0, 20), "All occurences found");

  // F3 (a submenu) while the search text is typed: acts once Enter has
  // ended the entry, with the directory file still open.
  e = std::make_unique<Engine>(s);
  e->host.set_grace_ticks(kGrace);
  e->host.ch(' ').key(fk(1), 5).text("smi");
  e->host.key(fk(3), 50).ch('t', 50).text("h\r");
  EXPECT_EQ(e->run().kind, Outcome::script_end);
  EXPECT_EQ(e->shell.menu_name, "UTIL");
  EXPECT_EQ(e->text_at(14, 11, 10), "Disk Check");
  EXPECT_TRUE(e->con.files().is_open(2));
}

TEST_F(SearchTest, RecordsFromTheTextTool) {
  // menushell-dirfile turns "|"-separated lines into the records the
  // search reads; an empty line gives the empty record that ends it.
  s.write_file("PHONES.txt",
               "000001|SMITH, JOHN|SALES|NOTE|+1 555 0101|12|EXT 101|js@demo|HALL\n"
               "000002|SMITH, ANNA\n"
               "\n"
               "000004|SMITH, LOST\n");
  const std::string cmd = std::string("cd '") + s.dir() +
                          "' && '" MENUSHELL_DIRFILE_BINARY "' -o PHONES.DIR PHONES.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string dir = s.read_file("PHONES.DIR");
  ASSERT_EQ(dir.size(), 4 * kRecordLength);
  EXPECT_EQ(dir.substr(0, kRecordLength),
            record({"000001", "SMITH, JOHN", "SALES", "NOTE", "+1 555 0101", "12", "EXT 101",
                    "js@demo", "HALL"}));
  EXPECT_EQ(dir.substr(2 * kRecordLength, kRecordLength), kEmptyRecord);
  EXPECT_EQ(search("smith\r").kind, Outcome::script_end);
  EXPECT_EQ(ids_shown(), (std::vector<std::string>{"000001", "000002"}));
}

TEST_F(SearchTest, BadFileNameEndsWithTheErrorReport) {
  s.write_lines("MAIN.MNU", {"A,Item,CMD", "1S,Bad,../ETC"});
  const Outcome out = search("x\r");
  EXPECT_EQ(out.kind, Outcome::failed);
  EXPECT_EQ(out.error, Error::bad_file_number);
}

}  // namespace
}  // namespace ms::test
