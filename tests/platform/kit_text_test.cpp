// Text helpers: numbers, timecodes, fixed decimals, the build text, and the time-left text.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <locale>
#include <ostream>
#include <regex>

#include "platform/kit/LocalETA.h"
#include "platform/kit/Text.h"

namespace {

TEST(NumTextTest, ShortestTextWithAPointAfterWholeNumbers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<double, std::string>> doubles = {
      {0.04, "0.04"},  {2.0, "2.0"},        {100.0, "100.0"},
      {-3.0, "-3.0"},  {-0.0, "-0.0"},      {1.0 / 3.0, "0.3333333333333333"},
      {1e21, "1e+21"}, {1.5e-7, "1.5e-07"}, {nan, "nan"},
      {inf, "inf"},    {-inf, "-inf"}};
  for (const auto& [v, text] : doubles) EXPECT_EQ(numText(v), text);
  EXPECT_EQ(numText(0.1f), "0.1");  // the float's own shortest text, not 0.10000000149...
  EXPECT_EQ(numText(25.0f), "25.0");
  EXPECT_EQ(numText(12.625f), "12.625");
}

struct TimecodeCase {
  double seconds, timeBase;
  std::string expected;
};

void PrintTo(const TimecodeCase& c, std::ostream* os) {
  *os << c.seconds << " s at " << c.timeBase;
}

class TimecodeTest : public testing::TestWithParam<TimecodeCase> {};

TEST_P(TimecodeTest, FramesCountedAtTheNominalRate) {
  const auto& c = GetParam();
  EXPECT_EQ(tc_getHHMMSSFF(c.seconds, c.timeBase), c.expected)
      << c.seconds << " s at " << c.timeBase;
}

INSTANTIATE_TEST_SUITE_P(
    Times, TimecodeTest,
    testing::Values(TimecodeCase{0, 25, "00:00:00:00"}, TimecodeCase{3600, 25, "01:00:00:00"},
                    TimecodeCase{1.52, 25, "00:00:01:13"},
                    TimecodeCase{0.9999, 25, "00:00:01:00"},  // rounds to frame 25
                    TimecodeCase{3723.48, 25, "01:02:03:12"},
                    TimecodeCase{1001.0 / 30000.0 * 29, 30000.0 / 1001.0, "00:00:00:29"},
                    TimecodeCase{1001.0 / 30000.0 * 30, 30000.0 / 1001.0, "00:00:01:00"},
                    // an hour of 29.97 material is 107892 frames: 59:56 and 12 frames
                    TimecodeCase{3600, 30000.0 / 1001.0, "00:59:56:12"},
                    TimecodeCase{10.5, 23.976, "00:00:10:12"},
                    TimecodeCase{360000, 25, "04:00:00:00"},  // hours of a day: 100 h wraps
                    TimecodeCase{61.7, 0, "00:01:01:00"},  // no frame rate: frames 00
                    TimecodeCase{61.7, -5, "00:01:01:00"},
                    TimecodeCase{61.7, std::numeric_limits<double>::quiet_NaN(), "00:01:01:00"},
                    TimecodeCase{5, 0.3, "00:00:05:00"},
                    TimecodeCase{-2, 25, "00:00:00:00"},  // before the start
                    TimecodeCase{std::numeric_limits<double>::quiet_NaN(), 25, "00:00:00:00"}));

TEST(DecimalTextTest, FixedDecimalsAndPercentages) {
  EXPECT_EQ(strUt_doubleToString(3.14159, 2), "3.14");
  EXPECT_EQ(strUt_doubleToString(2.96, 1), "3.0");
  EXPECT_EQ(strUt_doubleToString(1234567.891, 1), "1234567.9");  // no grouping
  EXPECT_EQ(strUt_doubleToString(7, 0), "7");
  EXPECT_EQ(strUt_doubleToString(-0.04, 1), "0.0");  // no "-0.0"
  EXPECT_EQ(strUt_doubleToString(-1.25, 1), "-1.2");
  EXPECT_EQ(strUt_doubleToString(0.5, -3), "0");  // negative places read as 0
  EXPECT_EQ(strUt_getPercentageString(0.256, 1), "25.6%");
  EXPECT_EQ(strUt_getPercentageString(1.0, 0), "100%");
  EXPECT_EQ(strUt_getPercentageString(0.0, 0), "0%");
}

// A C++ locale whose decimal point is a comma, built in so the test never needs
// an installed locale.
struct CommaDecimal : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

TEST(DecimalTextTest, TheUsersLocaleChangesNoNumber) {
  const std::locale previous =
      std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
  const std::string cPrevious = std::setlocale(LC_ALL, nullptr);
  bool haveCLocale = false;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8"})
    if (std::setlocale(LC_ALL, name)) {
      haveCLocale = true;
      break;
    }
  EXPECT_EQ(numText(1234.5), "1234.5");
  EXPECT_EQ(numText(0.5f), "0.5");
  EXPECT_EQ(strUt_doubleToString(1234.5678, 2), "1234.57");
  EXPECT_EQ(strUt_getPercentageString(0.256, 1), "25.6%");
  EXPECT_EQ(tc_getHHMMSSFF(3600.48, 25), "01:00:00:12");
  std::setlocale(LC_ALL, cPrevious.c_str());
  std::locale::global(previous);
  if (!haveCLocale) GTEST_SKIP() << "no comma-decimal C locale installed; C++ locale checked";
}

TEST(BuildTextTest, VersionAndBuildDate) {
  EXPECT_TRUE(
      std::regex_match(VersionUpdate::getBuildLongString(),
                       std::regex(R"(\d+\.\d+\.\d+ \(build [A-Z][a-z]{2} [ \d]\d \d{4}\))")))
      << VersionUpdate::getBuildLongString();
}

TEST(LocalETATest, ExtrapolatesFromTheTimeTakenSoFar) {
  const auto start = LocalETA::Clock::now();
  const LocalETA eta(start);
  const auto after = [&](double s) {
    return start +
           std::chrono::duration_cast<LocalETA::Clock::duration>(std::chrono::duration<double>(s));
  };
  EXPECT_DOUBLE_EQ(eta.elapsedSeconds(after(10)), 10.0);
  EXPECT_DOUBLE_EQ(eta.secondsLeft(0.25, after(10)).value(), 30.0);
  EXPECT_EQ(eta.secondsLeft(0, after(10)), std::nullopt);  // nothing to go by
  EXPECT_EQ(eta.secondsLeft(0.5, start), std::nullopt);
  EXPECT_EQ(eta.secondsLeft(std::nan(""), after(10)), std::nullopt);
  EXPECT_DOUBLE_EQ(eta.secondsLeft(1.0, after(10)).value(), 0.0);

  const std::vector<std::pair<double, std::string>> texts = {
      {12, "12s left"}, {59.4, "59s left"}, {185, "3m 05s left"}, {3720, "1h 02m left"}};
  for (const auto& [left, text] : texts)  // at half way, time left equals time taken
    EXPECT_EQ(eta.text(0.5, after(left)), text);
  EXPECT_EQ(eta.text(0, after(5)), "");
}

}  // namespace

// Drop-frame labels skip 00 and 01 (00 to 03 at 59.94) at every minute but each tenth, so
// that an hour of 29.97 material reads 01:00:00;00; other rates keep the plain count.
TEST(TextTimecode, DropFrameCountsAsTheTimecodeTrack) {
  struct Case {
    std::int64_t frame;
    double rate;
    bool drop;
    const char* expected;
  };
  const double ntsc30 = 30000.0 / 1001.0, ntsc60 = 60000.0 / 1001.0;
  const Case cases[] = {
      {0, ntsc30, true, "00:00:00;00"},
      {1799, ntsc30, true, "00:00:59;29"},
      {1800, ntsc30, true, "00:01:00;02"},
      {17982, ntsc30, true, "00:10:00;00"},
      {17983, ntsc30, true, "00:10:00;01"},
      {107892, ntsc30, true, "01:00:00;00"},
      {3599, ntsc60, true, "00:00:59;59"},
      {3600, ntsc60, true, "00:01:00;04"},
      {107892, ntsc30, false, "00:59:56:12"},  // the non-drop count of the same frame
      {25, 25.0, true, "00:00:01:00"},           // no drop frame at 25
  };
  for (const Case& c : cases) {
    const double seconds = double(c.frame) / c.rate;
    EXPECT_EQ(tc_getHHMMSSFF(seconds, c.rate, c.drop), c.expected) << c.frame << " at " << c.rate;
  }
}
