// The scans of windows -x <= w <= x, x from x1 to x2 in n steps (scan_x), run
// once for every caller: each window's reading is handed to a sink in the
// order of the windows as soon as it is made, and whether beta has settled
// comes back at the end. A program's sink writes a row a window, the
// module's fills arrays.
#pragma once

#include <cstdint>
#include <functional>

#include <quorvel-suite/exptransform/counting_noise.h>
#include <quorvel-suite/exptransform/ensemble.h>
#include <quorvel-suite/exptransform/measured_temperature.h>
#include <quorvel-suite/exptransform/table_temperature.h>

namespace quorvel_suite::exptransform {

struct scan_span {
  double x1, x2;
  int n;
};

// The reading of each window of the m rows, read_measured on `threads`
// threads, handed to window(x, reading). With `noise` (rows made noisy by
// it), a widest window whose asymmetry lies within what the noise gives by
// itself does not count as cutting the spectrum. The settling is judged
// against the uncertainty that the asymmetry of the widest window implies.
// Throws what read_measured throws, after the windows before.
settling scan_windows(const double* w, const double* see, int m, const scan_span& scan, const reading_setup& setup,
                      int threads, const counting_noise* noise,
                      const std::function<void(double x, const measured_reading& r)>& window);

// The realisations of p (seeds seed .. seed + count - 1) over each window,
// their betas summarised and handed to window(x, summary). The mean beta of a
// window settles when it is that of every realisation; the settling is
// judged against 2 standard errors of the widest window's mean. Throws what
// realise_ensemble throws.
settling scan_ensemble_windows(ensemble_problem p, std::int32_t seed, std::int32_t count, const scan_span& scan,
                               int threads, const std::function<void(double x, const beta_summary& b)>& window);

}  // namespace quorvel_suite::exptransform
