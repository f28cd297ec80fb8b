#include <quorvel-suite/exptransform/temperature.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <quorvel-suite/parallel/ordered_for.h>

namespace quorvel_suite::exptransform {

namespace {

// One exponential of the sum: a exp(-w tau), a the weight of row w.
struct term {
  double w;
  double a;
};

// The weights of the plan's rows: half the width of each panel that a row
// ends, times its S; a row between two panels of a run gets both halves.
std::vector<term> terms_of(const transform_plan& plan) {
  std::vector<term> terms;
  for (const panel_run& run : plan.runs) {
    for (std::int32_t i = run.first; i <= run.last; ++i) {
      const double a = trapezoid_weight(plan, run, i);
      terms.push_back({plan.w[i], a * plan.see[i]});
    }
  }
  return terms;
}

// The minimised function V = exp(-kappa tau^2) F (kappa = c^2 / 4, or 0 for
// F itself) through F and its slopes: its slope divided by exp(-kappa tau^2),
// which has the sign of V', and the derivative of that.
struct slope_of_v {
  double r;
  double dr;
};

slope_of_v slope_at(const sum_and_slopes& s, double kappa, double tau) {
  const double k2 = 2.0 * kappa;
  return {s.d1 - (k2 * tau) * s.f, (s.d2 - k2 * s.f) - (k2 * tau) * s.d1};
}

// V'' divided by exp(-kappa tau^2).
double curvature_at(const sum_and_slopes& s, double kappa, double tau) {
  const double k2 = 2.0 * kappa;
  return (s.d2 - (2.0 * k2 * tau) * s.d1) + ((k2 * tau) * (k2 * tau) - k2) * s.f;
}

// V'' is the sum of the terms' own second derivatives a q e^phi, with
// phi = -w t - kappa t^2 and q = (w + 2 kappa t)^2 - 2 kappa. Each is bounded
// from below over [u, v] by the ranges of q and e^phi there (both have their
// extreme at t0 = -w / (2 kappa)). True when the sum of those bounds is
// positive with room for rounding: then V'' > 0 on all of [u, v].
bool curvature_positive_on(const std::vector<term>& terms, double kappa, double u, double v) {
  double positive = 0.0;
  double negative = 0.0;
  for (const term& t : terms) {
    if (t.a == 0.0) continue;
    auto phi = [&](double x) { return -(t.w * x) - kappa * (x * x); };
    auto q = [&](double x) {
      const double d = t.w + 2.0 * kappa * x;
      return d * d - 2.0 * kappa;
    };
    const double pu = phi(u), pv = phi(v), qu = q(u), qv = q(v);
    const bool vertex = kappa > 0.0 && u < -t.w / (2.0 * kappa) && -t.w / (2.0 * kappa) < v;
    const double phi_max = vertex ? phi(-t.w / (2.0 * kappa)) : std::max(pu, pv);
    const double phi_min = std::min(pu, pv);
    const double q_min = vertex ? -2.0 * kappa : std::min(qu, qv);
    const double q_max = std::max(qu, qv);
    const double e_min = std::exp(phi_min), e_max = std::exp(phi_max);
    double bound = 0.0;
    if (t.a > 0.0)
      bound = t.a * (q_min >= 0.0 ? e_min * q_min : e_max * q_min);
    else
      bound = t.a * (q_max >= 0.0 ? e_max * q_max : e_min * q_max);
    if (!std::isfinite(bound)) return false;
    if (bound > 0.0)
      positive += bound;
    else
      negative -= bound;
  }
  return positive - negative > 1.0e-12 * (positive + negative);
}

// V'' > 0 on all of [u, v]: the bound on the interval, or on its halves, to
// `depth` halvings; a point where V'' <= 0 settles it the other way. An
// interval that no halving decides counts as not shown.
bool convex_on(const transform_plan& plan, const std::vector<term>& terms, double kappa, double u, double v,
               int depth) {
  if (curvature_positive_on(terms, kappa, u, v)) return true;
  const double mid = u + 0.5 * (v - u);
  if (!(curvature_at(trapezoid_slopes(plan, mid), kappa, mid) > 0.0)) return false;
  if (depth == 0 || !(u < mid && mid < v)) return false;
  return convex_on(plan, terms, kappa, u, mid, depth - 1) && convex_on(plan, terms, kappa, mid, v, depth - 1);
}

constexpr int convexity_depth = 10;

double kappa_of(const transform_plan& plan, minimised what) {
  return what == minimised::deconvolved ? plan.c2 * 0.25 : 0.0;
}

}  // namespace

sum_and_slopes trapezoid_slopes(const transform_plan& plan, double tau) {
  const double* w = plan.w;
  const double* see = plan.see;
  double f = 0.0, d1 = 0.0, d2 = 0.0;
  for (const panel_run& run : plan.runs) {
    double left = std::exp(-(w[run.first] * tau));
    for (std::int32_t p = run.first; p < run.last; ++p) {
      const double right = std::exp(-(w[p + 1] * tau));
      const double width = w[p + 1] - w[p];
      const double sl = see[p] * left;
      const double sr = see[p + 1] * right;
      f = f + (width * ((sl + sr) * 0.5));
      d1 = d1 - (width * (((w[p] * sl) + (w[p + 1] * sr)) * 0.5));
      d2 = d2 + (width * ((((w[p] * w[p]) * sl) + ((w[p + 1] * w[p + 1]) * sr)) * 0.5));
      left = right;
    }
  }
  return {f, d1, d2};
}

double minimised_value(const transform_plan& plan, minimised what, double tau) {
  const double ft = trapezoid_sum(plan, tau);
  if (what == minimised::transform) return ft;
  const double g = std::exp(-(plan.c2 * ((tau * tau) * 0.25)));
  return g * ft;
}

temperature_reading read_temperature(const transform_plan& plan, minimised what, int threads) {
  temperature_reading reading;
  const std::vector<term> terms = terms_of(plan);
  double widest = 0.0;
  bool below = false, above = false;
  for (const term& t : terms) {
    if (t.a == 0.0) continue;
    if (t.a < 0.0) reading.negative_weights = true;
    if (t.w < 0.0) below = true;
    if (t.w > 0.0) above = true;
    widest = std::max(widest, std::fabs(t.w));
  }
  if (terms.empty()) return reading;
  reading.status = minimum_status::one_sided;
  if (!below || !above || !(widest > 0.0) || !std::isfinite(widest)) return reading;

  const double kappa = kappa_of(plan, what);
  auto slope = [&](double tau) { return slope_at(trapezoid_slopes(plan, tau), kappa, tau); };

  // The bracket: from 0 downhill, at 1, 2, 4, ... times 1 / max|w|, to the
  // first point where the slope has turned.
  const double r0 = slope(0.0).r;
  double lo = 0.0, hi = 0.0, r_lo = r0, r_hi = r0;
  bool bracketed = r0 == 0.0;
  if (!bracketed && std::isfinite(r0)) {
    const double dir = r0 < 0.0 ? 1.0 : -1.0;
    double previous = 0.0, r_previous = r0;
    for (int k = 0; k < 2100; ++k) {
      const double t = dir * std::ldexp(1.0 / widest, k);
      const double r = slope(t).r;
      const double v = minimised_value(plan, what, t);
      if (!std::isfinite(t) || !std::isfinite(r) || !std::isfinite(v) || v == 0.0) break;
      if (dir * r >= 0.0) {
        bracketed = true;
        if (dir > 0.0) {
          lo = previous, r_lo = r_previous, hi = t, r_hi = r;
        } else {
          lo = t, r_lo = r, hi = previous, r_hi = r_previous;
        }
        break;
      }
      previous = t;
      r_previous = r;
    }
  }
  if (!bracketed) {
    reading.status = minimum_status::no_sign_change;
    return reading;
  }
  if (r_lo == 0.0) hi = lo, r_hi = r_lo;
  if (r_hi == 0.0) lo = hi, r_lo = r_hi;
  reading.bracket_lo = lo;
  reading.bracket_hi = hi;
  // A slope that vanishes at a point of the search is a minimum only where V'' > 0.
  const bool convex = lo < hi ? convex_on(plan, terms, kappa, lo, hi, convexity_depth)
                              : curvature_at(trapezoid_slopes(plan, lo), kappa, lo) > 0.0;
  if (!convex) {
    reading.status = minimum_status::not_convex;
    return reading;
  }

  reading.tau_min = rising_zero(lo, hi, r_lo, r_hi, reading.iterations, [&](double x) {
    const slope_of_v s = slope(x);
    return rising_slope{s.r, s.dr};
  });
  reading.status = minimum_status::found;
  reading.beta = 2.0 * reading.tau_min;
  reading.temperature = 1.0 / reading.beta;
  reading.value_min = minimised_value(plan, what, reading.tau_min);

  reading.asymmetry =
      largest_asymmetry(reading.beta, terms.size(), threads, [&](double t) { return minimised_value(plan, what, t); });
  return reading;
}

// Newton on the slope, kept inside [lo, hi] (slope < 0 at lo, > 0 at hi),
// bisecting where a step would leave it or the bracket shrinks too slowly,
// until lo and hi are adjacent doubles.
double rising_zero(double lo, double hi, double u_lo, double u_hi, int& iterations,
                   const std::function<rising_slope(double)>& slope) {
  double x = lo + 0.5 * (hi - lo);
  double width_before = hi - lo;
  double width_now = hi - lo;
  while (lo < hi && std::nextafter(lo, hi) < hi && iterations < 4000) {
    const rising_slope s = slope(x);
    ++iterations;
    if (s.u == 0.0) {
      lo = hi = x;
      u_lo = u_hi = 0.0;
      break;
    }
    if (s.u < 0.0)
      lo = x, u_lo = s.u;
    else
      hi = x, u_hi = s.u;
    if (!(std::nextafter(lo, hi) < hi)) break;
    double next = x - s.u / s.du;
    if (!(s.du > 0.0) || !std::isfinite(next)) next = lo + 0.5 * (hi - lo);
    if (next <= lo) next = std::nextafter(lo, hi);
    if (next >= hi) next = std::nextafter(hi, lo);
    const double width = hi - lo;
    if (width > 0.5 * width_before) next = lo + 0.5 * (hi - lo);
    width_before = width_now;
    width_now = width;
    if (!(lo < next && next < hi)) break;
    x = next;
  }
  return std::fabs(u_lo) <= std::fabs(u_hi) ? lo : hi;
}

double largest_asymmetry(double beta, std::size_t terms, int threads, const std::function<double(double)>& value) {
  auto asymmetry_at = [&](std::int64_t k) {
    const double t = (beta * static_cast<double>(k)) / 1000.0;
    const double v = value(t);
    return std::fabs(v - value(beta - t)) / v;
  };
  double largest = 0.0;
  auto keep_largest = [&](std::int64_t, const double& a) {
    if (!(a <= largest)) largest = a;
    return true;
  };
  const double starts = static_cast<double>(terms) * 2002.0 / 16384.0;
  const int worth = static_cast<int>(std::clamp(std::sqrt(starts), 1.0, 1024.0));
  parallel::ordered_for(1001, std::min(threads, worth), asymmetry_at, keep_largest);
  return largest;
}

symmetry_verdict judge_symmetry(const temperature_reading& window, const temperature_reading* whole_table) {
  if (window.status != minimum_status::found) return symmetry_verdict::unknown;
  if (window.asymmetry <= large_asymmetry) return symmetry_verdict::holds;
  if (whole_table != nullptr && whole_table->status == minimum_status::found &&
      whole_table->asymmetry <= large_asymmetry)
    return symmetry_verdict::window_cuts_spectrum;
  return symmetry_verdict::detailed_balance_fails;
}

bool table_reaches_beyond(const transform_plan& window_plan, const double* w, const double* see, int m) {
  if (window_plan.runs.empty()) return m > 0;
  double lowest = w[window_plan.runs.front().first], highest = lowest;
  for (const panel_run& run : window_plan.runs)
    for (std::int32_t i = run.first; i <= run.last; ++i)
      lowest = std::min(lowest, w[i]), highest = std::max(highest, w[i]);
  for (int i = 0; i < m; ++i)
    if (see[i] != 0.0 && (w[i] < lowest || w[i] > highest)) return true;
  return false;
}

}  // namespace quorvel_suite::exptransform
