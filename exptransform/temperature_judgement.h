// What a temperature reading can be trusted to: how far β may move before a
// window's reading and the whole table's disagree beyond what the window's
// own asymmetry explains, and how large an asymmetry the counting noise of
// marlith gives by itself. Kernels: they compute and return.
#pragma once

#include <quorvel-suite/exptransform/counting_noise.h>
#include <quorvel-suite/exptransform/exptrans.h>
#include <quorvel-suite/exptransform/temperature.h>

namespace quorvel_suite::exptransform {

// The smallest difference of two betas counted as real: 1e-4 of beta.
inline constexpr double beta_tolerance = 1.0e-4;

// The shift of beta that the asymmetry of reading r (found, over the panels
// of plan) can account for: a centre of symmetry moved by d beta changes
// V(t) - V(beta - t) by about V'(t) d beta, so d beta = asymmetry / L with L
// the largest |V'/V| over [0, beta] (at an end, V being convex). 0 when r has
// no minimum.
double beta_shift_of_asymmetry(const transform_plan& plan, minimised what, const temperature_reading& r);

// The difference of the window's beta from the whole table's allowed before
// the two are said to disagree: max(beta_tolerance * |table beta|, the shift
// the window's asymmetry accounts for).
double beta_allowance(const transform_plan& window_plan, minimised what, const temperature_reading& window,
                      const temperature_reading& whole_table);

// The asymmetry that the counting noise alone gives a reading of beta of
// the panels of plan, whose values are noisy copies (or the noise-free
// values) of kept rows: the largest, over t = beta k / 100, k = 0..100, of
// the standard deviation of V(t) - V(beta - t) under the noise of the model,
// with the variance (S / s) spread^2 for each value S >= the threshold (S
// as the rows hold it; none below), over |V(t)|.
double noise_asymmetry(const transform_plan& plan, minimised what, double beta, const counting_noise& noise);

// How far above the noise's own asymmetry an asymmetry must lie to be laid
// to the spectrum: the largest deviation over the points compared stays
// below a few standard deviations.
inline constexpr double noise_margin = 5.0;

// Whether an asymmetry tells of a spectrum out of balance rather than of the
// noise: above large_asymmetry and above noise_margin times the noise's.
inline bool asymmetry_beyond_noise(double asymmetry, double noise) {
  return asymmetry > large_asymmetry && asymmetry > noise_margin * noise;
}

}  // namespace quorvel_suite::exptransform
