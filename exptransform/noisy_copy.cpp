#include "exptransform/noisy_copy.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "exptransform/deviates.h"
#include "exptransform/noise_statistics.h"

namespace exptransform {

namespace {

constexpr float spread = 32.0f;
constexpr float centre = 0.0f;
constexpr std::int32_t largest_seed = 2147483646;

}  // namespace

// The binary64 quotient is rounded again only where it cannot decide: when
// it falls exactly halfway between two binary32 values, the sign of the exact
// remainder 1 - q*s (an fma gives it without rounding) tells on which side of
// that midpoint 1/s lies.
float single_reciprocal(double s) {
  const double q = 1.0 / s;
  const float r = static_cast<float>(q);
  if (static_cast<double>(r) == q || !std::isfinite(q)) return r;
  const float other = std::nextafter(r, q > static_cast<double>(r) ? INFINITY : -INFINITY);
  if (q != (static_cast<double>(r) + static_cast<double>(other)) * 0.5) return r;
  const double remainder = std::fma(-q, s, 1.0);
  if (remainder == 0.0) return r;  // 1/s is the midpoint: the tie went to even
  const bool above = remainder > 0.0;
  return (above == (other > r)) ? other : r;
}

noisy_copy_result noisy_copy(std::span<const double> w, std::span<const double> s, std::int32_t thin, std::int32_t seed,
                             double count_scale) {
  if (w.size() != s.size())
    throw std::invalid_argument("the frequencies and the values differ in length (" + std::to_string(w.size()) +
                                " and " + std::to_string(s.size()) + ")");
  if (thin < 1) throw std::invalid_argument("the group size (thin) must be at least 1, not " + std::to_string(thin));
  if (w.size() < static_cast<std::size_t>(thin))
    throw std::invalid_argument("the table has " + std::to_string(w.size()) + " rows, fewer than the " +
                                std::to_string(thin) + " of one group: nothing is kept");
  if (seed < 1 || seed > largest_seed)
    throw std::invalid_argument("the seed must be from 1 to " + std::to_string(largest_seed) + ", not " +
                                std::to_string(seed));
  if (!(count_scale > 0.0) || !std::isfinite(count_scale))
    throw std::invalid_argument("the count scale must be positive and finite");

  const double threshold = static_cast<double>(single_reciprocal(count_scale));
  const auto n = static_cast<std::int64_t>(w.size());
  const std::int64_t m = n / thin;
  noisy_copy_result out;
  out.w.resize(static_cast<std::size_t>(m));
  out.s.resize(static_cast<std::size_t>(m));
  out.deviates.resize(static_cast<std::size_t>(m));
  // The generator of this call, started as marlith --seed starts it.
  std::int32_t state = -seed;
  deviate_state generator;
  for (std::int64_t i = 0; i < m; ++i) {
    const auto k = static_cast<std::size_t>((i + 1) * thin - 1);
    const auto r = static_cast<std::size_t>(i);
    const double nrn = static_cast<double>(gasdev(state, spread, centre, generator));
    out.w[r] = w[k];
    out.s[r] = with_noise(s[k], nrn, count_scale, threshold);
    out.deviates[r] = nrn;
  }
  const noise_statistics st = statistics_of(out.deviates, m, n, thin);
  out.av = st.av;
  out.sd = st.sd;
  return out;
}

}  // namespace exptransform
