// locate, polint (general and the written-out pair) and the integrand principal.
#include <sys/wait.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "dispersion/principal.h"

namespace {

using dispersion::locate;
using dispersion::polint;
using dispersion::polint_pair;
using dispersion::principal;
using dispersion::useless;

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

std::int32_t located(const std::vector<double>& table, double x) {
  std::int32_t j = -1;
  locate(table.data(), static_cast<std::int32_t>(table.size()), x, j);
  return j;
}

void set_table(const std::vector<double>& ws, const std::vector<double>& impir, double w) {
  useless.anz = static_cast<std::int32_t>(ws.size());
  useless.ws = ws;
  useless.impir = impir;
  useless.w = w;
}

TEST(Locate, BracketsInAscendingDescendingAndSingleEntryTables) {
  struct locate_case {
    std::vector<double> table;
    double x;
    std::int32_t j;
  };
  const std::vector<double> repeated = {1.0, 2.0, 2.0, 3.0};
  const std::vector<double> descending = {3.0, 2.0, 1.0};
  const std::vector<double> single = {1.0};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const locate_case cases[] = {
      // The pair of equal entries (rows 2 and 3) is never returned as a bracket.
      {repeated, 0.5, 0}, {repeated, 1.0, 0}, {repeated, 1.5, 1}, {repeated, 2.0, 1},
      {repeated, 2.5, 3}, {repeated, 3.0, 3}, {repeated, 3.5, 4},
      {descending, 3.5, 0}, {descending, 3.0, 1}, {descending, 2.5, 1}, {descending, 2.0, 2},
      {descending, 1.0, 3}, {descending, 0.5, 3},
      // A single entry counts as descending.
      {single, 0.5, 1}, {single, 1.0, 1}, {single, 1.5, 0},
      // Every comparison with NaN is false: an ascending table sends it to 0.
      {repeated, nan, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(located(c.table, c.x), c.j) << "x = " << c.x << ", n = " << c.table.size();
}

TEST(Polint, WorkedValues) {
  struct polint_case {
    std::vector<double> xa, ya;
    double t, v, e;
  };
  const polint_case cases[] = {
      {{0.0, 1.0, 2.0}, {0.0, 1.0, 4.0}, 1.5, 2.25, 0.75},
      {{0.0, 1.0, 2.0, 3.0}, {1.0, 2.0, 9.0, 28.0}, 2.5, 16.625, 1.875},
      // Midway between X(1) and X(2) the scheme starts from X(1): the
      // correction is P(1) = +1 (from X(2) it would be Q(1) = -1).
      {{0.0, 2.0}, {0.0, 2.0}, 1.0, 1.0, 1.0},
      // At a tabulated abscissa the correction added to its ordinate is zero.
      {{0.5, 1.25}, {0.3, -0.7}, 1.25, -0.7, 0.0},
  };
  for (const auto& c : cases) {
    double v = 0.0;
    double e = 0.0;
    polint(c.xa.data(), c.ya.data(), static_cast<std::int32_t>(c.xa.size()), c.t, v, e);
    EXPECT_EQ(v, c.v) << "t = " << c.t;
    EXPECT_EQ(e, c.e) << "t = " << c.t;
  }
}

TEST(Polint, OnePointReturnsItsOrdinateAndLeavesTheEstimate) {
  const double xa[] = {2.0};
  const double ya[] = {-3.5};
  double v = 0.0;
  double e = 42.0;
  polint(xa, ya, 1, 7.0, v, e);
  EXPECT_EQ(v, -3.5);
  EXPECT_EQ(e, 42.0);
}

TEST(PolintDeathTest, EqualAbscissaeStopTheRun) {
  const double xa[] = {1.0, 1.0};
  const double ya[] = {0.0, 1.0};
  double v = 0.0;
  double e = 0.0;
  EXPECT_EXIT(polint(xa, ya, 2, 0.5, v, e), testing::ExitedWithCode(0), "^STOP failure in polint\n$");
  EXPECT_EXIT(polint_pair(xa, ya, 0.5, v, e), testing::ExitedWithCode(0), "^STOP failure in polint\n$");
}

bool failed(int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; }

TEST(PolintDeathTest, MoreThanTenPointsEndTheRunAsAFailure) {
  const std::vector<double> xa(11, 0.0);
  double v = 0.0;
  double e = 0.0;
  EXPECT_EXIT(polint(xa.data(), xa.data(), 11, 0.5, v, e), failed,
              "polint");
  EXPECT_EXIT(polint(xa.data(), xa.data(), 0, 0.5, v, e), failed,
              "polint");
}

TEST(Polint, WrittenOutPairMatchesTheSchemeBitForBit) {
  // A fixed pseudo-random set of pairs and points: inside, outside, on the
  // abscissae, at equal distances, with signed zeros.
  std::uint64_t state = 0x9e3779b97f4a7c15u;
  auto next = [&state] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<double>(state >> 11) * 0x1p-53;
  };
  std::vector<std::vector<double>> cases = {
      {0.0, 1.0, 0.0, 1.0, 0.5}, {0.0, 1.0, 0.0, 1.0, -0.0}, {-0.0, 1.0, 1.0, 0.0, 0.0},
      {1.0, 3.0, 2.0, -2.0, 2.0}, {1.0, 3.0, 2.0, -2.0, 7.5}, {1.0, 3.0, 2.0, -2.0, -4.0},
      {0.1, 0.2, 0.3, 0.4, 0.2}, {0.1, 0.2, 0.3, 0.4, 0.1}};
  for (int i = 0; i < 20000; ++i) {
    const double x1 = 10.0 * next() - 2.0;
    const double x2 = x1 + (i % 7 == 0 ? 1e-12 : next());
    const double t = i % 5 == 0 ? (i % 2 ? x1 : x2) : 14.0 * next() - 3.0;
    cases.push_back({x1, x2, 4.0 * next() - 2.0, 4.0 * next() - 2.0, t});
  }
  for (const auto& c : cases) {
    const double xa[] = {c[0], c[1]};
    const double ya[] = {c[2], c[3]};
    double v1 = 0.0, e1 = 0.0, v2 = 0.0, e2 = 0.0;
    polint(xa, ya, 2, c[4], v1, e1);
    polint_pair(xa, ya, c[4], v2, e2);
    ASSERT_EQ(bits(v1), bits(v2)) << c[0] << " " << c[1] << " " << c[2] << " " << c[3] << " " << c[4];
    ASSERT_EQ(bits(e1), bits(e2)) << c[0] << " " << c[1] << " " << c[2] << " " << c[3] << " " << c[4];
  }
}

TEST(Principal, WorkedValues) {
  set_table({0.0, 1.0, 2.0}, {0.0, 1.0, 0.0}, 3.0);
  struct principal_case {
    double x, value, after;
  };
  const principal_case cases[] = {
      {0.5, 0.2, 0.5},                   // j = 1, k = 1, v = 0.5
      {-0.5, -0.14285714285714285, 0.5}, // -0.5 / 3.5
      {2.5, -1.0, 2.5},                  // j = 3, k = 2, extrapolated v = -0.5
      {-0.0, -0.0, 0.0},
  };
  for (const auto& c : cases) {
    double x = c.x;
    EXPECT_EQ(bits(principal(x)), bits(c.value)) << "x = " << c.x;
    EXPECT_EQ(bits(x), bits(c.after)) << "x = " << c.x;  // overwritten with |x|
  }
}

TEST(Principal, TabulatedFrequencySignedZeroAndTheFirstPair) {
  set_table({0.5, 1.0, 1.75, 2.5}, {2.0, 1.0, -0.3, 0.9}, 1.3);
  // At a tabulated frequency the value is impir / (w - x) exactly.
  for (int i = 0; i < 4; ++i) {
    double x = useless.ws[i];
    EXPECT_EQ(principal(x), useless.impir[i] / (1.3 - useless.ws[i])) << "row " << i + 1;
  }
  // Below ws(1) the line through rows 1 and 2 gives g(0) = 3.
  double plus = 0.0;
  double minus = -0.0;
  EXPECT_EQ(principal(plus), 3.0 / 1.3);
  EXPECT_EQ(principal(minus), -3.0 / 1.3);
  EXPECT_EQ(bits(minus), bits(0.0));
}

TEST(Principal, EqualFrequenciesInsideTheTableNeverStop) {
  // Rows 2 and 3 share a frequency; every |x| is bracketed by two different
  // frequencies, so no lookup reaches the stop of polint.
  set_table({0.0, 1.0, 1.0, 2.0}, {0.0, 1.0, 3.0, 0.0}, 5.0);
  for (int i = 0; i <= 200; ++i) {
    double x = i * 0.01;
    const double r = principal(x);
    EXPECT_TRUE(std::isfinite(r)) << i;
  }
  double one = 1.0;
  EXPECT_EQ(principal(one), 1.0 / 4.0);  // row 2: the bracket (0, 1]
}

TEST(PrincipalDeathTest, EqualFirstFrequenciesStopBelowThem) {
  set_table({0.5, 0.5, 1.0}, {1.0, 2.0, 0.0}, 3.0);
  double x = 0.25;
  EXPECT_EXIT(principal(x), testing::ExitedWithCode(0), "^STOP failure in polint\n$");
}

}  // namespace
