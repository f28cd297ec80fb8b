/*
 * Turns clean values into noisy ones row by row, carrying one seed and one generator state through
 * the whole copy, so the deviates depend on row order.
 */
#include <quorvel-suite/exptransform/counting_noise.h>

#include <quorvel-suite/exptransform/deviates.h>

namespace quorvel_suite::exptransform {

noisy_row noisy_row_of(const double& clean, std::int32_t& seed, deviate_state& generator, const counting_noise& noise,
                       bool noise_free) {
  // Drawn before noise_free is looked at, so the stream advances alike in both modes.
  const double d = static_cast<double>(gasdev(seed, noise.spread, 0.0f, generator));
  return {noise_free ? noise_free_value(clean, noise) : noisy_value(clean, d, noise), d};
}

// The seed is taken by value: whatever gasdev does to it carries over between rows but never
// reaches the caller.
std::vector<double> noisy_copy(const double* clean, std::int64_t m, std::int32_t seed, const counting_noise& noise,
                               std::vector<double>* deviates) {
  std::vector<double> noisy(static_cast<std::size_t>(m));
  if (deviates != nullptr) deviates->assign(static_cast<std::size_t>(m), 0.0);
  deviate_state generator;
  for (std::int64_t i = 0; i < m; ++i) {
    const noisy_row row = noisy_row_of(clean[i], seed, generator, noise);
    noisy[static_cast<std::size_t>(i)] = row.value;
    if (deviates != nullptr) (*deviates)[static_cast<std::size_t>(i)] = row.deviate;
  }
  return noisy;
}

}  // namespace quorvel_suite::exptransform
