/*
 * Thins a table to one row per group, makes the kept rows noisy and sums up the deviates used.
 * noisy_copy drives the steps: it thins first, then checks the seed and the count scale, so a
 * table too short is reported before a bad seed. One set of noise parameters serves both the noisy
 * rows and the zeroing.
 */
#include <quorvel-suite/exptransform/noisy_copy.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include <quorvel-suite/core/table_checks.h>
#include <quorvel-suite/exptransform/counting_noise.h>
#include <quorvel-suite/exptransform/noise_statistics.h>

namespace quorvel_suite::exptransform {

// The binary64 quotient is rounded again only where it cannot decide: when
// it falls exactly halfway between two binary32 values, the sign of the exact
// remainder 1 - q*s (an fma gives it without rounding) tells on which side of
// that midpoint 1/s lies.
float single_reciprocal(double s) {
  const double q = 1.0 / s;
  const float r = static_cast<float>(q);
  if (static_cast<double>(r) == q || !std::isfinite(q)) return r;
  const float other = std::nextafter(r, q > static_cast<double>(r) ? INFINITY : -INFINITY);
  // The sum of two neighbouring binary32 values is exact in binary64, so this equality detects the
  // midpoint without error.
  if (q != (static_cast<double>(r) + static_cast<double>(other)) * 0.5) return r;
  const double remainder = std::fma(-q, s, 1.0);
  if (remainder == 0.0) return r;  // 1/s is the midpoint: the tie went to even
  const bool above = remainder > 0.0;
  // For s > 0, which marlith_noise ensures, a positive remainder means 1/s exceeds q, so the
  // larger neighbour is taken, else the smaller.
  return (above == (other > r)) ? other : r;
}

kept_rows keep_last_of_groups(std::span<const double> w, std::span<const double> s, std::int32_t thin) {
  core::check_equal_lengths(w.size(), s.size());
  if (thin < 1) throw std::invalid_argument("the group size (thin) must be at least 1, not " + std::to_string(thin));
  if (w.size() < static_cast<std::size_t>(thin))
    throw std::invalid_argument("the table has " + std::to_string(w.size()) + " rows, fewer than the " +
                                std::to_string(thin) + " of one group: nothing is kept");
  // Rounds down: 10 rows with thin = 3 keep 3. The check above makes m at least 1.
  const std::size_t m = w.size() / static_cast<std::size_t>(thin);
  kept_rows kept;
  kept.w.reserve(m);
  kept.clean.reserve(m);
  thinning_groups groups{thin};
  for (std::size_t k = 0; k < w.size() && kept.w.size() < m; ++k) {
    if (!groups.take()) continue;
    kept.w.push_back(w[k]);
    kept.clean.push_back(s[k]);
  }
  return kept;
}

counting_noise marlith_noise(double count_scale) {
  // The negated comparison also rejects NaN.
  if (!(count_scale > 0.0) || !std::isfinite(count_scale))
    throw std::invalid_argument("the count scale must be positive and finite");
  return {noise_spread, static_cast<double>(single_reciprocal(count_scale)), count_scale};
}

void check_seeds(std::int32_t seed, std::int32_t count) {
  if (seed < 1 || seed > largest_seed)
    throw std::invalid_argument("the seed must be from 1 to " + std::to_string(largest_seed) + ", not " +
                                std::to_string(seed));
  if (count < 1) throw std::invalid_argument("the realisations must be 1 or more, not " + std::to_string(count));
  // Subtracting on both sides avoids the 32-bit overflow that seed + count could give. With seed =
  // largest_seed, a count of 1 passes and 2 is refused.
  if (seed - 1 > largest_seed - count)
    throw std::invalid_argument("the seeds " + std::to_string(seed) + " .. " +
                                std::to_string(static_cast<std::int64_t>(seed) + count - 1) + " go beyond " +
                                std::to_string(largest_seed));
}

noisy_copy_result noisy_copy(std::span<const double> w, std::span<const double> s, std::int32_t thin, std::int32_t seed,
                             double count_scale) {
  kept_rows kept = keep_last_of_groups(w, s, thin);
  check_seeds(seed, 1);
  const counting_noise noise = marlith_noise(count_scale);
  const auto m = static_cast<std::int64_t>(kept.w.size());
  noisy_copy_result out;
  // Only w is moved out; kept.clean is still read below, and m was taken before the move.
  out.w = std::move(kept.w);
  // The generator of this call, started as marlith --seed starts it.
  out.s = noisy_copy(kept.clean.data(), m, -seed, noise, &out.deviates);
  out.zeroing = zeroing_of(kept.clean, noise);
  // The divisor comes from the full row count, so rows left over after the last whole group still
  // count.
  const noise_statistics st = statistics_of(out.deviates, m, static_cast<std::int64_t>(w.size()), thin);
  out.av = st.av;
  out.sd = st.sd;
  return out;
}

}  // namespace quorvel_suite::exptransform
