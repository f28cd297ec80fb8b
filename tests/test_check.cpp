// The check report: which poles it lists, in which order, and its text; and
// what it finds when the quadrature meets the exact transform.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quorvel-suite/dispersion/check.h>
#include <quorvel-suite/dispersion/exact.h>
#include <quorvel-suite/dispersion/principal.h>
#include <quorvel-suite/dispersion/rcauch.h>

#include "support/oscillator_table.h"

namespace dispersion = quorvel_suite::dispersion;

namespace {

using dispersion::check_poles;
using dispersion::check_report;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

std::vector<std::size_t> listed(const std::vector<double>& q, const std::vector<double>& x, double factor = 0.001) {
  std::vector<double> w;
  for (std::size_t i = 0; i < q.size(); ++i) w.push_back(static_cast<double>(i));
  return check_poles(w, q, x, factor).worst;
}

TEST(Check, ListsThePolesOffByMoreThanTheFactorWorstFirst) {
  const std::vector<double> w = {-1.0, 0.0, 1.0, 2.0, 3.0, 4.0};
  const std::vector<double> x = {1.0, 2.0, 3.0, 4.0, 5.0, -0.5};
  const std::vector<double> q = {1.0, 2.5, 3.001, 3.0, 5.0, -0.25};
  const check_report r = check_poles(w, q, x);
  EXPECT_EQ(r.poles, 6u);
  ASSERT_EQ(r.worst, (std::vector<std::size_t>{3, 1, 5}));
  ASSERT_EQ(r.lines.size(), 3u);
  EXPECT_EQ(r.lines[0], "  2.0000000E+00  3.0000000E+00  4.0000000E+00 -1.0000000E+00");
  EXPECT_EQ(r.lines[1], "  0.0000000E+00  2.5000000E+00  2.0000000E+00  5.0000000E-01");
  EXPECT_EQ(r.lines[2], "  4.0000000E+00 -2.5000000E-01 -5.0000000E-01  2.5000000E-01");
  EXPECT_EQ(std::string(dispersion::check_heading).size(), r.lines[0].size());
  EXPECT_EQ(r.summary,
            "3 of 6 poles off the exact value by more than 0.001*(S+|exact|), S = 5.0000000E+00 the largest |exact|; "
            "largest difference 1.0000000E+00 at w = 2.0000000E+00");
  EXPECT_EQ(r.scale, 5.0);
}

TEST(Check, NothingListedWhenTheValuesAgree) {
  const std::vector<double> w = {-0.5, 0.0, 0.5};
  const std::vector<double> x = {0.25, -0.0, 1e300};
  const check_report r = check_poles(w, x, x);
  EXPECT_TRUE(r.worst.empty());
  EXPECT_TRUE(r.lines.empty());
  EXPECT_EQ(r.summary,
            "0 of 3 poles off the exact value by more than 0.001*(S+|exact|), S = 1.0000000+300 the largest |exact|");
  const check_report none = check_poles({}, {}, {});
  EXPECT_EQ(none.summary,
            "0 of 0 poles off the exact value by more than 0.001*(S+|exact|), S = 0.0000000E+00 the largest |exact|");
}

TEST(Check, BoundIsStrictAndScalesWithTheFactor) {
  // |q - x| = 0.5 against factor * (S + 1), S = 1: listed only above the bound.
  // 0.25 and 0.5 are exact in binary, so the comparison is exact too.
  EXPECT_TRUE(listed({1.5}, {1.0}, 0.25).empty());
  EXPECT_EQ(listed({1.5}, {1.0}, 0.125), (std::vector<std::size_t>{0}));
  const std::vector<double> w = {0.0};
  EXPECT_EQ(check_poles(w, std::vector<double>{1.5}, std::vector<double>{1.0}, 0.125).summary,
            "1 of 1 pole off the exact value by more than 0.125*(S+|exact|), S = 1.0000000E+00 the largest |exact|; "
            "largest difference 5.0000000E-01 at w = 0.0000000E+00");
}

TEST(Check, TiesKeepPoleOrderAndANaNOnOneSideComesFirst) {
  const std::vector<double> x = {0.0, 0.0, 0.0, 1.0, nan, nan, inf, 0.0};
  const std::vector<double> q = {1.0, 2.0, 1.0, nan, 0.0, nan, 5.0, -2.0};
  // Pole 3 (q NaN) and 4 (x NaN) first, in pole order; both NaN agree; an
  // infinite exact value (a pole on a jump) lists no finite q; then the two
  // off by 2 in pole order, then the two off by 1.
  EXPECT_EQ(listed(q, x), (std::vector<std::size_t>{3, 4, 1, 7, 0, 2}));
  std::vector<double> w(x.size(), 0.5);
  const check_report r = check_poles(w, q, x);
  EXPECT_EQ(r.lines[0], "  5.0000000E-01            NaN  1.0000000E+00            NaN");
  EXPECT_EQ(r.summary,
            "6 of 8 poles off the exact value by more than 0.001*(S+|exact|), S = 1.0000000E+00 the largest |exact|; "
            "largest difference NaN at w = 5.0000000E-01");
}

TEST(Check, TheVerdictDoesNotDependOnTheUnitOfTheValues) {
  // The same values in units 2^k apart list the same poles: the bound scales
  // with the largest |x|. Off by 0.05 at 1 and 0.0001 where x is small are
  // both judged against the scale 2, not against 1 + |x|.
  const std::vector<double> w = {0.0, 1.0, 2.0, 3.0};
  const std::vector<double> x = {2.0, -1.0, 1e-3, 0.0};
  const std::vector<double> q = {2.001, -1.05, 1.1e-3, 0.0021};
  for (const int k : {-40, -14, 0, 14, 40}) {
    SCOPED_TRACE(k);
    std::vector<double> qk, xk;
    for (std::size_t i = 0; i < x.size(); ++i) {
      qk.push_back(std::ldexp(q[i], k));
      xk.push_back(std::ldexp(x[i], k));
    }
    const check_report r = check_poles(w, qk, xk);
    EXPECT_EQ(r.worst, (std::vector<std::size_t>{1, 3}));
    EXPECT_EQ(r.scale, std::ldexp(2.0, k));
  }
  // An infinite exact value (a pole on a jump) sets no scale.
  EXPECT_EQ(dispersion::check_scale(std::vector<double>{-inf, 0.5, nan, -0.75}), 0.75);
}

TEST(Check, ComparesTheCommonLengthOfItsInputs) {
  const std::vector<double> w = {0.0, 1.0, 2.0};
  const std::vector<double> q = {5.0, 5.0};
  const std::vector<double> x = {0.0, 0.0, 0.0};
  const check_report r = check_poles(w, q, x);
  EXPECT_EQ(r.poles, 2u);
  EXPECT_EQ(r.worst, (std::vector<std::size_t>{0, 1}));
}

// The quadrature's and the exact values over poles first..last of the pole
// grid, on the table ws, impir.
struct compared {
  std::vector<double> w, q, x;
};
compared both_modes(const std::vector<double>& ws, const std::vector<double>& impir, int first, int last) {
  const auto anz = static_cast<std::int32_t>(ws.size());
  const dispersion::spectrum spectrum(ws.data(), impir.data(), anz);
  const dispersion::exact_table table = dispersion::prepare_exact(ws.data(), impir.data(), anz);
  const double& top = ws.back();
  const double a = -top;
  compared c;
  for (int i = first; i <= last; ++i) {
    const double w = oscillator::pole(i);
    dispersion::diagnostics d;
    c.w.push_back(w);
    c.q.push_back(
        -(dispersion::rcauch(dispersion::pole_integrand{spectrum, w, d}, a, top, w, 0.001, d) / 3.141592653589793));
    c.x.push_back(dispersion::exact_pole(table, w).value);
  }
  return c;
}

TEST(Check, FindsTheSpikesOfTheQuadratureOnTheExample) {
  // Poles 0.3 .. 0.6 and 1.6 .. 2.0, where the quadrature accepts pieces whose
  // two sums agree by chance: the worst spike of the 6000 poles is at 0.4587.
  const oscillator::table t = oscillator::tabulated(400);
  const compared c = both_modes(t.ws, t.impir, 3114, 3226);
  const check_report low = check_poles(c.w, c.q, c.x);
  ASSERT_FALSE(low.lines.empty());
  EXPECT_EQ(low.lines[0], "  4.5866667E-01  5.4682453E-01  5.9130946E-01 -4.4484931E-02");
  const compared d = both_modes(t.ws, t.impir, 3601, 3751);
  const check_report high = check_poles(d.w, d.q, d.x);
  ASSERT_FALSE(high.lines.empty());
  EXPECT_EQ(high.lines[0], "  1.6906667E+00  1.3019700E+00  1.2726756E+00  2.9294487E-02");
  // Spikes, not a band: most poles there are within the bound.
  EXPECT_LT(low.worst.size(), c.w.size() / 4);
  EXPECT_LT(high.worst.size(), d.w.size() / 4);
}

TEST(Check, NothingListedWhereTheQuadratureIsResolved) {
  // A straight line through the origin: the folded integrand is constant and
  // every try is accepted honestly, at every one of the 6000 poles.
  const compared c = both_modes({0.0, 1.1}, {0.0, 1.1}, 1, 6000);
  const check_report r = check_poles(c.w, c.q, c.x);
  EXPECT_TRUE(r.lines.empty()) << r.lines[0];
  EXPECT_EQ(
      r.summary,
      "0 of 6000 poles off the exact value by more than 0.001*(S+|exact|), S = 1.8971043E+00 the largest |exact|");
}

}  // namespace
