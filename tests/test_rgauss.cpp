// rgauss: the node table, the walk (tries, halving, the halving limit), the
// integrand contract and the defined ends for NaN and unsplittable pieces.
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

#include "dispersion/gauss_table.h"
#include "dispersion/rgauss.h"
#include "support/counting_integrand.h"

namespace {

using dispersion::gauss_w;
using dispersion::gauss_x;
using dispersion::rgauss;
using probe::count;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(GaussTable, HoldsTheBinary32RoundedNodesAndWeights) {
  const double x[12] = {0.96028983592987061, 0.79666650295257568, 0.52553242444992065, 0.18343463540077209,
                        0.98940092325210571, 0.94457501173019409, 0.86563122272491455, 0.75540441274642944,
                        0.61787623167037964, 0.45801678299903870, 0.28160354495048523, 0.095012508332729340};
  const double w[12] = {0.10122853517532349,  0.22238104045391083,  0.31370663642883301,  0.36268377304077148,
                        0.027152460068464279, 0.062253523617982864, 0.095158509910106659, 0.12462896853685379,
                        0.14959599077701569,  0.16915652155876160,  0.18260341882705688,  0.18945060670375824};
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(gauss_x[i], x[i]) << "node " << i + 1;
    EXPECT_EQ(gauss_w[i], w[i]) << "weight " << i + 1;
    EXPECT_EQ(gauss_x[i], static_cast<double>(static_cast<float>(gauss_x[i]))) << "node " << i + 1;
    EXPECT_EQ(gauss_w[i], static_cast<double>(static_cast<float>(gauss_w[i]))) << "weight " << i + 1;
  }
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
