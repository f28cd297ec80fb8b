// The synthetic counting noise of marlith: a kept value S becomes
// S + sqrt(S / s) d, d a normal deviate, s the count scale; a value below the
// noise threshold (or NaN) becomes 0. One realisation is the noise of every
// kept row from its own generator state, so realisations of different seeds
// can be made at the same time.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace exptransform {

// The noise parameters of a run.
struct counting_noise {
  float spread;        // of the deviates (their centre is 0)
  double threshold;    // smallest value that receives noise
  double count_scale;  // s
};

// The noisy value of a kept value s with the deviate d (widened from
// binary32): the quotient, its square root, the product and the sum each
// rounded to binary64.
inline double noisy_value(const double& s, const double& d, const counting_noise& noise) {
  if (s >= noise.threshold) return s + (std::sqrt(s / noise.count_scale) * d);
  return 0.0;
}

// The value that the noise finds: s itself where it would receive noise, 0
// where it would become 0 (the mean of its noisy values).
inline double noise_free_value(const double& s, const counting_noise& noise) { return s >= noise.threshold ? s : 0.0; }

// The noisy copy of clean[0 .. m-1]: one deviate per value, in order, from a
// generator that starts afresh with `seed` (-N starts it in state N). The
// deviates go to `deviates` when it is given.
std::vector<double> noisy_copy(const double* clean, std::int64_t m, std::int32_t seed, const counting_noise& noise,
                               std::vector<double>* deviates = nullptr);

}  // namespace exptransform
