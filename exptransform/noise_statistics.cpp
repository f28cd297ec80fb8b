/*
 * Two passes over the same deviates give first their mean and then their spread, the second pass
 * needing the first's rounded result.
 */
#include <quorvel-suite/exptransform/noise_statistics.h>

#include <cmath>

namespace quorvel_suite::exptransform {

noise_statistics statistics_of(const std::vector<double>& nrn, std::int64_t m, std::int64_t n, std::int32_t group) {
  const double k = static_cast<double>(group);
  const double rows = static_cast<double>(n);  // exact: n is below 2^53
  double s1 = 0.0;
  for (std::int64_t i = 0; i < m; ++i) s1 = s1 + nrn[i];
  // With n = 10, K = 3 and three deviates of 1 this gives 0.9.
  const float av = static_cast<float>(k * (s1 / rows));
  double s2 = 0.0;
  for (std::int64_t i = 0; i < m; ++i) {
    const double d = nrn[i] - static_cast<double>(av);
    s2 = s2 + (d * d);
  }
  const float sd = static_cast<float>(std::sqrt(k * (s2 / rows)));
  return {av, sd};
}

}  // namespace quorvel_suite::exptransform
