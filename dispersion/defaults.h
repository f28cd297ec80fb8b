// The defaults of quorvel's computation, written once: the pole grid and the
// accuracy asked of the quadrature. The program's settings, the library's
// default arguments and the Python module take them from here.
#pragma once

#include <cstdint>

namespace quorvel_suite::dispersion {

// The pole grid: pole i is (i - 1) * ((highest - lowest) / count) + lowest,
// i = 1..count; the highest end is never a pole itself.
inline constexpr std::int32_t default_pole_count = 6000;
inline constexpr double default_lowest_pole = -8.0;
inline constexpr double default_highest_pole = 8.0;

// The relative accuracy asked of the adaptive quadrature at each pole.
inline constexpr double default_accuracy = 0.001;

}  // namespace quorvel_suite::dispersion
