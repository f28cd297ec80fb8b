// The exponential transform kernel: the tau grid, the window test on the left
// abscissa, panels as computed (negative widths, NaN), the resolution factor
// and its underflow, and the row layout.
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e.h"
#include "exptransform/exptrans.h"
#include "recordio/units.h"

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
const std::string zero_field = "  0.0000000000E+000";

// The kernel's 1000 rows for a small table, window [wlo, -wlo], fwhm 10.
std::vector<std::string> kernel_rows(std::vector<double> w, std::vector<double> see, double wlo = -8.0) {
  const auto dir = e2e::scratch_dir();
  const auto r = e2e::run_function(
      [&] {
        const int m = static_cast<int>(w.size());
        const double whi = -wlo;
        exptransform::exptrans(w.data(), see.data(), m, wlo, whi, 1000, 10.0);
        recordio::end_run();
      },
      dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  bool complete = false;
  auto rows = e2e::records(r.out, &complete);
  EXPECT_TRUE(complete);
  EXPECT_EQ(rows.size(), 1000u);
  return rows;
}

std::string field(const std::string& row, int k) { return row.substr(19 * (k - 1), 19); }
// The printed value of field k (subnormal values included).
double value(const std::string& row, int k) {
  const std::string f = field(row, k);
  const auto first = f.find_first_not_of(' ');
  double x = 0.0;
  std::from_chars(f.data() + first, f.data() + f.size(), x);
  return x;
}

TEST(ExpTrans, EmptyTableGivesZeroTransformOnTheFixedGrid) {
  for (int m : {0, 1}) {
    SCOPED_TRACE(m);
    const auto rows = kernel_rows(std::vector<double>(m, 0.5), std::vector<double>(m, 2.0));
    ASSERT_EQ(rows.size(), 1000u);
    EXPECT_EQ(rows[0], " -2.9000001214E-001  0.0000000000E+000  4.6845436214E-001  0.0000000000E+000");
    for (const auto& row : rows) {
      ASSERT_EQ(row.size(), 76u);
      EXPECT_EQ(field(row, 2), zero_field);
      EXPECT_EQ(field(row, 4), zero_field);
    }
    // The grid is formed in binary64 from binary32 constants: no row has tau 0.
    EXPECT_EQ(field(rows[29], 1), " -1.8626451492E-008");
    EXPECT_EQ(field(rows[30], 1), "  9.9999811500E-003");
    EXPECT_EQ(field(rows[99], 1), "  6.9999996573E-001");
    EXPECT_EQ(field(rows[999], 1), "  9.6999997646E+000");
  }
}

TEST(ExpTrans, ResolutionFactorUnderflowsThroughSubnormalsToZero) {
  const auto rows = kernel_rows({}, {});
  ASSERT_EQ(rows.size(), 1000u);
  EXPECT_EQ(field(rows[916], 3), "  8.0168108185E-309");
  for (int j = 917; j <= 939; ++j) {
    const double g = value(rows[j - 1], 3);
    EXPECT_GT(g, 0.0) << j;
    EXPECT_LT(g, std::numeric_limits<double>::min()) << j;
  }
  EXPECT_GE(value(rows[915], 3), std::numeric_limits<double>::min());
  for (int j = 940; j <= 1000; ++j) EXPECT_EQ(field(rows[j - 1], 3), zero_field) << j;
}

// S = 1: each panel [a, b] contributes (b - a)(e^(-tau a) + e^(-tau b))/2.
double panel(double a, double b, double tau) { return (b - a) * (std::exp(-tau * a) + std::exp(-tau * b)) / 2; }

TEST(ExpTrans, WindowIsTestedOnTheLeftAbscissaOnly) {
  // Panel 1 starts just below wlo = -1 and is left out although it ends inside;
  // panel 3 starts exactly at whi = 1 and takes part in full.
  const std::vector<double> w = {std::nextafter(-1.0, -2.0), 0.0, 1.0, 2.0};
  const auto rows = kernel_rows(w, {1.0, 1.0, 1.0, 1.0}, -1.0);
  ASSERT_EQ(rows.size(), 1000u);
  for (int j : {1, 30, 130, 500, 1000}) {
    const double tau = value(rows[j - 1], 1);
    const double expected = panel(0.0, 1.0, tau) + panel(1.0, 2.0, tau);
    EXPECT_NEAR(value(rows[j - 1], 2), expected, 1e-9 * std::abs(expected)) << j;
  }
}

TEST(ExpTrans, DecreasingAbscissaeGiveNegativePanels) {
  const auto rows = kernel_rows({1.0, 0.0}, {1.0, 1.0});
  ASSERT_EQ(rows.size(), 1000u);
  for (int j : {1, 130, 900}) {
    const double tau = value(rows[j - 1], 1);
    EXPECT_NEAR(value(rows[j - 1], 2), panel(1.0, 0.0, tau), 1e-9 * std::abs(panel(1.0, 0.0, tau))) << j;
  }
  // Where the resolution factor is zero, field 4 is a zero with the sign of F.
  for (int j = 940; j <= 1000; ++j) EXPECT_EQ(field(rows[j - 1], 4), " -0.0000000000E+000") << j;
}

TEST(ExpTrans, NaNLeftAbscissaDropsItsPanelOtherNaNsPropagate) {
  {
    const auto rows = kernel_rows({nan, 0.0, 1.0}, {1.0, 1.0, 1.0});
    ASSERT_EQ(rows.size(), 1000u);
    const double tau = value(rows[499], 1);
    EXPECT_NEAR(value(rows[499], 2), panel(0.0, 1.0, tau), 1e-9);
  }
  const std::vector<std::vector<double>> ws = {{0.0, nan}, {0.0, 1.0}, {0.0, 1.0}};
  const std::vector<std::vector<double>> sees = {{1.0, 1.0}, {nan, 1.0}, {1.0, nan}};
  for (std::size_t k = 0; k < ws.size(); ++k) {
    SCOPED_TRACE(k);
    const auto rows = kernel_rows(ws[k], sees[k]);
    ASSERT_EQ(rows.size(), 1000u);
    for (const auto& row : rows) {
      EXPECT_EQ(field(row, 2), "                NaN");
      EXPECT_EQ(field(row, 4), "                NaN");
    }
  }
}

TEST(ExpTrans, CarriedExponentialsMatchFreshOnes) {
  // Interrupted runs of panels (rows outside the window in between)
  // must not carry an exponential across the gap.
  const std::vector<double> w = {-3.0, -2.5, -9.0, -1.0, 0.5, 9.0, 1.5, 2.0, 2.5};
  const std::vector<double> see = {0.3, 0.7, 1.0, 2.0, 1.5, 4.0, 0.25, 0.125, 1.0};
  for (double tau : {-0.29, 0.5, 9.7}) {
    double fresh = 0.0;
    for (std::size_t i = 0; i + 1 < w.size(); ++i) {
      if (!(-8.0 <= w[i] && w[i] <= 8.0)) continue;
      const double s = (see[i] * std::exp(-(w[i] * tau))) + (see[i + 1] * std::exp(-(w[i + 1] * tau)));
      fresh = fresh + ((w[i + 1] - w[i]) * (s * 0.5));
    }
    EXPECT_EQ(exptransform::trapezoid_sum(w.data(), see.data(), static_cast<int>(w.size()), -8.0, 8.0, tau),
              fresh);
  }
}

}  // namespace
