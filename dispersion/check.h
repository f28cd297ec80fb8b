// The report of quorvel's check: the poles where the quadrature's value q
// differs from the exact value x by more than factor * (1 + |x|), worst first,
// as fixed-width text lines for the driver to write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dispersion {

inline constexpr double check_factor = 0.001;

// Column names over the report lines, one right-justified name per field.
inline constexpr const char* check_heading = "           pole     quadrature          exact     difference";

struct check_report {
  std::size_t poles = 0;           // poles compared
  std::vector<std::size_t> worst;  // indices (from 0) of the listed poles, worst first
  std::vector<std::string> lines;  // one line per listed pole, in the order of worst
  std::string summary;             // how many, the largest difference and where
};

// Compares q and x pole by pole over the common length of the three spans.
// A pole is listed when |q - x| > factor * (1 + |x|), or when exactly one of
// q and x is NaN (both NaN agree that there is no value; an infinite x, a pole
// on a jump, lists no finite q). Order: by |q - x|, largest first, NaN before
// all; ties by pole order. A line holds w, q, x and q - x, each an ES field of
// width 15 with 7 digits after the point (the layout of quorvel's rows), under
// check_heading. The summary reads
//   "59 of 6000 poles off the exact value by more than 0.001*(1+|exact|);
//    largest difference 1.0512345E-01 at w = -7.8933333E-01"
// on one line (only the part before the semicolon when no pole is listed).
check_report check_poles(std::span<const double> w, std::span<const double> q, std::span<const double> x,
                         double factor = check_factor);

// The words of the self-check of a quadrature run, which compares the values
// printed with the exact ones at check_factor: `off` of `poles` printed
// differ, the worst at the pole w with the value q against the exact x
//   "59 of 6000 poles printed differ from the exact transform of the
//    interpolated table by more than 0.001*(1+|exact|); the worst at
//    w = 4.5866667E-01: 5.4682453E-01 against the exact 5.9130946E-01"
// (the numbers as the rows print them).
std::string off_poles_text(std::int64_t off, std::int64_t poles, double w, double q, double x);

// The self-check's words for the `overflows` of the `printed` poles whose
// exact value is NaN (a table of finite numbers whose sums overflow), which it
// cannot compare.
std::string overflow_text(std::int64_t overflows, std::int64_t printed);

}  // namespace dispersion
