#include "exptransform/counting_noise.h"

#include "exptransform/deviates.h"

namespace exptransform {

std::vector<double> noisy_copy(const double* clean, std::int64_t m, std::int32_t seed, const counting_noise& noise,
                               std::vector<double>* deviates) {
  std::vector<double> noisy(static_cast<std::size_t>(m));
  if (deviates != nullptr) deviates->assign(static_cast<std::size_t>(m), 0.0);
  deviate_state generator;
  for (std::int64_t i = 0; i < m; ++i) {
    const double d = static_cast<double>(gasdev(seed, noise.spread, 0.0f, generator));
    noisy[static_cast<std::size_t>(i)] = noisy_value(clean[i], d, noise);
    if (deviates != nullptr) (*deviates)[static_cast<std::size_t>(i)] = d;
  }
  return noisy;
}

}  // namespace exptransform
