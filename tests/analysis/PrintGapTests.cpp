// The detailed runs let a frame's print go once they have passed it; the distances of
// frames two to four apart, which the cut list's flash test reads, stay exact, also where
// the multithread run's segments meet.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "FixtureCatalog.h"
#include "analysis/QXMovieAnalysis.h"
#include "platform/vision/QXVision.h"

namespace {

TEST(PrintGaps, TheRunsKeepTheGapDistancesAndLetThePrintsGo) {
  const auto path = fixturePath("h264_long.mp4");  // 400 frames: two segments meet at 200
  // Reference prints, made by a reader that decodes as the runs do.
  QXMovieAnalysis reference(path, std::nullopt);
  const auto printOf = [&](std::int64_t f) { return reference.fpoAnalysis.getFPOFor(reference.getTimeForFrame(f)); };

  for (int workers : {1, 2}) {
    SCOPED_TRACE(workers);
    QXMovieAnalysis a(path, std::nullopt);
    if (workers == 1)
      a.calcDifferencesFlat();
    else
      a.calcDifferencesFlatMultithread(workers);
    EXPECT_EQ(a.fpoAnalysis.precalcFPO->size(), 0u) << "no print is left after the run";
    for (std::int64_t b : {2, 3, 4, 41, 120, 196, 199, 200, 201, 202, 203, 204, 399}) {
      for (std::int64_t gap = 2; gap <= 4; ++gap) {
        const std::int64_t first = b - gap;
        if (first < 0) continue;
        const std::optional<FeaturePrint> pa = printOf(first), pb = printOf(b);
        ASSERT_TRUE(pa && pb);
        const std::optional<float> kept = a.printDistance(first, b);
        ASSERT_TRUE(kept) << first << "-" << b;
        EXPECT_EQ(*kept, *QXVision::getDifferenceBetweenTwoFPO(*pa, *pb)) << first << "-" << b;
      }
    }
    EXPECT_FALSE(a.printDistance(10, 15)) << "wider gaps are not kept";
    EXPECT_FALSE(a.printDistance(398, 402)) << "past the end";
  }
}

}  // namespace
