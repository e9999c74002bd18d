/*
 * Checks RecordLine in both directions. One test builds a line with add, compares its text with
 * the expected form and reads the values back through parse and field_value. The other hands parse
 * malformed lines, which must give no result, and then an empty line, which must be accepted.
 */
#include "model/record_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ms {
namespace {

TEST(RecordLine, ValuesAreBareOrQuotedAndEveryLineIsPrintableAscii) {
  struct Case {
    std::string value;
    const char* written;
  };
  // The nul case passes its length, 8, because a string built from the bare literal would end at
  // the zero byte.
  const std::vector<Case> cases = {
      {"MAIN.MNU", "MAIN.MNU"},
      {"", "\"\""},
      {"Word Processing", "\"Word Processing\""},
      {"a=b", "\"a=b\""},
      {"say \"hi\" \\ there", "\"say \\\"hi\\\" \\\\ there\""},
      {std::string("x\ny\r\x1b]52;c;\x07", 12), "\"x\\x0ay\\x0d\\x1b]52;c;\\x07\""},
      {"\xb3\xc4\x7f\x80\xff", "\"\\xb3\\xc4\\x7f\\x80\\xff\""},
      {std::string("nul\0byte", 8), "\"nul\\x00byte\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    RecordLine line;
    line.add("event", "job").add("label", c.value);
    const std::string want = std::string("event=job label=") + c.written;
    EXPECT_EQ(line.text(), want);
    for (unsigned char b : line.text()) EXPECT_TRUE(b >= 0x20 && b <= 0x7E);
    auto fields = RecordLine::parse(line.text());
    // Ends the test here if parse gave nothing, since the optional is dereferenced below.
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ(field_value(*fields, "event"), "job");
    EXPECT_EQ(field_value(*fields, "label"), c.value);
  }
}

TEST(RecordLine, MalformedLinesAreRefused) {
  // A bare key= is refused because an empty value has to be written as two quotes.
  const std::vector<std::string> bad = {
      "novalue",        "=x",
      "key=",           "key=\"open",
      "key=\"bad\\q\"", "key=\"\\x4\"",
      "key=\"\\xZZ\"",  "a=1  b=2",
      "a=1b=2\"",       "Key=1",
      "a=\"x\"b=2",     "a=x\"y",
      "a=\"\tx\"",      std::string("a=\x80"),
      "a=1 ",
  };
  for (const std::string& line : bad) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(RecordLine::parse(line).has_value());
  }
  EXPECT_TRUE(RecordLine::parse("").has_value());
}

}  // namespace
}  // namespace ms
