// What a temperature reading is weighed against: the asymmetry that marlith's
// counting noise gives by itself, against the spread of many noisy copies,
// and the shift of beta that an asymmetry accounts for, against a spectrum
// whose centre of symmetry is moved.
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include <quorvel-suite/exptransform/exptrans.h>
#include <quorvel-suite/exptransform/noisy_copy.h>
#include <quorvel-suite/exptransform/temperature.h>
#include <quorvel-suite/exptransform/temperature_judgement.h>

#include "support/noisy_spread.h"

namespace exptransform = quorvel_suite::exptransform;

namespace {

using exptransform::minimised;

// A spectrum in balance at beta on `rows` rows of -10..10, in counts of
// 1e-6 near the peak of height `height`.
struct table {
  std::vector<double> w, s;
};
table balanced(double beta, int rows, double height) {
  table t;
  for (int i = 0; i < rows; ++i) {
    const double w = -10.0 + 20.0 * i / (rows - 1);
    t.w.push_back(w);
    t.s.push_back(height * std::exp(-w * w / 8.0) / (1.0 + std::exp(-beta * w)));
  }
  return t;
}

TEST(TemperatureJudgement, TheNoiseAsymmetryIsTheSpreadOfNoisyCopies) {
  const double beta = 1.2;
  const table t = balanced(beta, 2400, 1e-3);
  const exptransform::counting_noise noise = exptransform::marlith_noise(1e6);
  for (const minimised what : {minimised::transform, minimised::deconvolved}) {
    SCOPED_TRACE(what == minimised::transform ? "F" : "g F");
    // The model's asymmetry, on the kept rows as the noise finds them.
    exptransform::kept_rows kept = exptransform::keep_last_of_groups(t.w, t.s, 10);
    for (double& v : kept.clean) v = exptransform::noise_free_value(v, noise);
    const auto m = static_cast<int>(kept.w.size());
    const auto clean_plan = exptransform::plan_transform(kept.w.data(), kept.clean.data(), m, -5.0, 5.0, 4.0);
    const double model = exptransform::noise_asymmetry(clean_plan, what, beta, noise);
    // The spread of V(t) - V(beta - t) over 300 noisy copies, over V(t), the
    // largest over the same points.
    exptransform::noisy_copy_result c;
    exptransform::transform_plan p{};
    const double largest = noisy_asymmetry_spread(
        300, beta,
        [&](int k) {
          c = exptransform::noisy_copy(t.w, t.s, 10, k, 1e6);
          p = exptransform::plan_transform(c.w.data(), c.s.data(), m, -5.0, 5.0, 4.0);
        },
        [&](double x) {
          return exptransform::minimised_value(p, what, x) - exptransform::minimised_value(p, what, beta - x);
        },
        [&](double x) { return exptransform::minimised_value(clean_plan, what, x); });
    EXPECT_GT(model, 0.0);
    EXPECT_NEAR(largest / model, 1.0, 0.15) << largest << " against " << model;
  }
}

TEST(TemperatureJudgement, AnAsymmetryAccountsForTheShiftOfItsCentre) {
  // F of a balanced table read about a centre moved by d: its asymmetry
  // about the moved centre, over the largest |F'/F|, gives d back to first
  // order.
  const double beta = 0.8;
  const table t = balanced(beta, 4001, 1.0);
  const auto plan = exptransform::plan_transform(t.w.data(), t.s.data(), 4001, -10.0, 10.0, 10.0);
  const exptransform::temperature_reading r = exptransform::read_temperature(plan, minimised::transform);
  ASSERT_EQ(r.status, exptransform::minimum_status::found);
  EXPECT_NEAR(r.beta, beta, 1e-9);
  EXPECT_EQ(exptransform::beta_shift_of_asymmetry(plan, minimised::transform, r),
            r.asymmetry / std::max(std::fabs(exptransform::trapezoid_slopes(plan, 0.0).d1 /
                                             exptransform::trapezoid_slopes(plan, 0.0).f),
                                   std::fabs(exptransform::trapezoid_slopes(plan, r.beta).d1 /
                                             exptransform::trapezoid_slopes(plan, r.beta).f)));
  for (const double d : {1e-3, 1e-2}) {
    exptransform::temperature_reading moved = r;
    moved.beta = beta + d;
    double largest = 0.0;
    for (int k = 0; k <= 1000; ++k) {
      const double x = (moved.beta * k) / 1000.0;
      const double v = exptransform::minimised_value(plan, minimised::transform, x);
      largest = std::max(largest,
                         std::fabs(v - exptransform::minimised_value(plan, minimised::transform, moved.beta - x)) / v);
    }
    moved.asymmetry = largest;
    EXPECT_NEAR(exptransform::beta_shift_of_asymmetry(plan, minimised::transform, moved), d, 0.1 * d);
  }
}

}  // namespace
