/*
 * Checks how a typed file name becomes a short name of at most eight characters plus three, and
 * which host file that name then stands for. The parser is tried alone on accepted and rejected
 * texts. After that, Files is run on a temporary directory, where its lookup and its opens must
 * agree on the same mapping: an existing file is found in whatever case it is spelled, a new one
 * is created in upper case, and no name leads out of the directory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dosfs/files.hpp"
#include "file_fixture.hpp"

namespace ms {
namespace {

TEST(ShortName, TakesElevenPositionsAndIgnoresTheRest) {
  struct Case {
    const char* text;
    const char* name;
    const char* extension;
    const char* upper;
  };
  // A drive prefix is dropped, and without a dot the characters after the eighth run on into the
  // extension. Once three extension characters are taken the rest is not looked at, which is why
  // SALES.MNU.MNU passes while A.B.C, whose second dot falls within those three, is rejected
  // below.
  const std::vector<Case> cases = {
      {"MAIN.MNU", "MAIN", "MNU", "MAIN.MNU"},
      {"c:main.mnu", "main", "mnu", "MAIN.MNU"},
      {"A:NEXTJOB.BAT", "NEXTJOB", "BAT", "NEXTJOB.BAT"},
      {"SALES.MNU.MNU", "SALES", "MNU", "SALES.MNU"},
      {"ABCDEFGHIJK", "ABCDEFGH", "IJK", "ABCDEFGH.IJK"},
      {"ABCDEFGHIJKLMNOP", "ABCDEFGH", "IJK", "ABCDEFGH.IJK"},
      {"ABCDEFGH.IJKL", "ABCDEFGH", "IJK", "ABCDEFGH.IJK"},
      {"ROLVEK", "ROLVEK", "", "ROLVEK"},
      {"NAME.", "NAME", "", "NAME"},
      {"My Job.bat", "My Job", "bat", "MY JOB.BAT"},
      {"ABC .TX ", "ABC", "TX", "ABC.TX"},
      {"\x84sel.MNU", "\x84sel", "MNU", "\x84SEL.MNU"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<ShortName> n = parse_short_name(c.text);
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(n->name, c.name);
    EXPECT_EQ(n->extension, c.extension);
    EXPECT_EQ(n->upper(), c.upper);
  }
}

TEST(ShortName, RejectsNamesThatAreNoShortNames) {
  // The text with a NUL inside is built with its length, as a plain literal would end at "N",
  // which is a valid name.
  const std::vector<std::string> bad = {
      "",
      "C:",
      ".MNU",
      "C:.MNU",
      "..",
      "../ETC",
      "A..B",
      "A.B.C",
      "ABCDEFGHI.JK",
      "Phone List.dat",
      "A/B",
      "A\\B",
      "C:\\X",
      "/etc/passwd",
      "TAB\tNAME",
      "NL\n",
      std::string("N\0X", 3),
      "\x1f",
      "   ",
      "   .TXT",
  };
  for (const std::string& text : bad) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_FALSE(parse_short_name(text).has_value());
  }
}

class NameMapping : public test::TempDir {};

TEST_F(NameMapping, ExactUpperCaseNameFirstThenAnyCase) {
  Files files(dir_);
  const ShortName main_menu = *parse_short_name("main.mnu");
  EXPECT_EQ(files.find(main_menu), std::nullopt);
  write("Main.Mnu", "x");
  EXPECT_EQ(files.find(main_menu), path("Main.Mnu"));
  // Needs a host file system that tells case apart; otherwise this would overwrite Main.Mnu.
  write("main.MNU", "y");
  // Among case variants the choice does not depend on the directory order.
  EXPECT_EQ(files.find(main_menu), path("Main.Mnu"));
  write("MAIN.MNU", "z");
  EXPECT_EQ(files.find(main_menu), path("MAIN.MNU"));
  // A name that differs in more than case is another file.
  write("MAIN.MNUX", "");
  // MAIN.MN is only a prefix of the names present, and a prefix is no match.
  EXPECT_EQ(files.find(*parse_short_name("MAIN.MN")), std::nullopt);
}

TEST_F(NameMapping, OpensExistingFilesByAnySpellingAndCreatesUpperCaseNames) {
  write("menu.hlp", "help\r\n");
  write("nextjob.bat", "OLD\r\n");
  Files files(dir_);
  ASSERT_EQ(files.open_input(1, "C:MENU.HLP"), Error::none);
  Text t;
  ASSERT_EQ(files.read_line(1, t), Error::none);
  EXPECT_EQ(t, "help");
  // An existing job file is reused under its own spelling.
  ASSERT_EQ(files.open_output(2, "NEXTJOB.BAT"), Error::none);
  ASSERT_EQ(files.close_file(2), Error::none);
  // Opening for output emptied the file, and closing it wrote the end mark 0x1A though no text was
  // written.
  EXPECT_EQ(read("nextjob.bat"), "\x1a");
  EXPECT_FALSE(exists("NEXTJOB.BAT"));
  // New files get the upper-cased short name.
  ASSERT_EQ(files.open_output(2, "a:new job.bat"), Error::none);
  ASSERT_EQ(files.close_file(2), Error::none);
  EXPECT_EQ(read("NEW JOB.BAT"), "\x1a");
  // The extension is full after DAT, so "A.OLD" is ignored.
  ASSERT_EQ(files.open_random(2, "SALES.DATA.OLD", 176), Error::none);
  EXPECT_TRUE(exists("SALES.DAT"));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir_))
    names.push_back(e.path().filename().string());
  // Directory order is unspecified. Sorted by bytes, upper case comes before lower case.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"NEW JOB.BAT", "SALES.DAT", "menu.hlp", "nextjob.bat"}));
}

TEST_F(NameMapping, NoNameReachesOutsideTheDirectory) {
  std::filesystem::create_directory(path("SUB"));
  write("SUB/INNER.TXT", "x");
  // Files works in the subfolder, so a name that climbed out would create OUTER.TXT in dir_, where
  // the last check looks for it.
  Files files(dir_ + "/SUB");
  for (const char* name : {"../OUTER.TXT", "..\\OUTER.TXT", "C:/tmp/X", "..", "."}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(files.open_output(1, name), Error::bad_file_number);
    EXPECT_EQ(files.open_input(1, name), Error::bad_file_number);
    EXPECT_EQ(files.open_random(1, name, 10), Error::bad_file_number);
  }
  EXPECT_EQ(files.open_input(1, "INNER.TXT"), Error::none);
  EXPECT_FALSE(exists("OUTER.TXT"));
}

}  // namespace
}  // namespace ms
