// The temperature read from the trapezoid sum, against closed forms: Gaussian
// peaks in detailed balance at a known beta, plain and broadened by a Gaussian
// resolution of known width (read on g F), give beta to rounding, since the
// trapezoid rule on a smooth integrand that has died out inside the window is
// exact to far below that; a window that cuts such a spectrum, a spectrum out
// of balance, one on one side of w = 0 and one whose F bends the wrong way are
// told apart; F' and F'' are the slopes of F; the ensemble's pieces.
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include <quorvel-suite/exptransform/counting_noise.h>
#include <quorvel-suite/exptransform/deviates.h>
#include <quorvel-suite/exptransform/ensemble.h>
#include <quorvel-suite/exptransform/exptrans.h>
#include <quorvel-suite/exptransform/temperature.h>

#include "support/sqrt_ln2.h"

namespace {

using namespace quorvel_suite::exptransform;

constexpr double inf = std::numeric_limits<double>::infinity();

// A table of rows w, S.
struct table {
  std::vector<double> w;
  std::vector<double> see;
  int m() const { return static_cast<int>(w.size()); }
  transform_plan plan(double wlo, double whi, double fwhm = 10.0) const {
    return plan_transform(w.data(), see.data(), m(), wlo, whi, fwhm);
  }
};

double normal(double x, double centre, double sd) {
  const double z = (x - centre) / sd;
  return std::exp(-0.5 * z * z) / (sd * std::sqrt(2.0 * std::acos(-1.0)));
}

// A peak of the symmetric part: weight times a normal density at +-centre
// (once at 0), of standard deviation sd.
struct peak {
  double centre;
  double sd;
  double weight;
};
const std::vector<peak> peaks = {{0.0, 0.3, 0.5}, {1.5, 0.25, 1.0}, {3.5, 0.4, 0.3}};

// S(w) = P(w) exp(beta w / 2), P symmetric: S(-w) = exp(-beta w) S(w). With
// `variance_added`, S broadened by a Gaussian resolution of that variance: a
// normal density times exp(beta w / 2) is a shifted normal density, and the
// broadened one is the same with the variances added.
double balanced(double w, double beta, double variance_added = 0.0) {
  double s = 0.0;
  for (const peak& p : peaks) {
    for (const double c : p.centre == 0.0 ? std::vector<double>{0.0} : std::vector<double>{p.centre, -p.centre}) {
      const double shifted = c + beta * p.sd * p.sd / 2.0;
      const double factor = std::exp(beta * c / 2.0 + beta * beta * p.sd * p.sd / 8.0);
      s += p.weight * factor * normal(w, shifted, std::sqrt(p.sd * p.sd + variance_added));
    }
  }
  return s;
}

// Rows w = lo + (i + shift) h for i = 0 .. while w <= hi.
template <class S>
table tabulate(double lo, double hi, double h, double shift, S&& spectrum) {
  table t;
  for (int i = 0;; ++i) {
    const double w = lo + (i + shift) * h;
    if (w > hi) break;
    t.w.push_back(w);
    t.see.push_back(spectrum(w));
  }
  return t;
}

// c of the resolution factor, as the kernel forms it.
double width_parameter(double fwhm) { return (fwhm / 2.0) / probe::sqrt_ln2_binary32(); }

TEST(TrapezoidSlopes, AreTheSumAndItsDerivatives) {
  const table t = tabulate(-9.0, 9.0, 0.01, 0.0, [](double w) { return balanced(w, 2.0); });
  const transform_plan plan = t.plan(-8.0, 8.0);
  for (const double tau : {-0.3, 0.0, 0.4, 1.0, 2.7}) {
    SCOPED_TRACE(tau);
    const sum_and_slopes s = trapezoid_slopes(plan, tau);
    EXPECT_EQ(s.f, trapezoid_sum(plan, tau));  // bit for bit
    const double h = 1e-5;
    const double fp = trapezoid_sum(plan, tau + h), fm = trapezoid_sum(plan, tau - h);
    EXPECT_NEAR(s.d1, (fp - fm) / (2.0 * h), 1e-8 * std::fabs(s.f));
    EXPECT_NEAR(s.d2, (fp - 2.0 * s.f + fm) / (h * h), 1e-4 * std::fabs(s.d2));
  }
}

// Detailed balance at beta on grids of several steps and offsets, the whole
// spectrum inside the window: beta to rounding, the asymmetry at rounding.
TEST(Temperature, GaussianPeaksInDetailedBalanceGiveTheirBeta) {
  struct grid_case {
    double beta;
    double h;
    double shift;  // of the grid against w = 0: 0.5 gives a grid symmetric about 0
  };
  const grid_case cases[] = {
      {2.0, 0.0015, 0.5}, {2.0, 0.01, 0.37}, {0.5, 0.05, 0.0}, {5.0, 0.02, 0.81}, {-1.0, 0.01, 0.2}};
  for (const grid_case& c : cases) {
    SCOPED_TRACE(testing::Message() << "beta " << c.beta << " h " << c.h << " shift " << c.shift);
    const table t = tabulate(-12.0, 12.0, c.h, c.shift, [&](double w) { return balanced(w, c.beta); });
    const temperature_reading r = read_temperature(t.plan(-12.0, 12.0), minimised::transform);
    ASSERT_EQ(r.status, minimum_status::found);
    EXPECT_NEAR(r.beta, c.beta, 1e-12 * std::fabs(c.beta));
    EXPECT_EQ(r.beta, 2.0 * r.tau_min);
    EXPECT_EQ(r.temperature, 1.0 / r.beta);
    EXPECT_EQ(r.value_min, trapezoid_sum(t.plan(-12.0, 12.0), r.tau_min));
    EXPECT_LT(r.asymmetry, 1e-12);
    EXPECT_LE(r.bracket_lo, r.tau_min);
    EXPECT_GE(r.bracket_hi, r.tau_min);
    EXPECT_EQ(judge_symmetry(r, nullptr), symmetry_verdict::holds);
    // The minimum lies in its bracket where the slope turns, and no point of
    // F is lower to either side of it.
    const double f = trapezoid_sum(t.plan(-12.0, 12.0), r.tau_min);
    for (const double d : {1e-6, 1e-3}) {
      EXPECT_LE(f, trapezoid_sum(t.plan(-12.0, 12.0), r.tau_min + d));
      EXPECT_LE(f, trapezoid_sum(t.plan(-12.0, 12.0), r.tau_min - d));
    }
  }
}

// A measured intensity: the balanced spectrum broadened by the Gaussian
// resolution exp(-w^2 / c^2) / (c sqrt(pi)) of full width 1, 2 or 3, whose
// transform exp(c^2 tau^2 / 4) g removes: g F is the transform of the
// spectrum itself, and its minimum gives beta. F alone is not symmetric.
TEST(Temperature, DeconvolvedReadingRemovesANarrowResolution) {
  for (const double fwhm : {1.0, 2.0, 3.0}) {
    SCOPED_TRACE(fwhm);
    const double c = width_parameter(fwhm);
    const table t = tabulate(-25.0, 25.0, 0.01, 0.5, [&](double w) { return balanced(w, 2.0, c * c / 2.0); });
    const transform_plan plan = t.plan(-25.0, 25.0, fwhm);
    const temperature_reading r = read_temperature(plan, minimised::deconvolved);
    ASSERT_EQ(r.status, minimum_status::found);
    EXPECT_NEAR(r.beta, 2.0, 1e-10);
    EXPECT_LT(r.asymmetry, 1e-10);
    EXPECT_EQ(r.value_min, minimised_value(plan, minimised::deconvolved, r.tau_min));
    const temperature_reading plain = read_temperature(plan, minimised::transform);
    ASSERT_EQ(plain.status, minimum_status::found);
    EXPECT_GT(std::fabs(plain.beta - 2.0), 1e-3);
  }
}

// g F of a spectrum broadened by a resolution of full width 10 needs a window
// that holds it: over -8 .. 8 it has no interior minimum, as on the example.
TEST(Temperature, AWindowTooNarrowForTheResolutionLeavesNoInteriorMinimum) {
  const double c = width_parameter(10.0);
  const table t = tabulate(-60.0, 60.0, 0.01, 0.5, [&](double w) { return balanced(w, 2.0, c * c / 2.0); });
  const temperature_reading narrow = read_temperature(t.plan(-8.0, 8.0, 10.0), minimised::deconvolved);
  EXPECT_EQ(narrow.status, minimum_status::no_sign_change);
  EXPECT_EQ(judge_symmetry(narrow, nullptr), symmetry_verdict::unknown);
  const temperature_reading wide = read_temperature(t.plan(-60.0, 60.0, 10.0), minimised::deconvolved);
  ASSERT_EQ(wide.status, minimum_status::found);
  EXPECT_NEAR(wide.beta, 2.0, 1e-8);
}

// What a large asymmetry says: a window that cuts the balanced spectrum on
// one side (the whole table is symmetric), a background that breaks the
// balance (the whole table is not), or neither when the window holds all.
TEST(Temperature, TheVerdictTellsACutWindowFromABrokenBalance) {
  const table balanced_table = tabulate(-9.0, 9.0, 0.01, 0.5, [](double w) { return balanced(w, 2.0); });
  const table background = tabulate(-9.0, 9.0, 0.01, 0.5, [](double w) { return balanced(w, 2.0) + 1e-3; });
  struct verdict_case {
    const table* t;
    double wlo, whi;
    bool beyond;
    symmetry_verdict verdict;
  };
  const verdict_case cases[] = {
      {&balanced_table, -9.0, 9.0, false, symmetry_verdict::holds},
      {&balanced_table, -inf, inf, false, symmetry_verdict::holds},
      {&balanced_table, -3.0, 9.0, true, symmetry_verdict::window_cuts_spectrum},
      {&balanced_table, -9.0, 1.0, true, symmetry_verdict::window_cuts_spectrum},
      {&background, -9.0, 9.0, false, symmetry_verdict::detailed_balance_fails},
      {&background, -3.0, 9.0, true, symmetry_verdict::detailed_balance_fails},
  };
  for (const verdict_case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.wlo << " " << c.whi << (c.t == &background ? " background" : ""));
    const transform_plan plan = c.t->plan(c.wlo, c.whi);
    const temperature_reading r = read_temperature(plan, minimised::transform);
    ASSERT_EQ(r.status, minimum_status::found);
    EXPECT_EQ(table_reaches_beyond(plan, c.t->w.data(), c.t->see.data(), c.t->m()), c.beyond);
    const temperature_reading whole = read_temperature(c.t->plan(-inf, inf), minimised::transform);
    EXPECT_EQ(judge_symmetry(r, c.beyond ? &whole : nullptr), c.verdict);
  }
}

// No minimum: no panel, every weight on one side of w = 0 (or at it), a
// slope that never turns, and a bracket on which F bends the wrong way. Small
// negative values (counting noise) leave F convex.
TEST(Temperature, SaysWhyThereIsNoMinimum) {
  struct no_minimum_case {
    const char* what;
    table t;
    minimum_status status;
  };
  const auto positive_side = [](double w) { return balanced(w, 2.0); };
  // Weights 0.01, -0.3, 1, 0, 1, -0.3, 0.01 at w = -3 .. 3 (the end rows
  // count half), times exp(w): F(tau) = 2 cosh s - 0.6 cosh 2s + 0.02 cosh 3s,
  // s = tau - 1, has a maximum at tau = 1 and minima near 1 -+ 2.9, and its
  // F'' < 0 reaches into the bracket found from tau = 0.
  const auto bent = [](double beta) {
    table t;
    const double weight[] = {0.02, -0.3, 1.0, 0.0, 1.0, -0.3, 0.02};
    for (int i = 0; i < 7; ++i) {
      t.w.push_back(i - 3.0);
      t.see.push_back(weight[i] * std::exp(beta * (i - 3.0) / 2.0));
    }
    return t;
  };
  const no_minimum_case cases[] = {
      {"one row", {{1.0}, {1.0}}, minimum_status::no_panels},
      {"positive w", tabulate(0.1, 9.0, 0.01, 0.0, positive_side), minimum_status::one_sided},
      {"negative w", tabulate(-9.0, -0.1, 0.01, 0.0, positive_side), minimum_status::one_sided},
      {"w = 0 only", {{0.0, 0.0}, {1.0, 1.0}}, minimum_status::one_sided},
      {"zero on one side", tabulate(-9.0, 9.0, 0.01, 0.5, [](double w) { return w < 0.0 ? 0.0 : 1.0; }),
       minimum_status::one_sided},
      {"bent", bent(2.0), minimum_status::not_convex},
      // The slope vanishes at tau = 0, where F has its maximum.
      {"bent at 0", bent(0.0), minimum_status::not_convex},
  };
  for (const no_minimum_case& c : cases) {
    SCOPED_TRACE(c.what);
    const temperature_reading r = read_temperature(c.t.plan(-inf, inf), minimised::transform);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(judge_symmetry(r, nullptr), symmetry_verdict::unknown);
  }
  // Noise that makes S negative in places but leaves F convex.
  table noisy = tabulate(-9.0, 9.0, 0.01, 0.5, [](double w) { return balanced(w, 2.0); });
  for (std::size_t i = 0; i < noisy.see.size(); i += 7) noisy.see[i] -= 1e-8;
  const temperature_reading r = read_temperature(noisy.plan(-inf, inf), minimised::transform);
  EXPECT_TRUE(r.negative_weights);
  ASSERT_EQ(r.status, minimum_status::found);
  EXPECT_NEAR(r.beta, 2.0, 1e-2);
}

// The zero of the slope is found to the last bit, in a few dozen slopes: F'
// changes sign between tau* and a neighbouring double.
TEST(Temperature, ConvergesToAdjacentDoubles) {
  const table t = tabulate(-10.0, 10.0, 0.003, 0.2, [](double w) { return balanced(w, 2.0) * (1.0 + 0.1 * w); });
  const transform_plan plan = t.plan(-10.0, 10.0);
  const temperature_reading r = read_temperature(plan, minimised::transform);
  ASSERT_EQ(r.status, minimum_status::found);
  // The slope changes sign between tau* and a neighbouring double.
  const double below = trapezoid_slopes(plan, std::nextafter(r.tau_min, -inf)).d1;
  const double above = trapezoid_slopes(plan, std::nextafter(r.tau_min, inf)).d1;
  const double at = trapezoid_slopes(plan, r.tau_min).d1;
  EXPECT_TRUE((below <= 0.0 && at >= 0.0) || (at <= 0.0 && above >= 0.0)) << below << " " << at << " " << above;
  EXPECT_LT(r.iterations, 60);
}

// --- the ensemble's pieces ---------------------------------------------

TEST(CountingNoise, ANoisyCopyIsTheDriversPipelineFromItsSeed) {
  const counting_noise noise{32.0f, static_cast<double>(1.0e-6f), 1.0e6};
  const double threshold = static_cast<double>(1.0e-6f);
  const std::vector<double> clean = {0.5, 0.0, -1.0, std::nextafter(threshold, 0.0), threshold, 2.0};
  std::vector<double> deviates;
  const std::vector<double> noisy = noisy_copy(clean.data(), 6, -1, noise, &deviates);
  // The same deviates as the generator gives from state 1 (1024 on a first call).
  std::int32_t seed = 1024;
  deviate_state state;
  for (std::size_t i = 0; i < clean.size(); ++i) {
    SCOPED_TRACE(i);
    const double d = static_cast<double>(gasdev(seed, 32.0f, 0.0f, state));
    EXPECT_EQ(deviates[i], d);
    const double expected = clean[i] >= noise.threshold ? clean[i] + (std::sqrt(clean[i] / 1.0e6) * d) : 0.0;
    EXPECT_EQ(noisy[i], expected);
  }
  EXPECT_EQ(noisy[1], 0.0);
  EXPECT_EQ(noisy[2], 0.0);
  EXPECT_EQ(noisy[3], 0.0);        // just below the threshold
  EXPECT_NE(noisy[4], threshold);  // at it
  // Realisations of two seeds differ; the same seed repeats.
  EXPECT_NE(noisy_copy(clean.data(), 6, -2, noise), noisy);
  EXPECT_EQ(noisy_copy(clean.data(), 6, -1, noise), noisy);
}

TEST(RunningSpread, GivesTheMeanAndSampleDeviation) {
  running_spread s;
  EXPECT_TRUE(std::isnan(s.sd()));
  s.add(2.0);
  EXPECT_TRUE(std::isnan(s.sd()));
  for (const double x : {4.0, 4.0, 4.0, 5.0, 5.0, 7.0, 9.0}) s.add(x);
  EXPECT_EQ(s.count, 8);
  EXPECT_DOUBLE_EQ(s.mean, 5.0);
  EXPECT_DOUBLE_EQ(s.sd(), std::sqrt(32.0 / 7.0));
  EXPECT_DOUBLE_EQ(s.standard_error(), std::sqrt(32.0 / 7.0) / std::sqrt(8.0));
}

}  // namespace
