// What the fuzz targets of the kernels share: the awkward values a byte picks
// for a table entry, and equality of two results as they would print.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace fuzz {

// One of NaN, ±Infinity, ±1e308, the smallest subnormal, 0 and -0, by b mod 8.
inline double awkward(std::uint8_t b) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const double values[] = {std::numeric_limits<double>::quiet_NaN(),  inf, -inf, 1e308, -1e308,
                           std::numeric_limits<double>::denorm_min(), 0.0, -0.0};
  return values[b % 8];
}

// The same bits, or both NaN: a NaN prints as "NaN" whatever its sign and payload.
inline bool same(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

}  // namespace fuzz
