// How much of a table the window of the transform takes, and how many of
// marlith's kept values its noise model sets to 0: the numbers of the
// warnings that say a run transforms a sliver, or nothing, of its table.
#pragma once

#include <cstdint>
#include <span>

#include <quorvel-suite/exptransform/counting_noise.h>

namespace quorvel_suite::exptransform {

// The weight ∫|S| dω of the m rows (w, s) by the trapezoid rule, each panel
// |w(i+1) - w(i)| (|s(i)| + |s(i+1)|) / 2, over all panels (a panel with a
// value that is not finite left out) and over those that take part in the
// window wlo <= w(i) <= whi (tested on the left end, as the transform does).
struct window_weight {
  double table = 0.0;
  double window = 0.0;
  // The share of the table's weight that the window leaves out (0 when the
  // table has none).
  double left_out() const { return table > 0.0 ? 1.0 - window / table : 0.0; }
};
window_weight weigh_window(const double* w, const double* s, const int& m, const double& wlo, const double& whi);

// A window that leaves out more than this share of the weight is said to.
inline constexpr double coverage_share = 0.5;

// Of the kept values `clean` (before the noise), those above 0 and, of them,
// those below the noise threshold, which the noise model sets to 0.
struct noise_zeroing {
  std::int64_t positive = 0;
  std::int64_t zeroed = 0;
  // Whether more than half of the positive values become 0.
  bool most() const { return positive > 0 && 2 * zeroed > positive; }
};
void count_zeroing(noise_zeroing& z, const double& clean, const counting_noise& noise);
noise_zeroing zeroing_of(std::span<const double> clean, const counting_noise& noise);

}  // namespace quorvel_suite::exptransform
