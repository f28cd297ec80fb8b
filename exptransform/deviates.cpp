#include <quorvel-suite/exptransform/deviates.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quorvel_suite::exptransform {

namespace {

// 2^-31: the binary32 value nearest to 1 / (2^31 - 1); the scaling is exact.
constexpr float output_scale = 4.656612873077393e-10f;
// 1 - 2^-23, two binary32 steps below 1: the largest value ran1 returns.
constexpr float output_cap = 0.9999998807907104f;
// 2^26: the table slot of the next call is 1 + iy div this.
constexpr std::int32_t table_divisor = 67108864;

// Replaces a seed <= 0 (or the positive seed of a first call) by its magnitude,
// or by 1 where that is not positive or does not fit, and fills the shuffle
// table from the states 9..40 that follow it.
void shuffle_init(std::int32_t& seed, deviate_state& state) {
  const std::int64_t magnitude = -static_cast<std::int64_t>(seed);
  seed = (magnitude > 0 && magnitude <= 2147483647) ? static_cast<std::int32_t>(magnitude) : 1;
  for (int j = 40; j >= 1; --j) {
    lehmer_step(seed);
    if (j <= 32) state.iv[j - 1] = seed;
  }
  state.iy = state.iv[0];
}

}  // namespace

float ran1(std::int32_t& seed, deviate_state& state) {
  if (seed <= 0 || state.iy == 0) shuffle_init(seed, state);
  lehmer_step(seed);
  // The slot is chosen by the previous output, not by the new state.
  const std::int32_t j = 1 + state.iy / table_divisor;
  state.iy = state.iv[j - 1];
  state.iv[j - 1] = seed;
  const float scaled = static_cast<float>(state.iy) * output_scale;
  return std::min(scaled, output_cap);
}

float gasdev(std::int32_t& seed, const float& spread, const float& centre, deviate_state& state) {
  if (state.iset != 0) {
    state.iset = 0;
    return state.gset;
  }
  float x = 0.0f;
  float y = 0.0f;
  float r = 0.0f;
  do {
    x = (2.0f * ran1(seed, state)) - 1.0f;
    y = (2.0f * ran1(seed, state)) - 1.0f;
    const float yy = y * y;
    const float xx = x * x;
    r = yy + xx;
  } while (!(r < 1.0f && r != 0.0f));
  const float twice_log = 2.0f * std::log(r);
  const float quotient = twice_log / r;
  const float fac = std::sqrt(-quotient);
  state.gset = centre + ((spread * x) * fac);
  state.iset = 1;
  return centre + ((spread * y) * fac);
}

}  // namespace quorvel_suite::exptransform
