/*
 * Sums the trapezoid weight of a table and of its part inside a window, and counts the positive
 * values that the noise model turns into 0.
 */
#include <quorvel-suite/exptransform/window_weight.h>

#include <cmath>

namespace quorvel_suite::exptransform {

window_weight weigh_window(const double* w, const double* s, const int& m, const double& wlo, const double& whi) {
  window_weight out;
  for (int i = 0; i + 1 < m; ++i) {
    // Magnitudes keep values of opposite sign from cancelling: w = 1, 1.5 with s = 2, -4 gives 0.5
    // * 3 = 1.5.
    const double a = std::fabs(w[i + 1] - w[i]) * ((std::fabs(s[i]) + std::fabs(s[i + 1])) * 0.5);
    if (!std::isfinite(a)) continue;
    out.table += a;
    if (wlo <= w[i] && w[i] <= whi) out.window += a;
  }
  return out;
}

void count_zeroing(noise_zeroing& z, const double& clean, const counting_noise& noise) {
  if (!(clean > 0.0)) return;
  ++z.positive;
  if (noisy_value(clean, 0.0, noise) == 0.0) ++z.zeroed;
}

noise_zeroing zeroing_of(std::span<const double> clean, const counting_noise& noise) {
  noise_zeroing z;
  for (const double& v : clean) count_zeroing(z, v, noise);
  return z;
}

}  // namespace quorvel_suite::exptransform
