// locate and polint: brackets in ascending, descending and single-entry
// tables, worked values, the stop and the failure, and the written-out pair
// against the general scheme bit for bit.
#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quorvel-suite/dispersion/diagnostics.h>
#include <quorvel-suite/dispersion/table_routines.h>

namespace dispersion = quorvel_suite::dispersion;

namespace {

using dispersion::diagnostics;
using dispersion::event_kind;
using dispersion::locate;
using dispersion::polint;
using dispersion::polint_pair;

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

std::int32_t located(const std::vector<double>& table, double x) {
  std::int32_t j = -1;
  locate(table.data(), static_cast<std::int32_t>(table.size()), x, j);
  return j;
}

// The one event of a diagnostics that was cut short by a polint stop.
void expect_stopped(const diagnostics& d) {
  EXPECT_TRUE(d.cut);
  ASSERT_EQ(d.events.size(), 1u);
  EXPECT_EQ(d.events[0].kind, event_kind::polint_stop);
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
      {repeated, 0.5, 0},
      {repeated, 1.0, 0},
      {repeated, 1.5, 1},
      {repeated, 2.0, 1},
      {repeated, 2.5, 3},
      {repeated, 3.0, 3},
      {repeated, 3.5, 4},
      {descending, 3.5, 0},
      {descending, 3.0, 1},
      {descending, 2.5, 1},
      {descending, 2.0, 2},
      {descending, 1.0, 3},
      {descending, 0.5, 3},
      // A single entry counts as descending.
      {single, 0.5, 1},
      {single, 1.0, 1},
      {single, 1.5, 0},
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
    diagnostics d;
    polint(c.xa.data(), c.ya.data(), static_cast<std::int32_t>(c.xa.size()), c.t, v, e, d);
    EXPECT_TRUE(d.events.empty());
    EXPECT_EQ(v, c.v) << "t = " << c.t;
    EXPECT_EQ(e, c.e) << "t = " << c.t;
  }
}

TEST(Polint, OnePointReturnsItsOrdinateAndLeavesTheEstimate) {
  const double xa[] = {2.0};
  const double ya[] = {-3.5};
  double v = 0.0;
  double e = 42.0;
  diagnostics d;
  polint(xa, ya, 1, 7.0, v, e, d);
  EXPECT_TRUE(d.events.empty());
  EXPECT_EQ(v, -3.5);
  EXPECT_EQ(e, 42.0);
}

TEST(Polint, EqualAbscissaeRecordTheStop) {
  const double xa[] = {1.0, 1.0};
  const double ya[] = {0.0, 1.0};
  double v = 0.0;
  double e = 0.0;
  diagnostics general;
  polint(xa, ya, 2, 0.5, v, e, general);
  expect_stopped(general);
  diagnostics pair;
  polint_pair(xa, ya, 0.5, v, e, pair);
  expect_stopped(pair);
  // A second stop in the same computation records nothing more.
  polint_pair(xa, ya, 0.5, v, e, pair);
  expect_stopped(pair);
}

TEST(Polint, PointCountsOutsideOneToTenRecordAFailure) {
  const std::vector<double> xa(11, 0.0);
  for (const std::int32_t n : {11, 0}) {
    double v = 0.0;
    double e = 0.0;
    diagnostics d;
    polint(xa.data(), xa.data(), n, 0.5, v, e, d);
    EXPECT_TRUE(d.cut);
    ASSERT_EQ(d.events.size(), 1u);
    EXPECT_EQ(d.events[0].kind, event_kind::polint_failure);
    EXPECT_NE(d.events[0].message.find("polint"), std::string::npos) << d.events[0].message;
    EXPECT_NE(d.events[0].message.find(std::to_string(n)), std::string::npos) << d.events[0].message;
  }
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
      {0.0, 1.0, 0.0, 1.0, 0.5},  {0.0, 1.0, 0.0, 1.0, -0.0},  {-0.0, 1.0, 1.0, 0.0, 0.0}, {1.0, 3.0, 2.0, -2.0, 2.0},
      {1.0, 3.0, 2.0, -2.0, 7.5}, {1.0, 3.0, 2.0, -2.0, -4.0}, {0.1, 0.2, 0.3, 0.4, 0.2},  {0.1, 0.2, 0.3, 0.4, 0.1}};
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
    diagnostics d1, d2;
    polint(xa, ya, 2, c[4], v1, e1, d1);
    polint_pair(xa, ya, c[4], v2, e2, d2);
    ASSERT_FALSE(d1.cut || d2.cut);
    ASSERT_EQ(bits(v1), bits(v2)) << c[0] << " " << c[1] << " " << c[2] << " " << c[3] << " " << c[4];
    ASSERT_EQ(bits(e1), bits(e2)) << c[0] << " " << c[1] << " " << c[2] << " " << c[3] << " " << c[4];
  }
}

}  // namespace
