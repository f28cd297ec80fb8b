// The synthetic counting noise of marlith: a kept value S becomes
// S + sqrt(S / s) d, d a normal deviate, s the count scale; a value below the
// noise threshold (or NaN) becomes 0. One realisation is the noise of every
// kept row from its own generator state, so realisations of different seeds
// can be made at the same time.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include <quorvel-suite/exptransform/deviates.h>

namespace quorvel_suite::exptransform {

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

// The rule of the thinning: of every `thin` rows in order, the last is kept.
struct thinning_groups {
  std::int32_t thin;
  std::int32_t in_group = 0;  // the rows taken of the group under way
  // Takes the next row: true when it completes its group, and is kept.
  bool take() {
    if (++in_group < thin) return false;
    in_group = 0;
    return true;
  }
};

// The noise on one kept value `clean`: the next deviate of the generator (one
// per kept row whatever its value, so that the deviates do not depend on the
// data) and the value it makes (noisy_value; noise_free_value when
// `noise_free`).
struct noisy_row {
  double value;
  double deviate;
};
noisy_row noisy_row_of(const double& clean, std::int32_t& seed, deviate_state& generator, const counting_noise& noise,
                       bool noise_free = false);

// The noisy copy of clean[0 .. m-1]: one deviate per value, in order, from a
// generator that starts afresh with `seed` (-N starts it in state N). The
// deviates go to `deviates` when it is given.
std::vector<double> noisy_copy(const double* clean, std::int64_t m, std::int32_t seed, const counting_noise& noise,
                               std::vector<double>* deviates = nullptr);

}  // namespace quorvel_suite::exptransform
