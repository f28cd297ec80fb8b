// The temperature as measurements give it: from F over a window, from g F
// (a Gaussian resolution), from F_I / F_R (a measured resolution R, see
// resolution.h), or from the stationary point of F_1 / F_2 (two spectra taken
// with one instrument, whose resolution cancels); with the moments F(0) and
// -F'(0) of the function read, and the readings over a scan of symmetric
// windows. The kernel computes and returns; it writes nothing and never ends
// the run.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include <quorvel-suite/exptransform/counting_noise.h>
#include <quorvel-suite/exptransform/resolution.h>
#include <quorvel-suite/exptransform/table_temperature.h>
#include <quorvel-suite/exptransform/temperature.h>

namespace quorvel_suite::exptransform {

// What is read: V = F, g F (what = deconvolved), F / F_R (deconvolved with a
// resolution) or F_1 / F_2 (a second table).
struct reading_setup {
  minimised what = minimised::transform;
  double fwhm = 10.0;                            // of g
  const resolution_table* resolution = nullptr;  // with deconvolved: F / F_R in place of g F
  // The second table of a ratio (w2 null: no ratio).
  const double* w2 = nullptr;
  const double* see2 = nullptr;
  int m2 = 0;
};

// Whether the setup reads a quotient (F / F_R or F_1 / F_2).
bool reads_quotient(const reading_setup& s);

inline constexpr double no_value = std::numeric_limits<double>::quiet_NaN();

// A reading with what the plain one lacks.
struct measured_reading {
  temperature_reading reading;
  bool maximum = false;  // a ratio whose stationary point is a maximum
  // A ratio: |var_1 - var_2| / (var_1 + var_2) at tau*, var_k the variance in
  // omega of S_k exp(-tau* omega); near 0 the two spectra are too alike to
  // tell beta.
  double contrast = no_value;
  double area = no_value;           // V(0)  (a ratio: F_1(0))
  double first_moment = no_value;   // -V'(0)  (a ratio: -F_1'(0))
  double area2 = no_value;          // a ratio: F_2(0)
  double first_moment2 = no_value;  // a ratio: -F_2'(0)
  // The spread of beta that the asymmetry implies: a centre of symmetry
  // off by d/2 gives |V(0) - V(beta)| / V(0) = d |V'(0)| / V(0) to first order,
  // so asymmetry V(0) / |V'(0)| (NaN without a minimum).
  double beta_uncertainty = no_value;
};

// A ratio below this contrast is nearly flat.
inline constexpr double small_contrast = 1.0e-3;

// The reading of V over the window wlo <= w <= whi of the rows (w, see), m of
// them (and the window of the second table's rows for a ratio). A quotient's
// stationary point is sought from tau = 0 (downhill for a minimum; for a ratio
// in both directions, a maximum or a minimum), in steps that double from
// 1 / max|w|, and refined as the plain reading's is; it counts as found where
// V'' there has the sign of its kind. The asymmetry's points are shared among
// up to `threads` threads, with the same result on every count.
measured_reading read_measured(const double* w, const double* see, int m, double wlo, double whi,
                               const reading_setup& s, int threads = 1);

// The reading over the window with the whole table's where a large asymmetry
// needs explaining, and the verdict, as temperature_of_rows gives them for F
// and g F (for a ratio the whole table is that of both).
struct measured_temperature {
  table_temperature table;
  measured_reading extra;  // its reading is table.reading
};
measured_temperature measured_temperature_of_rows(const double* w, const double* see, int m, double wlo, double whi,
                                                  const reading_setup& s, int threads = 1);

// The same, and with `noise` (rows of a copy made noisy by it) the reading
// weighed against the noise: weigh_noise for F and g F, weigh_quotient_noise
// for a quotient.
measured_temperature measured_temperature_of_rows(const double* w, const double* see, int m, double wlo, double whi,
                                                  const reading_setup& s, int threads, const counting_noise* noise);

// The asymmetry that the counting noise gives by itself to a quotient's
// reading of beta (F / F_R or F_1 / F_2) of the m rows over the window, as
// noise_asymmetry gives it for F and g F: the largest, over t = k beta / 100,
// of the standard deviation of V(t) - V(beta - t) over |V(t)|, to first order
// in the noise. The two tables of a ratio are made noisy with one seed, so
// their row i shares its deviate. For a setup without a quotient: NaN.
double quotient_noise_asymmetry(const double* w, const double* see, int m, double wlo, double whi,
                                const reading_setup& s, double beta, const counting_noise& noise);

// Weighs the reading t of a quotient of the m rows (a copy made noisy by
// `noise`, and the second table's alike) against the noise, as weigh_noise
// does for F and g F: sets t.noise_asymmetry and t.within_noise.
// beta_uncertainty: that of the window's reading (measured_reading), which
// scales the shift of beta the noise can give it.
void weigh_quotient_noise(table_temperature& t, const double* w, const double* see, int m, double wlo, double whi,
                          const reading_setup& s, const counting_noise& noise, double beta_uncertainty);

// The same for the realisations of p that read a quotient (a ratio, or F / F_R
// with a deconvolved temperature), from the kept rows of both tables as the
// noise finds them; NaN for the others (ensemble_noise_asymmetry weighs those).
double ensemble_quotient_noise_asymmetry(const ensemble_problem& p, double beta);

// The asymmetry that the counting noise gives by itself to the readings of
// the realisations of p at beta: ensemble_quotient_noise_asymmetry where they
// read a quotient, ensemble_noise_asymmetry where they read F or g F.
double noise_asymmetry_of_ensemble(const ensemble_problem& p, double beta);

// The symmetric windows -x <= w <= x of a scan: x_k = x1 + (x2 - x1) k / (n - 1),
// k = 0 .. n - 1 (x1 alone for n = 1).
double scan_x(double x1, double x2, int n, int k);

// Whether beta has settled over the last quarter of a scan (at least its last
// two windows): the span of beta there is at most max(1e-6 |beta|, allowed),
// beta that of the last window. `betas` in the order of the windows; a NaN
// among them has not settled. A widest window whose asymmetry is large
// (above large_asymmetry) has not settled either: it still cuts the spectrum,
// and the uncertainty its asymmetry implies says nothing about the plateau.
struct settling {
  bool settled = true;
  bool asymmetric = false;  // the widest window's asymmetry is large
  double span = 0.0;
  double allowed = 0.0;  // max(1e-6 |beta|, the tolerance given)
  int first = 0;         // the first window of the last quarter (from 0)
};
settling judge_settling(const std::vector<double>& betas, double tolerance, double widest_asymmetry = 0.0);

}  // namespace quorvel_suite::exptransform
