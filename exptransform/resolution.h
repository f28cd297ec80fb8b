// A measured resolution (instrument) function R(omega), tabulated in rows of
// omega and R: normalised to unit area by the trapezoid over its rows, and its
// two-sided exponential transform F_R(tau) by the trapezoid over all its rows,
// whose reciprocal g = 1 / F_R takes the resolution out of a measured
// transform (F_I = F_S F_R for I = S convolved with R). The kernel computes
// and returns; it writes nothing and never ends the run.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <quorvel-suite/exptransform/exptrans.h>

namespace quorvel_suite::exptransform {

// A table that cannot be a resolution: `row` (from 1; 0 for the table as a
// whole) names the row at fault.
struct resolution_error : std::invalid_argument {
  resolution_error(std::int64_t at, const std::string& text) : std::invalid_argument(text), row(at) {}
  std::int64_t row;
};

// The rows of the resolution with their trapezoid weights: F_R(tau) is the sum
// over i of a_i exp(-w_i tau), a_i = R_i / area times half the width of each
// panel that row i ends. log_a holds log |a_i| (-inf for a_i = 0).
struct resolution_table {
  std::vector<double> w, a, log_a;
  double area = 0.0;    // the trapezoid area of the table as given
  double widest = 0.0;  // the largest |w_i| with a_i != 0
};

// The table (w, r) normalised. Throws resolution_error for columns of different
// lengths or fewer than two rows (row 0), a NaN or infinite value (its row),
// and an area that is not positive (row 0). The area is the sum over the
// panels, in increasing i, of (w_{i+1} - w_i) ((r_i + r_{i+1}) / 2).
resolution_table make_resolution(std::span<const double> w, std::span<const double> r);

// F_R and its first two derivatives at tau, all three divided by exp(scale):
// F_R(tau) = exp(scale) f. scale is 0 where no exponential can overflow
// (|tau| max|w_i| <= 700: the plain sums), else the largest log |a_i| - w_i tau.
struct scaled_slopes {
  double f;
  double d1;
  double d2;
  double scale;
  bool scaled;  // false: the plain sums, scale 0
};
scaled_slopes resolution_slopes(const resolution_table& r, double tau);

// g(tau) = 1 / F_R(tau) (0 where F_R overflows double precision).
double resolution_factor(const resolution_table& r, double tau);

// g at every tau of the grid, on up to `threads` threads (the same values on every count).
std::vector<double> resolution_factors(const resolution_table& r, const tau_grid& grid, int threads = 1);

}  // namespace quorvel_suite::exptransform
