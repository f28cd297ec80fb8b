// √(ln 2) as the resolution's width parameter takes it, worked out here on its
// own rather than restated: sqrt(ln 2) in long double, rounded to binary32 and
// widened to binary64.
#pragma once

#include <cmath>

namespace probe {

inline double sqrt_ln2_binary32() { return static_cast<double>(static_cast<float>(std::sqrt(std::log(2.0L)))); }

}  // namespace probe
