// marlith's statistics of the deviates: the divisor n / K when the table is
// not a whole number of groups, deviates past the kept rows left unread, the
// spread about the mean rounded to binary32, and the empty table.
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include <quorvel-suite/exptransform/noise_statistics.h>

namespace exptransform = quorvel_suite::exptransform;

namespace {

using exptransform::statistics_of;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(NoiseStatistics, MeanAndSpreadOfWholeGroups) {
  // 40 rows in groups of 10: the divisor is m = 4.
  const auto st = statistics_of({1.0, 2.0, 3.0, 4.0}, 4, 40, 10);
  EXPECT_EQ(st.av, 2.5f);
  EXPECT_EQ(st.sd, static_cast<float>(std::sqrt(1.25)));
}

TEST(NoiseStatistics, RowsAfterTheLastGroupCountInTheDivisorOnly) {
  // 49 rows, 4 groups of 10: the sums run over the 4 kept deviates (the rest of
  // the work array is never read), the divisor is 4.9.
  const std::vector<double> nrn = {1.0, 2.0, 3.0, 4.0, nan, nan};
  const auto st = statistics_of(nrn, 4, 49, 10);
  EXPECT_EQ(st.av, static_cast<float>(10.0 * (10.0 / 49.0)));
  EXPECT_FALSE(std::isnan(st.sd));
  EXPECT_LT(st.av, 2.5f);
  // Groups of 1: every row is kept and the divisor is the row count.
  const auto one = statistics_of({-2.0, 2.0}, 2, 2, 1);
  EXPECT_EQ(one.av, 0.0f);
  EXPECT_EQ(one.sd, 2.0f);
}

TEST(NoiseStatistics, SpreadIsMeasuredFromTheMeanInBinary32) {
  // The mean 0.1 is not a binary32 value: the deviations are taken from
  // 0.1f, so a single deviate of 0.1 has a spread of |0.1 - 0.1f|, not 0.
  const auto st = statistics_of({0.1}, 1, 1, 1);
  EXPECT_EQ(st.av, 0.1f);
  EXPECT_EQ(st.sd, static_cast<float>(std::fabs(0.1 - static_cast<double>(0.1f))));
  EXPECT_GT(st.sd, 0.0f);
}

TEST(NoiseStatistics, AnEmptyTableGivesNaN) {
  const auto st = statistics_of({}, 0, 0, 10);
  EXPECT_TRUE(std::isnan(st.av));
  EXPECT_TRUE(std::isnan(st.sd));
  // Rows but no full group: 0 / (n / K) is 0.
  const auto short_table = statistics_of({nan}, 0, 7, 10);
  EXPECT_EQ(short_table.av, 0.0f);
  EXPECT_EQ(short_table.sd, 0.0f);
}

}  // namespace
