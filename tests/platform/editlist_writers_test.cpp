// The edit-list writers' shared pieces: frame-exact timecodes (drop frame counted as a
// timecode track counts it), the hour a timeline starts at, one-line text, CSV fields.

#include <gtest/gtest.h>

#include "platform/editlist/CSVWriter.h"
#include "platform/editlist/EditList.h"

namespace {

TEST(EditListTimecode, FramesBecomeTimecodeLabels) {
  struct Case {
    std::int64_t frame;
    Rational rate;
    bool dropFrame;
    const char* text;
  };
  const Case cases[] = {
      {0, {25, 1}, false, "00:00:00:00"},
      {90000, {25, 1}, false, "01:00:00:00"},
      {90024, {25, 1}, true, "01:00:00:24"},  // drop frame exists only at 29.97 and 59.94
      {108000, {30000, 1001}, false, "01:00:00:00"},
      {1799, {30000, 1001}, true, "00:00:59;29"},
      {1800, {30000, 1001}, true, "00:01:00;02"},  // labels ;00 and ;01 skipped
      {17981, {30000, 1001}, true, "00:09:59;29"},
      {17982, {30000, 1001}, true, "00:10:00;00"},  // not at each tenth minute
      {107892, {30000, 1001}, true, "01:00:00;00"},
      {3600, {60000, 1001}, true, "00:01:00;04"},
      {215784, {60000, 1001}, true, "01:00:00;00"},
      {86399 * 24 + 23, {24000, 1001}, false, "23:59:59:23"},
      {86400 * 24, {24, 1}, false, "00:00:00:00"},  // hours wrap at 24
      {-5, {25, 1}, false, "00:00:00:00"},
      {119, {120, 1}, false, "00:00:00:119"},
      {7, {0, 1}, false, "00:00:07:00"},  // no usable rate: one frame a second
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EditList::timecode(c.frame, c.rate, c.dropFrame), c.text)
        << c.frame << " at " << c.rate.num << "/" << c.rate.den;
  }
  EXPECT_EQ(EditList::oneHourFrame({30000, 1001}, true), 107892);
  EXPECT_EQ(EditList::oneHourFrame({30000, 1001}, false), 108000);
  EXPECT_EQ(EditList::oneHourFrame({60000, 1001}, true), 215784);
  EXPECT_EQ(EditList::oneHourFrame({25, 1}, true), 90000);
}

TEST(EditListText, OneLineAndCsvFields) {
  EXPECT_EQ(EditList::oneLine("a\nb\rc\td"), "a b c d");
  EXPECT_EQ(EditList::oneLine("caf\xC3\xA9 \xFF!"), "caf\xC3\xA9 \xEF\xBF\xBD!");
  const std::pair<const char*, const char*> fields[] = {
      {"plain.mov", "plain.mov"},
      {"a,b.mov", "\"a,b.mov\""},
      {"say \"hi\".mov", "\"say \"\"hi\"\".mov\""},
      {"two\nlines", "\"two\nlines\""},
      {" padded ", "\" padded \""},
      {"bell\x07.mov", "bell.mov"},
      {"", ""},
  };
  for (const auto& [text, field] : fields) EXPECT_EQ(CSVWriter::field(text), field) << text;
}

}  // namespace
