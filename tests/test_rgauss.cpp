// rgauss: the node table, the walk (tries, halving, the halving limit), the
// integrand contract and the defined ends for NaN and unsplittable pieces.
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include <quorvel-suite/dispersion/gauss_table.h>
#include <quorvel-suite/dispersion/rgauss.h>

#include "support/counting_integrand.h"

namespace dispersion = quorvel_suite::dispersion;

namespace {

using dispersion::gauss_w;
using dispersion::gauss_x;
using dispersion::rgauss;
using probe::count;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The Legendre polynomial P_n at x and its derivative, by the three-term
// recurrence (k + 1) P_{k+1} = (2k + 1) x P_k - k P_{k-1} from P_0 = 1,
// P_1 = x, and P_n' = n (x P_n - P_{n-1}) / (x^2 - 1) inside (-1, 1).
struct legendre_value {
  long double p, dp;
};

legendre_value legendre(int n, long double x) {
  long double before = 1.0L, now = x;
  for (int k = 1; k < n; ++k) {
    const long double next = ((2 * k + 1) * x * now - k * before) / (k + 1);
    before = now;
    now = next;
  }
  return {now, n * (x * now - before) / (x * x - 1.0L)};
}

// The positive zeros of P_n in decreasing order with their Gauss weights
// 2 / ((1 - x^2) P_n'(x)^2): each zero is bracketed by a change of sign on a
// fine grid of [0, 1], halved down to a short bracket and finished by Newton's
// method until its step no longer changes the value.
struct gauss_node {
  long double x, w;
};

std::vector<gauss_node> positive_gauss_nodes(int n) {
  std::vector<gauss_node> nodes;
  const int steps = 4096;
  for (int j = steps; j > 0; --j) {
    long double hi = static_cast<long double>(j) / steps, lo = static_cast<long double>(j - 1) / steps;
    if (legendre(n, lo).p * legendre(n, hi).p > 0.0L) continue;
    for (int h = 0; h < 20; ++h) {
      const long double mid = (lo + hi) / 2;
      if (legendre(n, lo).p * legendre(n, mid).p <= 0.0L)
        hi = mid;
      else
        lo = mid;
    }
    long double x = (lo + hi) / 2;
    for (int it = 0; it < 50; ++it) {
      const legendre_value v = legendre(n, x);
      const long double next = x - v.p / v.dp;
      if (next == x) break;
      x = next;
    }
    const long double dp = legendre(n, x).dp;
    nodes.push_back({x, 2.0L / ((1.0L - x * x) * dp * dp)});
  }
  return nodes;
}

// The binary32 number nearest to v, widened; v must lie clearly on one side of
// the midpoint between two binary32 numbers for its rounding to be certain.
double nearest_binary32(long double v) {
  const float f = static_cast<float>(v);
  const long double below = std::nextafter(f, -1.0f), above = std::nextafter(f, 2.0f);
  const long double margin = 1e-15L * std::fabs(v);
  EXPECT_GT(v - (below + f) / 2, margin) << "rounding of " << static_cast<double>(v) << " uncertain";
  EXPECT_GT((above + f) / 2 - v, margin) << "rounding of " << static_cast<double>(v) << " uncertain";
  return static_cast<double>(f);
}

TEST(GaussTable, HoldsTheBinary32RoundedNodesAndWeights) {
  struct rule {
    int points, first;
  };
  static_assert(dispersion::gauss16_first == dispersion::gauss8_first + 4 && dispersion::gauss_count == 12);
  for (const rule r : {rule{8, dispersion::gauss8_first}, rule{16, dispersion::gauss16_first}}) {
    const std::vector<gauss_node> nodes = positive_gauss_nodes(r.points);
    ASSERT_EQ(nodes.size(), static_cast<std::size_t>(r.points / 2)) << r.points << "-point rule";
    // The computed rule integrates x^(2k) over [-1, 1] to 2 / (2k + 1) for
    // every degree it must (2k <= 2n - 1): the zeros and weights are right.
    for (int k = 0; 2 * k < 2 * r.points; ++k) {
      long double sum = 0.0L;
      for (const gauss_node& g : nodes) sum += 2.0L * g.w * std::pow(g.x, 2 * k);
      const long double exact = 2.0L / (2 * k + 1);
      EXPECT_LT(std::fabs(sum - exact), 1e-17L) << r.points << "-point rule, x^" << 2 * k;
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const int entry = r.first + static_cast<int>(i);
      EXPECT_EQ(gauss_x[entry], nearest_binary32(nodes[i].x)) << "node " << entry + 1;
      EXPECT_EQ(gauss_w[entry], nearest_binary32(nodes[i].w)) << "weight " << entry + 1;
    }
  }
  // Rounded to binary32, the 16-point weights still add up to exactly 1, the
  // 8-point weights to 1 - 2^-26.
  double sum8 = 0.0;
  for (int i = 0; i < 4; ++i) sum8 = sum8 + gauss_w[i];
  double sum16 = 0.0;
  for (int i = 4; i < 12; ++i) sum16 = sum16 + gauss_w[i];
  EXPECT_EQ(sum16, 1.0);
  EXPECT_EQ(sum8, 1.0 - 0x1p-26);
}

TEST(Rgauss, EqualLimitsGiveZeroWithoutCallingTheIntegrand) {
  auto f = count([](double) { return 1.0; });
  const double a = 0.75;
  EXPECT_EQ(rgauss(f, a, a, 0.001), 0.0);
  EXPECT_TRUE(f.seen.empty());
}

TEST(Rgauss, SmoothIntegrandTakesOneTryOf24Calls) {
  auto f = count([](double x) { return std::exp(x); });
  const double r = rgauss(f, 0.0, 1.0, 0.001);
  ASSERT_EQ(f.seen.size(), 24u);
  EXPECT_NEAR(r, std::exp(1.0) - 1.0, 1e-7);
  // The nodes in table order, p = centre + u before q = centre - u, the
  // 8-point rule first.
  for (int i = 0; i < 12; ++i) {
    const double u = gauss_x[i] * 0.5;
    EXPECT_EQ(f.seen[2 * i], 0.5 + u) << "node " << i + 1;
    EXPECT_EQ(f.seen[2 * i + 1], 0.5 - u) << "node " << i + 1;
  }
}

TEST(Rgauss, ConstantShowsThe8PointWeightShortfall) {
  // The 16-point sum of 1 over [0, 1] is exactly 1, the 8-point sum 1 - 2^-26:
  // the first try passes for eps >= 2^-26 (about 1.49e-8) ...
  auto f = count([](double) { return 1.0; });
  EXPECT_EQ(rgauss(f, 0.0, 1.0, 1.5e-8), 1.0);
  EXPECT_EQ(f.seen.size(), 24u);
  // ... and never below it: each piece is halved down to the halving limit,
  // (32 * 1.4e-8) * 1e-10 = 4.48e-17, which the piece [0, 2^-55] is the first
  // to fall below after 55 halvings; the 57th try starts the next piece at
  // 2^-55 and spans the rest of the range again.
  auto g = count([](double) { return 1.0; }, 57 * 24);
  EXPECT_THROW(rgauss(g, 0.0, 1.0, 1.4e-8), std::runtime_error);
  ASSERT_EQ(g.seen.size(), 57u * 24u);
  for (int t = 0; t < 56; ++t) {
    const double length = std::ldexp(1.0, -t);
    for (int c = 0; c < 24; ++c) EXPECT_LT(g.seen[24 * t + c], length) << "try " << t + 1;
  }
  EXPECT_GT(g.seen[56 * 24], 0.98);      // centre + x(1) * half of [2^-55, 1]
  EXPECT_LT(g.seen[56 * 24 + 1], 0.02);  // centre - x(1) * half
}

TEST(Rgauss, SquareRootSingularityAtAnEnd) {
  // 1/sqrt(x) looks the same on every [0, 2^-k], so every such try fails until
  // [0, 2^-39] falls below the limit 3.2e-12 and is accepted without a test;
  // the walk then goes on from 2^-39.
  auto f = count([](double x) { return 1.0 / std::sqrt(x); });
  const double r = rgauss(f, 0.0, 1.0, 0.001);
  EXPECT_NEAR(r, 2.0, 1e-5);
  double lowest = 1.0;
  for (double x : f.seen) lowest = std::min(lowest, x);
  EXPECT_EQ(lowest, 0x1p-40 - gauss_x[4] * 0x1p-40);
  for (int t = 0; t < 40; ++t) EXPECT_LT(f.seen[24 * t], std::ldexp(1.0, -t)) << "try " << t + 1;
  EXPECT_GT(f.seen[40 * 24], 0.98);  // the next piece spans [2^-39, 1]
}

TEST(Rgauss, RangeBelowTheHalvingLimitIsTriedOnce) {
  // sqrt(32 * 0.001 * 1e-10) = 1.79e-6: a shorter range is never halved, and
  // its 16-point sum is returned even though the test fails.
  auto f = count([](double x) { return 1.0 / std::sqrt(x); });
  const double b = 1e-6;
  const double r = rgauss(f, 0.0, b, 0.001);
  EXPECT_EQ(f.seen.size(), 24u);
  EXPECT_GT(std::fabs(r - 2.0 * std::sqrt(b)), 1e-3 * 2.0 * std::sqrt(b));
}

TEST(Rgauss, ReversedLimits) {
  // A try that passes gives the negative of the integral the other way round ...
  auto f = count([](double x) { return std::exp(x); });
  EXPECT_EQ(rgauss(f, 1.0, 0.0, 0.001), -rgauss(f, 0.0, 1.0, 0.001));
  // ... but the halving limit is compared on signed values, which for a > b
  // are both negative: the first rejected try is accepted as it stands.
  auto g = count([](double x) { return 1.0 / std::sqrt(x); });
  rgauss(g, 1.0, 0.0, 0.001);
  EXPECT_EQ(g.seen.size(), 24u);
}

TEST(Rgauss, OverwritingIntegrandChangesNothing) {
  auto plain = count([](double x) { return 1.0 / std::sqrt(x) + std::sin(7.0 * x); });
  auto scribbling = plain;
  scribbling.scribble = true;
  const double r1 = rgauss(plain, 0.0, 3.0, 0.001);
  const double r2 = rgauss(scribbling, 0.0, 3.0, 0.001);
  EXPECT_EQ(r1, r2);
  EXPECT_EQ(plain.seen, scribbling.seen);
}

TEST(Rgauss, NaNEndsTheWalkWithNaN) {
  // A NaN integrand fails every test: the first piece is halved to the limit
  // (40 tries over [0, 1]) and accepted, and the walk ends there with NaN.
  auto f = count([](double) { return nan; });
  EXPECT_TRUE(std::isnan(rgauss(f, 0.0, 1.0, 0.001)));
  EXPECT_EQ(f.seen.size(), 40u * 24u);
  // A NaN limit would never meet the end test: one try, NaN.
  auto g = count([](double) { return 1.0; });
  EXPECT_TRUE(std::isnan(rgauss(g, 0.0, nan, 0.001)));
  EXPECT_EQ(g.seen.size(), 24u);
  auto h = count([](double) { return 1.0; });
  EXPECT_TRUE(std::isnan(rgauss(h, nan, 1.0, 0.001)));
  EXPECT_EQ(h.seen.size(), 24u);
}

TEST(Rgauss, UnsplittablePieceIsAcceptedAsAtTheLimit) {
  // Over a range of length 65536 the halving limit, 4.9e-17, lies below the
  // binary64 spacing at 1/3 (2^-54). The tries at the lower end c home in on
  // the singularity at x0, one spacing above c, down to the piece [c, x0]: its
  // centre and all its nodes round onto x0, where the integrand has no value
  // (NaN), so its test fails while it cannot be split. It is accepted as at
  // the limit and the walk ends with NaN, instead of trying it for ever.
  const double c = 1.0 / 3.0;
  const double x0 = std::nextafter(c, 1.0);
  const double b = c + 65536.0;
  auto f = count([x0](double x) { return x == x0 ? nan : 1.0 / std::sqrt(std::fabs(x - x0)); }, 100000);
  EXPECT_TRUE(std::isnan(rgauss(f, c, b, 0.001)));
  ASSERT_GE(f.seen.size(), 24u);
  for (std::size_t i = f.seen.size() - 24; i < f.seen.size(); ++i) EXPECT_EQ(f.seen[i], x0);
}

}  // namespace
