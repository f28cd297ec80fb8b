#include <quorvel-suite/exptransform/measured_temperature.h>

#include <algorithm>
#include <cmath>

#include <quorvel-suite/exptransform/temperature_judgement.h>
#include <quorvel-suite/parallel/ordered_for.h>

namespace quorvel_suite::exptransform {

namespace {

// The largest |w| of the rows of the plan's runs with S != 0, and whether such
// rows lie below and above w = 0.
struct reach {
  double widest = 0.0;
  bool below = false;
  bool above = false;
  bool negative = false;  // some S < 0
};

reach reach_of(const transform_plan& plan) {
  reach r;
  for (const panel_run& run : plan.runs)
    for (std::int32_t i = run.first; i <= run.last; ++i) {
      if (plan.see[i] == 0.0) continue;
      if (plan.see[i] < 0.0) r.negative = true;
      if (plan.w[i] < 0.0) r.below = true;
      if (plan.w[i] > 0.0) r.above = true;
      r.widest = std::max(r.widest, std::fabs(plan.w[i]));
    }
  return r;
}

// The quotient V = N / D of two sums with their slopes: N the window's
// trapezoid sum, D the resolution's transform or the second table's sum.
struct quotient {
  const transform_plan& num;
  const transform_plan* second;        // a ratio
  const resolution_table* resolution;  // else

  scaled_slopes den(double tau) const {
    if (second != nullptr) {
      const sum_and_slopes d = trapezoid_slopes(*second, tau);
      return {d.f, d.d1, d.d2, 0.0, false};
    }
    return resolution_slopes(*resolution, tau);
  }
  // V' times D^2 (exp(-scale) left out: the sign of V') and its derivative.
  struct slope {
    double r;
    double dr;
    double curvature;  // V'' times D^3, with the sign of V'' where D > 0
  };
  slope slope_at(double tau) const {
    const sum_and_slopes n = trapezoid_slopes(num, tau);
    const scaled_slopes d = den(tau);
    const double r = (n.d1 * d.f) - (n.f * d.d1);
    const double dr = (n.d2 * d.f) - (n.f * d.d2);
    return {r, dr, (dr * d.f) - (2.0 * d.d1) * r};
  }
  double value(double tau) const {
    const double n = trapezoid_sum(num, tau);
    if (second != nullptr) return n / trapezoid_sum(*second, tau);
    return resolution_factor(*resolution, tau) * n;
  }
};

std::size_t rows_of(const transform_plan& plan) {
  std::size_t n = 0;
  for (const panel_run& run : plan.runs) n += static_cast<std::size_t>(run.last - run.first + 1);
  return n;
}

// A bracket of a zero of the slope: r < 0 at one end, > 0 at the other (or 0
// at both, lo = hi).
struct bracket {
  double lo, hi, r_lo, r_hi;
};

// The point of the bracket where the slope vanishes, to adjacent doubles,
// the slope turned to rise through the bracket.
double refine(const quotient& q, bracket b, int& iterations) {
  const double sigma = (b.r_lo > 0.0 || b.r_hi < 0.0) ? -1.0 : 1.0;
  return rising_zero(b.lo, b.hi, sigma * b.r_lo, sigma * b.r_hi, iterations, [&](double x) {
    const auto s = q.slope_at(x);
    return rising_slope{sigma * s.r, sigma * s.dr};
  });
}

// |var_1 - var_2| / (var_1 + var_2) of a ratio at tau: the variances in w of
// the two spectra times exp(-tau w).
double contrast_at(const quotient& q, double tau) {
  const sum_and_slopes a = trapezoid_slopes(q.num, tau);
  const sum_and_slopes b = trapezoid_slopes(*q.second, tau);
  const double ma = -a.d1 / a.f, mb = -b.d1 / b.f;
  const double va = a.d2 / a.f - ma * ma, vb = b.d2 / b.f - mb * mb;
  return std::fabs(va - vb) / (va + vb);
}

// Pieces into which a ratio's search divides each doubling step, so that
// stationary points close together are told apart.
constexpr int ratio_pieces = 16;

// The stationary point of the quotient: for a minimum, the first turn of the
// slope downhill from 0 (as the plain reading seeks it); for a ratio
// (any_kind), every turn of the slope out to where V leaves double range on
// either side, and of those the point about which V is most nearly symmetric
// (a ratio is symmetric about beta / 2; its other stationary points come in
// pairs about it).
measured_reading read_quotient(const quotient& q, bool any_kind, int threads) {
  measured_reading out;
  temperature_reading& reading = out.reading;
  const reach rn = reach_of(q.num);
  reading.negative_weights = rn.negative;
  if (q.num.runs.empty() || (q.second != nullptr && q.second->runs.empty())) return out;
  double widest = rn.widest;
  if (q.second != nullptr) {
    const reach r2 = reach_of(*q.second);
    reading.negative_weights = reading.negative_weights || r2.negative;
    widest = std::max(widest, r2.widest);
  }
  reading.status = minimum_status::one_sided;
  if (!any_kind && (!rn.below || !rn.above)) return out;
  if (!(widest > 0.0) || !std::isfinite(widest)) return out;

  auto usable = [&](double t, double r) {
    const double v = q.value(t);
    return std::isfinite(t) && std::isfinite(r) && std::isfinite(v) && v != 0.0;
  };
  const double r0 = q.slope_at(0.0).r;
  std::vector<bracket> found;
  if (r0 == 0.0) found.push_back({0.0, 0.0, 0.0, 0.0});
  if (std::isfinite(r0) && (r0 != 0.0 || any_kind)) {
    const double downhill = r0 < 0.0 ? 1.0 : -1.0;
    for (int side = 0; side < (any_kind ? 2 : 1); ++side) {
      const double dir = side == 0 ? downhill : -downhill;
      double previous = 0.0, r_previous = r0;
      bool open = true;
      for (int k = 0; k < 2100 && open && (any_kind || found.empty()); ++k) {
        const double step_end = dir * std::ldexp(1.0 / widest, k);
        const double step_start = k == 0 ? 0.0 : dir * std::ldexp(1.0 / widest, k - 1);
        for (int piece = 1; piece <= (any_kind ? ratio_pieces : 1) && open; ++piece) {
          const double t = piece == (any_kind ? ratio_pieces : 1)
                               ? step_end
                               : step_start + ((step_end - step_start) * piece) / ratio_pieces;
          const double r = q.slope_at(t).r;
          if (!usable(t, r)) {
            open = false;
            break;
          }
          if (r == 0.0 || (r < 0.0) != (r_previous < 0.0)) {
            if (r_previous != 0.0 || previous != 0.0) {
              if (dir > 0.0)
                found.push_back({previous, t, r_previous, r});
              else
                found.push_back({t, previous, r, r_previous});
            }
            if (!any_kind) break;
          }
          previous = t;
          r_previous = r;
        }
      }
    }
  }
  if (found.empty()) {
    reading.status = minimum_status::no_sign_change;
    return out;
  }
  const std::size_t terms = rows_of(q.num) + (q.second != nullptr ? rows_of(*q.second) : q.resolution->w.size());
  auto value = [&](double t) { return q.value(t); };
  bool have = false;
  for (bracket b : found) {
    if (b.r_lo == 0.0) b.hi = b.lo, b.r_hi = b.r_lo;
    if (b.r_hi == 0.0) b.lo = b.hi, b.r_lo = b.r_hi;
    const bool maximum = b.r_lo > 0.0 || b.r_hi < 0.0;
    int iterations = 0;
    const double tau = refine(q, b, iterations);
    // The kind holds only where V'' has its sign (D > 0: a resolution of
    // positive area, a second spectrum of positive transform).
    const double d = q.den(tau).f;
    const double curvature = q.slope_at(tau).curvature * (d < 0.0 ? -1.0 : 1.0);
    if (!((maximum ? -1.0 : 1.0) * curvature > 0.0)) {
      if (!have) {
        reading.status = minimum_status::not_convex;
        reading.bracket_lo = b.lo;
        reading.bracket_hi = b.hi;
      }
      continue;
    }
    const double asymmetry = largest_asymmetry(2.0 * tau, terms, std::max(threads, 1), value);
    if (have && !(asymmetry < reading.asymmetry)) continue;
    have = true;
    reading.status = minimum_status::found;
    reading.bracket_lo = b.lo;
    reading.bracket_hi = b.hi;
    reading.iterations = iterations;
    out.maximum = maximum;
    reading.tau_min = tau;
    reading.asymmetry = asymmetry;
  }
  if (!have) {
    if (q.second != nullptr) out.contrast = contrast_at(q, 0.0);
    return out;
  }
  const double tau = reading.tau_min;
  reading.beta = 2.0 * tau;
  reading.temperature = 1.0 / reading.beta;
  reading.value_min = q.value(tau);
  if (q.second != nullptr) out.contrast = contrast_at(q, tau);
  return out;
}

// V(0) and -V'(0), and the spread of beta that the asymmetry implies.
void add_moments(measured_reading& out, const transform_plan& plan, const reading_setup& s,
                 const transform_plan* second) {
  const sum_and_slopes n = trapezoid_slopes(plan, 0.0);
  double v = n.f, dv = n.d1;
  if (s.what == minimised::deconvolved && s.resolution != nullptr) {
    // F_R(0) and its slope are plain sums at tau = 0.
    const scaled_slopes d = resolution_slopes(*s.resolution, 0.0);
    v = n.f / d.f;
    dv = ((n.d1 * d.f) - (n.f * d.d1)) / (d.f * d.f);
  }
  out.area = v;
  out.first_moment = -dv;
  if (second != nullptr) {
    const sum_and_slopes b = trapezoid_slopes(*second, 0.0);
    out.area2 = b.f;
    out.first_moment2 = -b.d1;
    v = n.f / b.f;
    dv = ((n.d1 * b.f) - (n.f * b.d1)) / (b.f * b.f);
  }
  if (out.reading.status == minimum_status::found) out.beta_uncertainty = out.reading.asymmetry * std::fabs(v / dv);
}

}  // namespace

bool reads_quotient(const reading_setup& s) {
  return s.w2 != nullptr || (s.what == minimised::deconvolved && s.resolution != nullptr);
}

measured_reading read_measured(const double* w, const double* see, int m, double wlo, double whi,
                               const reading_setup& s, int threads) {
  const transform_plan plan = plan_transform(w, see, m, wlo, whi, s.fwhm);
  measured_reading out;
  if (s.w2 != nullptr) {
    const transform_plan second = plan_transform(s.w2, s.see2, s.m2, wlo, whi, s.fwhm);
    out = read_quotient({plan, &second, nullptr}, true, threads);
    add_moments(out, plan, s, &second);
    return out;
  }
  if (reads_quotient(s)) {
    out = read_quotient({plan, nullptr, s.resolution}, false, threads);
  } else {
    out.reading = read_temperature(plan, s.what, threads);
  }
  add_moments(out, plan, s, nullptr);
  return out;
}

measured_temperature measured_temperature_of_rows(const double* w, const double* see, int m, double wlo, double whi,
                                                  const reading_setup& s, int threads, const counting_noise* noise) {
  measured_temperature out = measured_temperature_of_rows(w, see, m, wlo, whi, s, threads);
  if (noise == nullptr) return out;
  // The asymmetry that the noise gives by itself: a broken balance within it
  // is the noise's, not the spectrum's.
  if (!reads_quotient(s))
    weigh_noise(out.table, w, see, m, wlo, whi, s.fwhm, s.what, *noise);
  else
    weigh_quotient_noise(out.table, w, see, m, wlo, whi, s, *noise, out.extra.beta_uncertainty);
  return out;
}

measured_temperature measured_temperature_of_rows(const double* w, const double* see, int m, double wlo, double whi,
                                                  const reading_setup& s, int threads) {
  measured_temperature out;
  if (!reads_quotient(s)) {
    out.table = temperature_of_rows(w, see, m, wlo, whi, s.fwhm, s.what, threads);
    out.extra.reading = out.table.reading;
    add_moments(out.extra, plan_transform(w, see, m, wlo, whi, s.fwhm), s, nullptr);
    return out;
  }
  out.extra = read_measured(w, see, m, wlo, whi, s, threads);
  table_temperature& t = out.table;
  t.reading = out.extra.reading;
  const transform_plan plan = plan_transform(w, see, m, wlo, whi, s.fwhm);
  t.table_beyond_window = table_reaches_beyond(plan, w, see, m);
  if (s.w2 != nullptr)
    t.table_beyond_window =
        t.table_beyond_window ||
        table_reaches_beyond(plan_transform(s.w2, s.see2, s.m2, wlo, whi, s.fwhm), s.w2, s.see2, s.m2);
  // The whole table, whenever it reaches beyond the window: it tells a window
  // that cuts the spectrum from a broken balance, and shows a cut that leaves
  // the window's quotient symmetric.
  if (t.table_beyond_window) t.whole_table = read_measured(w, see, m, -INFINITY, INFINITY, s, threads).reading;
  t.verdict = judge_symmetry(t.reading, whole_table_of(t));
  const temperature_reading* whole = whole_table_of(t);
  if (t.reading.status == minimum_status::found && whole != nullptr && whole->status == minimum_status::found) {
    // The shift of beta the window's asymmetry accounts for, as for F.
    const double shift = std::isfinite(out.extra.beta_uncertainty) ? out.extra.beta_uncertainty : 0.0;
    t.beta_allowed = std::max(beta_tolerance * std::fabs(whole->beta), shift);
    t.beta_differs = !(std::fabs(t.reading.beta - whole->beta) <= t.beta_allowed);
    if (t.beta_differs && t.verdict == symmetry_verdict::holds) t.verdict = symmetry_verdict::window_cuts_spectrum;
  }
  return out;
}

double quotient_noise_asymmetry(const double* w, const double* see, int m, double wlo, double whi,
                                const reading_setup& s, double beta, const counting_noise& noise) {
  if (!reads_quotient(s)) return no_value;
  const transform_plan plan = plan_transform(w, see, m, wlo, whi, s.fwhm);
  transform_plan second{};
  if (s.w2 != nullptr) second = plan_transform(s.w2, s.see2, s.m2, wlo, whi, s.fwhm);
  const quotient q{plan, s.w2 != nullptr ? &second : nullptr, s.resolution};
  // The coefficient of deviate i in V(t) - V(beta - t): the trapezoid weight
  // of the row times its noise scale sqrt(S / s), times the derivative of the
  // quotient by the row's sum at t and at beta - t.
  const auto rows = static_cast<std::size_t>(std::max(m, s.w2 != nullptr ? s.m2 : 0));
  std::vector<double> c(rows);
  auto add_rows = [&](const transform_plan& p, double t, double u, double ft, double fu) {
    for (const panel_run& run : p.runs)
      for (std::int32_t i = run.first; i <= run.last; ++i) {
        const double a = trapezoid_weight(p, run, i);
        const double v = p.see[i];
        if (!(v >= noise.threshold)) continue;
        c[static_cast<std::size_t>(i)] +=
            (a * std::sqrt(v / noise.count_scale)) * ((ft * std::exp(-(p.w[i] * t))) - (fu * std::exp(-(p.w[i] * u))));
      }
  };
  const double spread = static_cast<double>(noise.spread);
  double largest = 0.0;
  for (int k = 0; k <= 100; ++k) {
    const double t = (beta * static_cast<double>(k)) / 100.0;
    const double u = beta - t;
    std::fill(c.begin(), c.end(), 0.0);
    if (s.w2 != nullptr) {
      // d(F_1 / F_2) = dF_1 / F_2 - (F_1 / F_2^2) dF_2.
      const double f1t = trapezoid_sum(plan, t), f1u = trapezoid_sum(plan, u);
      const double f2t = trapezoid_sum(second, t), f2u = trapezoid_sum(second, u);
      add_rows(plan, t, u, 1.0 / f2t, 1.0 / f2u);
      add_rows(second, t, u, -(f1t / (f2t * f2t)), -(f1u / (f2u * f2u)));
    } else {
      // F / F_R: the resolution carries no noise.
      add_rows(plan, t, u, resolution_factor(*s.resolution, t), resolution_factor(*s.resolution, u));
    }
    double var = 0.0;
    for (const double ci : c) var = var + ((ci * ci) * (spread * spread));
    const double share = std::sqrt(var) / std::fabs(q.value(t));
    if (std::isfinite(share)) largest = std::max(largest, share);
  }
  return largest;
}

void weigh_quotient_noise(table_temperature& t, const double* w, const double* see, int m, double wlo, double whi,
                          const reading_setup& s, const counting_noise& noise, double beta_uncertainty) {
  if (t.reading.status != minimum_status::found) return;
  t.noise_asymmetry = quotient_noise_asymmetry(w, see, m, wlo, whi, s, t.reading.beta, noise);
  t.within_noise = t.verdict == symmetry_verdict::detailed_balance_fails &&
                   !asymmetry_beyond_noise(t.reading.asymmetry, t.noise_asymmetry);
  const temperature_reading* whole = whole_table_of(t);
  if (whole == nullptr || whole->status != minimum_status::found) return;
  const double whole_noise = quotient_noise_asymmetry(w, see, m, -INFINITY, INFINITY, s, whole->beta, noise);
  // beta_uncertainty is the asymmetry times |V(0) / V'(0)|.
  const double per_asymmetry = t.reading.asymmetry > 0.0 ? beta_uncertainty / t.reading.asymmetry : 0.0;
  // (the whole table's |V(0) / V'(0)| taken as the window's)
  judge_cut_against_noise(t, whole_noise, (noise_margin * t.noise_asymmetry) * per_asymmetry,
                          (whole_spread * whole_noise) * per_asymmetry);
}

double noise_asymmetry_of_ensemble(const ensemble_problem& p, double beta) {
  const bool quotient =
      p.w2 != nullptr || (p.resolution != nullptr && p.temperature == std::optional(minimised::deconvolved));
  return quotient ? ensemble_quotient_noise_asymmetry(p, beta) : ensemble_noise_asymmetry(p, beta);
}

double ensemble_quotient_noise_asymmetry(const ensemble_problem& p, double beta) {
  reading_setup s;
  s.what = p.temperature.value_or(minimised::transform);
  s.fwhm = p.fwhm;
  s.resolution = p.resolution;
  auto found = [&](const double* clean, std::int64_t m) {
    std::vector<double> v(static_cast<std::size_t>(m));
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = noise_free_value(clean[i], p.noise);
    return v;
  };
  const std::vector<double> first = found(p.clean, p.m);
  std::vector<double> second;
  if (p.w2 != nullptr) {
    second = found(p.clean2, p.m2);
    s.w2 = p.w2;
    s.see2 = second.data();
    s.m2 = static_cast<int>(p.m2);
  }
  return quotient_noise_asymmetry(p.w, first.data(), static_cast<int>(p.m), p.wlo, p.whi, s, beta, p.noise);
}

double scan_x(double x1, double x2, int n, int k) {
  if (n <= 1) return x1;
  return x1 + ((x2 - x1) * static_cast<double>(k)) / static_cast<double>(n - 1);
}

settling judge_settling(const std::vector<double>& betas, double tolerance, double widest_asymmetry) {
  settling out;
  const int n = static_cast<int>(betas.size());
  if (n == 0) return out;
  out.first = std::max(0, std::min(n - 2, n - (n + 3) / 4));
  double lo = betas[static_cast<std::size_t>(out.first)], hi = lo;
  bool nan = false;
  for (int k = out.first; k < n; ++k) {
    const double b = betas[static_cast<std::size_t>(k)];
    if (std::isnan(b)) nan = true;
    lo = std::min(lo, b);
    hi = std::max(hi, b);
  }
  out.span = nan ? no_value : hi - lo;
  const double last = betas.back();
  out.allowed = std::max(1.0e-6 * std::fabs(last), std::isnan(tolerance) ? 0.0 : tolerance);
  out.asymmetric = !(widest_asymmetry <= large_asymmetry);
  out.settled = !nan && out.span <= out.allowed && !out.asymmetric;
  return out;
}

}  // namespace quorvel_suite::exptransform
