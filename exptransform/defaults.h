// The defaults of the exponential transform and of marlith's noisy copy,
// written once. The programs' settings, the library's default arguments and
// the Python module take them from here.
#pragma once

#include <cstdint>

namespace quorvel_suite::exptransform {

// The τ grid, tau_j = (j * step) - offset for j = 1..count: 0.01 and 0.3
// rounded to binary32 and widened, so that no tau is exactly 0.
inline constexpr double default_tau_step = static_cast<double>(0.01f);
inline constexpr double default_tau_offset = static_cast<double>(0.3f);
inline constexpr std::int32_t default_tau_count = 1000;

// The full width at half maximum of the Gaussian resolution.
inline constexpr double default_fwhm = 10.0;

// The lower end of the frequency window [lo, -lo] of the plain transform
// (tolvane) and of the noisy one (marlith); the upper end is formed as its
// negation.
inline constexpr double plain_window_low = -8.0;
inline constexpr double noisy_window_low = -5.0;

// The noisy copy: one row kept in each group of `thin`, the generator started
// in state 1 (gasdev's first call takes the seed 1024 as that state), the
// noise sqrt(S / count_scale) * d with deviates d of spread 32 and centre 0,
// and no noise for values below the binary32 rounding of 1 / count_scale.
inline constexpr std::int32_t default_thin = 10;
inline constexpr std::int32_t default_seed_state = 1;
// The generator's states run from 1 to this (2^31 - 2): -(2^31 - 1) is its
// degenerate value, which gives a stream of zeros.
inline constexpr std::int32_t largest_seed = 2147483646;
inline constexpr std::int32_t default_seed = 1024;
inline constexpr double default_count_scale = static_cast<double>(1000000.0f);
inline constexpr double default_noise_threshold = static_cast<double>(1.0e-6f);
inline constexpr float noise_spread = 32.0f;
inline constexpr float noise_centre = 0.0f;

}  // namespace quorvel_suite::exptransform
