// Reproducible random deviates: uniform ones from a shuffled minimal-standard
// congruential generator, normal ones from them by the polar method. All real
// arithmetic is binary32.
#pragma once

#include <array>
#include <cstdint>

namespace quorvel_suite::exptransform {

// The generator state of a run: the shuffle table and the last value taken out
// of it (iy == 0: not yet initialised), and the spare normal deviate of the
// polar method (iset == 1 while gset holds it). A run owns exactly one, and it
// starts all zero.
struct deviate_state {
  std::int32_t iy = 0;
  std::array<std::int32_t, 32> iv{};  // iv[j - 1] is table slot j
  std::int32_t iset = 0;
  float gset = 0.0f;
};

// One Lehmer step s <- 16807 s mod (2^31 - 1), by Schrage's factorisation: for
// s in 1..2^31 - 2 no intermediate value leaves 32-bit signed arithmetic.
// The degenerate state 2^31 - 1 maps to 0, and 0 stays 0.
inline void lehmer_step(std::int32_t& s) {
  const std::int32_t k = s / 127773;
  s = 16807 * (s - k * 127773) - 2836 * k;
  if (s < 0) s = s + 2147483647;
}

// The next uniform deviate in [2^-31, 1 - 2^-23]. A seed <= 0, or the first
// call of a run, (re)builds the shuffle table from the seed's magnitude (1 for
// zero, a positive first seed, or -2^31); afterwards `seed` holds the current
// congruential state. The seed -(2^31 - 1) is degenerate: it returns 0.0 and
// leaves seed 0, so that the next call starts afresh from state 1.
float ran1(std::int32_t& seed, deviate_state& state);

// The next normal deviate with mean `centre` and standard deviation |spread|.
// Every second call returns the spare of the pair drawn by the call before,
// built with that call's spread and centre, and draws nothing.
float gasdev(std::int32_t& seed, const float& spread, const float& centre, deviate_state& state);

}  // namespace quorvel_suite::exptransform
