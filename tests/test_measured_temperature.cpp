// The temperature read through a measured resolution, from the ratio of two
// spectra and over a scan of windows, against closed forms: Gaussian lines in
// detailed balance at a known beta, S(w) = sum of c exp(-(w - mu)^2 / (2 s^2)),
// broadened by an asymmetric resolution of two Gaussians (whose convolution
// with S is again a sum of Gaussians), tabulated on grids of their own. The
// trapezoid rule on such smooth integrands is exact far below the tolerances,
// so F_I / F_R gives beta to 1e-6, and so does F_1 / F_2 of two spectra
// broadened by one resolution, which it never sees.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include <quorvel-suite/exptransform/counting_noise.h>
#include <quorvel-suite/exptransform/measured_temperature.h>
#include <quorvel-suite/exptransform/noisy_copy.h>
#include <quorvel-suite/exptransform/resolution.h>

#include "support/balanced_lines.h"
#include "support/noisy_spread.h"
#include "support/sqrt_ln2.h"

namespace {

using namespace quorvel_suite::exptransform;
using namespace probe::lines;

// Asymmetric instruments: a main peak with a shoulder on one side.
const std::vector<std::vector<gaussian>> instruments = {
    {{0.8, 0.0, 0.6}, {0.2, 1.1, 0.9}},
    {{0.6, -0.2, 0.4}, {0.4, -1.0, 1.2}},
};

resolution_table resolution_of(const std::vector<gaussian>& r, double step = 0.01) {
  const table t = tabulate(r, -12.0, 12.0, step);
  return make_resolution(t.w, t.s);
}

TEST(Resolution, GaussianTableGivesTheDefaultFactor) {
  // exp(-w^2 / c^2) of full width 10: its transform is exp(c^2 tau^2 / 4),
  // the reciprocal of the default g, where the table reaches sigma^2 |tau| + 8 sigma.
  const double c = (10.0 / 2.0) / probe::sqrt_ln2_binary32();
  const double sigma = c / std::sqrt(2.0);
  const double reach = 250.0;
  std::vector<double> w, r;
  for (int i = -12500; i <= 12500; ++i) {
    w.push_back(0.02 * i);
    r.push_back(3.0 * std::exp(-(w.back() * w.back()) / (c * c)));  // any area: the table is normalised
  }
  const resolution_table t = make_resolution(w, r);
  const tau_grid grid{};
  const std::vector<double> g = resolution_factors(t, grid, 3);
  ASSERT_EQ(g.size(), 1000u);
  int compared = 0;
  for (int j = 1; j <= grid.count; ++j) {
    const double tau = tau_at(grid, j);
    const double expected = std::exp(-(c * c) * ((tau * tau) * 0.25));
    EXPECT_EQ(g[static_cast<std::size_t>(j - 1)], resolution_factor(t, tau));
    // The table reaches far enough, and holds R there in double precision.
    const double far = sigma * sigma * std::fabs(tau) + 8.0 * sigma;
    if (far > reach || std::exp(-(far * far) / (c * c)) < 1e-300) continue;
    EXPECT_NEAR(g[static_cast<std::size_t>(j - 1)] / expected, 1.0, 1e-9) << "tau " << tau;
    ++compared;
  }
  EXPECT_GT(compared, 700);
}

TEST(Resolution, RefusesWhatCannotBeNormalised) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct bad {
    std::vector<double> w, r;
    std::int64_t row;
  };
  const std::vector<bad> cases = {
      {{0.0}, {1.0}, 0},                      // one row
      {{0.0, 1.0, 2.0}, {1.0, nan, 1.0}, 2},  // a NaN
      {{0.0, nan}, {1.0, 1.0}, 2},
      {{0.0, 1.0, 2.0}, {-1.0, -2.0, 0.5}, 0},  // negative area
      {{0.0, 1.0}, {0.0, 0.0}, 0},              // no area
  };
  for (const bad& b : cases) {
    try {
      make_resolution(b.w, b.r);
      ADD_FAILURE() << "accepted";
    } catch (const resolution_error& e) {
      EXPECT_EQ(e.row, b.row) << e.what();
    }
  }
}

TEST(MeasuredTemperature, ResolutionDividedOutGivesBeta) {
  for (const double beta : {0.8, 0.3, 2.0, -0.5}) {
    for (const auto& instrument : instruments) {
      const auto lines = balanced_lines(beta, 1.0, 2.5);
      const table i = tabulate(broadened(lines, instrument), -40.0, 40.0, 0.02);
      const resolution_table r = resolution_of(instrument);
      reading_setup s;
      s.what = minimised::deconvolved;
      s.resolution = &r;
      const measured_reading m = read_measured(i.w.data(), i.s.data(), i.m(), -40.0, 40.0, s, 2);
      ASSERT_EQ(m.reading.status, minimum_status::found) << beta;
      EXPECT_NEAR(m.reading.beta, beta, 1e-6);
      EXPECT_LT(m.reading.asymmetry, 1e-6);
      EXPECT_FALSE(m.maximum);
      // The moments are those of S: its area and first moment.
      double area = 0.0, first = 0.0;
      for (const gaussian& g : lines) area += g.weight, first += g.weight * g.centre;
      EXPECT_NEAR(m.area / area, 1.0, 1e-9);
      EXPECT_NEAR(m.first_moment / area, first / area, 1e-8);
      // Without the division, F_I is not symmetric about beta / 2.
      reading_setup plain;
      const measured_reading f = read_measured(i.w.data(), i.s.data(), i.m(), -40.0, 40.0, plain);
      EXPECT_GT(std::fabs(f.reading.beta - beta), 1e-3);
    }
  }
}

TEST(MeasuredTemperature, RatioOfTwoSpectraGivesBetaWithoutTheInstrument) {
  for (const double beta : {0.8, 1.7, -0.4}) {
    const auto& instrument = instruments[0];
    // F_S of a line of width s is exp(s^2 (tau - beta/2)^2 / 2) up to a factor:
    // the narrower over the wider has a maximum at beta / 2.
    const table a = tabulate(broadened(balanced_lines(beta, 1.0, 2.0), instrument), -40.0, 40.0, 0.02);
    const table b = tabulate(broadened(balanced_lines(beta, 1.6, 0.0), instrument), -40.0, 40.0, 0.02);
    for (const bool swapped : {false, true}) {
      const table& one = swapped ? b : a;
      const table& two = swapped ? a : b;
      reading_setup s;
      s.w2 = two.w.data();
      s.see2 = two.s.data();
      s.m2 = two.m();
      const measured_reading m = read_measured(one.w.data(), one.s.data(), one.m(), -40.0, 40.0, s, 1);
      ASSERT_EQ(m.reading.status, minimum_status::found) << beta;
      EXPECT_NEAR(m.reading.beta, beta, 1e-6);
      EXPECT_EQ(m.maximum, swapped) << beta;
      EXPECT_GT(m.contrast, small_contrast);
      EXPECT_LT(m.reading.asymmetry, 1e-6);
    }
    // A spectrum over itself is flat: no beta to tell.
    reading_setup same;
    same.w2 = a.w.data();
    same.see2 = a.s.data();
    same.m2 = a.m();
    const measured_reading flat = read_measured(a.w.data(), a.s.data(), a.m(), -40.0, 40.0, same);
    EXPECT_TRUE(flat.reading.status != minimum_status::found || !(flat.contrast > small_contrast));
  }
}

TEST(MeasuredTemperature, ScanSettlesOnceTheWindowHoldsTheSpectrum) {
  const double beta = 0.8;
  const auto& instrument = instruments[0];
  const table i = tabulate(broadened(balanced_lines(beta, 1.0, 2.5), instrument), -40.0, 40.0, 0.02);
  const resolution_table r = resolution_of(instrument);
  reading_setup s;
  s.what = minimised::deconvolved;
  s.resolution = &r;
  const int n = 27;
  std::vector<double> betas;
  for (int k = 0; k < n; ++k) {
    const double x = scan_x(4.0, 30.0, n, k);
    EXPECT_DOUBLE_EQ(x, 4.0 + k);
    const measured_reading m = read_measured(i.w.data(), i.s.data(), i.m(), -x, x, s);
    betas.push_back(m.reading.status == minimum_status::found ? m.reading.beta : no_value);
  }
  EXPECT_GT(std::fabs(betas.front() - beta), 1e-4);  // the window cuts the lines
  for (int k = n - 7; k < n; ++k) EXPECT_NEAR(betas[static_cast<std::size_t>(k)], beta, 1e-6) << k;
  EXPECT_TRUE(judge_settling(betas, 0.0).settled);
  // The first windows alone have not settled.
  const std::vector<double> early(betas.begin(), betas.begin() + 6);
  const settling e = judge_settling(early, 0.0);
  EXPECT_FALSE(e.settled);
  EXPECT_GT(e.span, e.allowed);
  // The last quarter of 8 windows is the last 2; of 9, the last 3.
  EXPECT_EQ(judge_settling(std::vector<double>(8, 1.0), 0.0).first, 6);
  EXPECT_EQ(judge_settling(std::vector<double>(9, 1.0), 0.0).first, 6);
  EXPECT_FALSE(judge_settling({1.0, no_value}, 0.0).settled);
  EXPECT_TRUE(judge_settling({1.0, 1.5}, 0.6).settled);
  // A widest window that still cuts the spectrum has not settled, whatever
  // the uncertainty its asymmetry implies.
  const settling cut = judge_settling({1.0, 1.5}, 0.6, 0.2);
  EXPECT_FALSE(cut.settled);
  EXPECT_TRUE(cut.asymmetric);
}

}  // namespace

namespace {

// V(t) - V(beta - t) over |V(t)|: its spread over many noisy copies of the
// kept rows (the second table of a ratio made noisy with the same seed),
// the largest over t = k beta / 100, against the first-order model.
TEST(MeasuredTemperature, TheNoiseAsymmetryOfAQuotientIsTheSpreadOfNoisyCopies) {
  const double beta = 0.8;
  const auto& instrument = instruments[0];
  const resolution_table r = resolution_of(instrument);
  // Heights of about 0.1: a noise of a few per cent of V where the tails end.
  auto scaled = [](table t) {
    for (double& v : t.s) v *= 0.1;
    return t;
  };
  const table a = scaled(tabulate(broadened(balanced_lines(beta, 1.0, 2.0), instrument), -12.0, 12.0, 0.01));
  const table b = scaled(tabulate(broadened(balanced_lines(beta, 1.6, 0.0), instrument), -12.0, 12.0, 0.01));
  const counting_noise noise = marlith_noise(1e6);
  const kept_rows ka = keep_last_of_groups(a.w, a.s, 10), kb = keep_last_of_groups(b.w, b.s, 10);
  const int m = static_cast<int>(ka.w.size());
  for (const bool ratio : {false, true}) {
    SCOPED_TRACE(ratio ? "F_1 / F_2" : "F / F_R");
    reading_setup s;
    if (ratio) {
      s.w2 = kb.w.data();
      s.see2 = kb.clean.data();
      s.m2 = m;
    } else {
      s.what = minimised::deconvolved;
      s.resolution = &r;
    }
    auto value = [&](const double* see, const double* see2, double t) {
      const transform_plan p = plan_transform(ka.w.data(), see, m, -6.0, 6.0, 10.0);
      if (!ratio) return resolution_factor(r, t) * trapezoid_sum(p, t);
      const transform_plan q = plan_transform(kb.w.data(), see2, m, -6.0, 6.0, 10.0);
      return trapezoid_sum(p, t) / trapezoid_sum(q, t);
    };
    const double model = quotient_noise_asymmetry(ka.w.data(), ka.clean.data(), m, -6.0, 6.0, s, beta, noise);
    std::vector<double> na, nb;
    const double largest = noisy_asymmetry_spread(
        300, beta,
        [&](int k) {
          na = noisy_copy(ka.clean.data(), m, -k, noise);
          nb = noisy_copy(kb.clean.data(), m, -k, noise);
        },
        [&](double x) { return value(na.data(), nb.data(), x) - value(na.data(), nb.data(), beta - x); },
        [&](double x) { return value(ka.clean.data(), kb.clean.data(), x); });
    EXPECT_GT(model, 0.0);
    EXPECT_NEAR(largest / model, 1.0, 0.15) << largest << " against " << model;
  }
}

}  // namespace
