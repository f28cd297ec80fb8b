// The temperature read from the exponential transform. The trapezoid sum is a
// function of tau, F(tau) = sum of a_i exp(-w_i tau) with the panels' weights
// a_i; for a spectrum in detailed balance, S(-w) = exp(-beta w) S(w), F is
// symmetric about tau = beta/2, so its minimum tau* gives beta = 2 tau*. The
// minimum is found on F itself (not on a tau grid) by a safeguarded Newton
// iteration on F', inside a bracket on which F'' > 0 has been shown. The same
// on g F, the transform with a Gaussian resolution of width fwhm removed. The
// kernel computes and returns; it writes nothing and never ends the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include <quorvel-suite/exptransform/exptrans.h>

namespace quorvel_suite::exptransform {

// F, F' and F'' at one tau, each a sum over the panels of the plan in the
// order of trapezoid_sum; f is bit for bit trapezoid_sum(plan, tau).
struct sum_and_slopes {
  double f;
  double d1;
  double d2;
};
sum_and_slopes trapezoid_slopes(const transform_plan& plan, double tau);

// Which function is minimised: F, or g F with g(tau) = exp(-c^2 tau^2 / 4)
// the reciprocal of the transform of the Gaussian resolution.
enum class minimised { transform, deconvolved };

// The value that the rows print for tau: F, or the product g F.
double minimised_value(const transform_plan& plan, minimised what, double tau);

// Why no minimum was found.
enum class minimum_status {
  found,
  no_panels,       // no panel in the window: F is 0
  one_sided,       // every weight lies on one side of w = 0 (or at 0): F is monotone
  not_convex,      // a bracket was found, but the second derivative is not > 0 on all of it
  no_sign_change,  // the slope keeps its sign until the exponentials leave double range
};

// The reading of one function.
struct temperature_reading {
  minimum_status status = minimum_status::no_panels;
  bool negative_weights = false;  // some weights a_i < 0 (S < 0 somewhere)
  double bracket_lo = 0.0;        // where the slope is < 0 ...
  double bracket_hi = 0.0;        // ... and > 0 (found only)
  double tau_min = 0.0;           // tau* (found only)
  double beta = 0.0;              // 2 tau*
  double temperature = 0.0;       // 1 / beta
  double value_min = 0.0;         // F(tau*) or g F(tau*), as a row prints it
  double asymmetry = 0.0;         // largest |V(t) - V(beta - t)| / V(t), t = beta k / 1000, k = 0..1000
  int iterations = 0;             // evaluations of the slope in the bracket
};

// The minimum of F (or g F) of the plan's panels: the bracket is sought from
// tau = 0 in the direction of descent, in steps that double from 1 / max|w_i|;
// on it the slope's zero is found to adjacent binary64 values. The same
// result whatever the tau grid of the rows. The asymmetry's 1001 points are
// shared among up to `threads` threads (as many as pay for their start), with
// the same result for every count.
temperature_reading read_temperature(const transform_plan& plan, minimised what, int threads = 1);

// A slope u and its derivative at a point.
struct rising_slope {
  double u;
  double du;
};

// The zero of a slope that is < 0 at lo (u_lo) and > 0 at hi (u_hi), or 0 at
// both with lo = hi: Newton kept inside the bracket, bisecting where a step
// would leave it or the bracket shrinks too slowly, until lo and hi are
// adjacent doubles; the end whose slope is smaller in magnitude. Each slope
// evaluated adds 1 to `iterations` (at most 4000 in all).
double rising_zero(double lo, double hi, double u_lo, double u_hi, int& iterations,
                   const std::function<rising_slope(double)>& slope);

// The largest |V(t) - V(beta - t)| / V(t) over t = beta k / 1000,
// k = 0..1000, each on its own, taken in increasing k; the points shared
// among up to `threads` threads (as many as pay for their start with `terms`
// exponentials a value), with the same result on every count.
double largest_asymmetry(double beta, std::size_t terms, int threads, const std::function<double(double)>& value);

// An asymmetry above this is large.
inline constexpr double large_asymmetry = 1.0e-4;

// What a large asymmetry says, given the reading over the window and, when
// the table reaches beyond the panels of the window, the reading of the whole
// table.
enum class symmetry_verdict {
  holds,                   // asymmetry <= large_asymmetry
  window_cuts_spectrum,    // large in the window, not over the whole table
  detailed_balance_fails,  // large over the whole table too (or the table ends where the window does)
  unknown,                 // no minimum, so no beta to test
};
symmetry_verdict judge_symmetry(const temperature_reading& window, const temperature_reading* whole_table);

// Whether rows with S != 0 lie beyond the span of the panels that take part
// in the window: then the window cuts the table.
bool table_reaches_beyond(const transform_plan& window_plan, const double* w, const double* see, int m);

}  // namespace quorvel_suite::exptransform
