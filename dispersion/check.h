// The report of quorvel's check: the poles where the quadrature's value q
// differs from the exact value x by more than factor * (S + |x|), S the
// largest |x| of the run (the scale of the transform, so that the verdict
// does not depend on the unit of the table), worst first, as fixed-width text
// lines for the driver to write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quorvel_suite::dispersion {

inline constexpr double check_factor = 0.001;

// Column names over the report lines, one right-justified name per field.
inline constexpr const char* check_heading = "           pole     quadrature          exact     difference";

// The scale S of a check: the largest finite |x| (0 when there is none; an
// infinite x, a pole on a jump, does not set it).
double check_scale(std::span<const double> x);

// Whether the pole with the quadrature's value q and the exact value x is off
// at `factor` on the scale S: |q - x| > factor * (S + |x|), or exactly one of
// q and x NaN.
bool pole_off(double q, double x, double factor, double scale);

struct check_report {
  std::size_t poles = 0;           // poles compared
  double scale = 0.0;              // S, the scale the poles were judged on
  std::vector<std::size_t> worst;  // indices (from 0) of the listed poles, worst first
  std::vector<std::string> lines;  // one line per listed pole, in the order of worst
  std::string summary;             // how many, the largest difference and where
};

// Compares q and x pole by pole over the common length of the three spans,
// on the scale S = check_scale of those x. A pole is listed when pole_off
// holds (both NaN agree that there is no value; an infinite x, a pole on a
// jump, lists no finite q). Order: by |q - x|, largest first, NaN before all;
// ties by pole order. A line holds w, q, x and q - x, each an ES field of
// width 15 with 7 digits after the point (the layout of quorvel's rows), under
// check_heading. The summary reads
//   "59 of 6000 poles off the exact value by more than 0.001*(S+|exact|),
//    S = 1.2345678E+00 the largest |exact|; largest difference 1.0512345E-01
//    at w = -7.8933333E-01"
// on one line (only the part before the semicolon when no pole is listed).
check_report check_poles(std::span<const double> w, std::span<const double> q, std::span<const double> x,
                         double factor = check_factor);

// The same on a scale given by the caller (that of a run whose poles are
// judged a part at a time).
check_report check_poles_on_scale(std::span<const double> w, std::span<const double> q, std::span<const double> x,
                                  double factor, double scale);

// The words of the self-check of a quadrature run, which compares the values
// printed with the exact ones at check_factor on the scale S: `off` of
// `poles` printed differ, the worst at the pole w with the value q against
// the exact x
//   "59 of 6000 poles printed differ from the exact transform of the
//    interpolated table by more than 0.001*(S+|exact|), S = 1.2345678E+00
//    the largest |exact|; the worst at w = 4.5866667E-01: 5.4682453E-01
//    against the exact 5.9130946E-01"
// (the numbers as the rows print them).
std::string off_poles_text(std::int64_t off, std::int64_t poles, double scale, double w, double q, double x);

// The self-check's words for the `overflows` of the `printed` poles whose
// exact value is NaN (a table of finite numbers whose sums overflow), which it
// cannot compare.
std::string overflow_text(std::int64_t overflows, std::int64_t printed);

}  // namespace quorvel_suite::dispersion
