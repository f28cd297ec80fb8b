/*
 * Turns the asymmetry of a temperature reading into the shift of beta it can explain, and
 * estimates the asymmetry that noise in the rows gives by itself. The first divides by a
 * logarithmic slope taken at both ends of [0, beta]; the second gathers the rows of the plan's
 * panel runs once, then carries their variances through to V(t) - V(beta - t) at each t.
 */
#include <quorvel-suite/exptransform/temperature_judgement.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quorvel_suite::exptransform {

namespace {

// |V'/V| at tau: F'/F, plus for g F the slope of log g, -c^2 tau / 2.
double log_slope(const transform_plan& plan, minimised what, double tau) {
  const sum_and_slopes s = trapezoid_slopes(plan, tau);
  double r = s.d1 / s.f;
  if (what == minimised::deconvolved) r = r - ((plan.c2 * tau) * 0.5);
  return std::fabs(r);
}

}  // namespace

double beta_shift_of_asymmetry(const transform_plan& plan, minimised what, const temperature_reading& r) {
  if (r.status != minimum_status::found) return 0.0;
  const double l = std::max(log_slope(plan, what, 0.0), log_slope(plan, what, r.beta));
  // The negated test also turns away a NaN, so the division below sees only a positive, finite
  // slope. An asymmetry of 0.002 with l = 4 gives a shift of 0.0005.
  if (!(l > 0.0) || !std::isfinite(l)) return 0.0;
  return r.asymmetry / l;
}

double beta_allowance(const transform_plan& window_plan, minimised what, const temperature_reading& window,
                      const temperature_reading& whole_table) {
  return std::max(beta_tolerance * std::fabs(whole_table.beta), beta_shift_of_asymmetry(window_plan, what, window));
}

double noise_asymmetry(const transform_plan& plan, minimised what, double beta, const counting_noise& noise) {
  // Each row's trapezoid weight (the half widths of the panels it ends) and
  // the variance of its value.
  struct row_noise {
    double w;
    double a;
    double var;
  };
  std::vector<row_noise> rows;
  const double spread = static_cast<double>(noise.spread);
  for (const panel_run& run : plan.runs) {
    for (std::int32_t i = run.first; i <= run.last; ++i) {
      const double a = trapezoid_weight(plan, run, i);
      const double s = plan.see[i];
      if (!(s >= noise.threshold)) continue;
      rows.push_back({plan.w[i], a, (s / noise.count_scale) * (spread * spread)});
    }
  }
  double largest = 0.0;
  for (int k = 0; k <= 100; ++k) {
    const double t = (beta * static_cast<double>(k)) / 100.0;
    double g1 = 1.0, g2 = 1.0;
    if (what == minimised::deconvolved) {
      g1 = std::exp(-(plan.c2 * ((t * t) * 0.25)));
      g2 = std::exp(-(plan.c2 * (((beta - t) * (beta - t)) * 0.25)));
    }
    double var = 0.0;
    for (const row_noise& n : rows) {
      // One row's noise enters V(t) and V(beta - t) together, so its two coefficients are
      // subtracted before squaring; at k = 50 they cancel up to rounding.
      const double d = n.a * ((g1 * std::exp(-(n.w * t))) - (g2 * std::exp(-(n.w * (beta - t)))));
      var = var + ((d * d) * n.var);
    }
    const double share = std::sqrt(var) / std::fabs(minimised_value(plan, what, t));
    // Where V(t) is 0 the quotient is infinite or NaN, and the point is passed over.
    if (std::isfinite(share)) largest = std::max(largest, share);
  }
  return largest;
}

}  // namespace quorvel_suite::exptransform
