// The thinned, noisy copy of a spectrum that marlith transforms, for any
// caller: the table in, the kept rows with their noise and the statistics of
// the deviates out. The generator state belongs to the call: two calls may
// run at once, and the default seed gives marlith's own numbers.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <quorvel-suite/exptransform/counting_noise.h>
#include <quorvel-suite/exptransform/defaults.h>
#include <quorvel-suite/exptransform/window_weight.h>

namespace quorvel_suite::exptransform {

// 1/s rounded once to binary32 (s > 0): the noise threshold of the count scale s.
float single_reciprocal(double s);

// The rows that marlith keeps: the last of each full group of `thin` rows
// of (w, s), before noise. Throws std::invalid_argument for columns of
// different lengths, thin < 1 or a table shorter than one group.
struct kept_rows {
  std::vector<double> w, clean;
};
kept_rows keep_last_of_groups(std::span<const double> w, std::span<const double> s, std::int32_t thin);

// marlith's noise for the count scale: deviates of spread 32, the threshold
// 1 / count_scale rounded to binary32. Throws std::invalid_argument for a
// scale that is not positive and finite.
counting_noise marlith_noise(double count_scale);

// Throws std::invalid_argument unless the `count` seeds from `seed` on all
// lie in 1..2147483646 (count >= 1).
void check_seeds(std::int32_t seed, std::int32_t count);

struct noisy_copy_result {
  std::vector<double> w;         // the kept frequencies: the last row of each group
  std::vector<double> s;         // the kept values with their noise (0 below the threshold)
  std::vector<double> deviates;  // the normal deviate of each kept row
  float av = 0.0f;               // the statistics record: mean and spread of the deviates
  float sd = 0.0f;
  noise_zeroing zeroing;  // the kept values above 0 that the noise sets to 0
};

// Keeps row i * thin - 1 (from 0) of each full group of `thin` rows of
// (w, s), draws one deviate of spread 32 per kept row with the generator
// started in state `seed` (marlith --seed; 1 is marlith's default stream) and
// adds sqrt(S / count_scale) * deviate to each kept value S at or above the
// binary32 rounding of 1 / count_scale; a value below it becomes 0. The
// statistics are those of marlith's record for a table of w.size() rows.
// Throws std::invalid_argument for columns of different lengths, thin < 1, a
// table shorter than one group, a seed outside 1..2147483646 or a count scale
// that is not positive and finite.
// (counting_noise.h has the routine of one realisation, which this one calls.)
noisy_copy_result noisy_copy(std::span<const double> w, std::span<const double> s, std::int32_t thin = default_thin,
                             std::int32_t seed = default_seed_state, double count_scale = default_count_scale);

}  // namespace quorvel_suite::exptransform
