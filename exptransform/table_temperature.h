// The temperature read from the exponential transform of a table, and the
// ensemble of marlith's noise realisations, for any caller: arrays in, the
// readings and columns out, the thread count as an argument, bad input as
// std::invalid_argument, memory that cannot be obtained as std::bad_alloc.
// No state: two calls may run at once on any threads. The numbers are those
// tolvane and marlith print with --temperature and --ensemble, bit for bit,
// whatever the thread count.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include <quorvel-suite/exptransform/counting_noise.h>
#include <quorvel-suite/exptransform/ensemble.h>
#include <quorvel-suite/exptransform/exptrans.h>
#include <quorvel-suite/exptransform/noisy_copy.h>
#include <quorvel-suite/exptransform/resolution.h>
#include <quorvel-suite/exptransform/temperature.h>

namespace quorvel_suite::exptransform {

struct table_temperature {
  temperature_reading reading;       // of F (or g F) over the window
  bool table_beyond_window = false;  // rows with S != 0 lie beyond the window's panels
  // The reading over the whole table: made whenever the table reaches
  // beyond the window, to tell a window that cuts the spectrum from a broken
  // balance, and to see a cut that the window's asymmetry does not show.
  std::optional<temperature_reading> whole_table;
  symmetry_verdict verdict = symmetry_verdict::unknown;
  // When both readings found a minimum: the difference of the betas allowed
  // (beta_allowance), and whether the window's beta lies further from the
  // table's; the verdict is then window_cuts_spectrum, unless both
  // asymmetries are large (detailed_balance_fails).
  double beta_allowed = 0.0;
  bool beta_differs = false;
  // Set by weigh_noise for the rows of a noisy copy: the asymmetry that the
  // counting noise gives by itself (NaN when not weighed or without a
  // minimum), and whether a broken balance lies within noise_margin of it
  // (the verdict stays detailed_balance_fails; the noise explains it).
  double noise_asymmetry = std::numeric_limits<double>::quiet_NaN();
  bool within_noise = false;
};

// The temperature of the table (w, s) over the window wlo <= w <= whi, with
// the resolution width fwhm, from F or g F, as tolvane --temperature reads
// it. The table is only read. Throws as exponential_transform does.
table_temperature read_table_temperature(std::span<const double> w, std::span<const double> s, double wlo, double whi,
                                         double fwhm, minimised what, int threads = 1);

// The same for the m rows at w and see, unchecked: what tolvane and marlith
// --temperature run after their own checks (a table of one row has no panel).
table_temperature temperature_of_rows(const double* w, const double* see, int m, double wlo, double whi, double fwhm,
                                      minimised what, int threads = 1);

// The asymmetry that the counting noise gives a reading of beta of the m
// rows over the window (noise_asymmetry), for a reading of marlith's rows.
double noise_asymmetry_of_rows(const double* w, const double* see, int m, double wlo, double whi, double fwhm,
                               minimised what, double beta, const counting_noise& noise);

// Weighs the reading t of the m rows (a copy made noisy by `noise`) against
// the noise: sets t.noise_asymmetry and t.within_noise.
void weigh_noise(table_temperature& t, const double* w, const double* see, int m, double wlo, double whi, double fwhm,
                 minimised what, const counting_noise& noise);

// With the noise weighed (t.noise_asymmetry set): where the whole table's
// reading holds within its own noise (whole_noise, the noise asymmetry of the
// whole table at its beta), a window whose asymmetry is beyond both the
// noise's and whole_noise, or whose beta lies further from the whole table's
// than both t.beta_allowed and noise_shift (the shift of beta the noise can
// give the window's reading, at noise_margin times its noise asymmetry) plus
// whole_shift (that of the whole table's reading, at whole_spread times its
// own: the reference's error), cuts the spectrum: the verdict becomes
// window_cuts_spectrum (and a within-noise reading is no longer one).
inline constexpr double whole_spread = 1.0;
void judge_cut_against_noise(table_temperature& t, double whole_noise, double noise_shift, double whole_shift);

// The whole table's reading when it was made and holds a panel, else nullptr:
// what judge_symmetry weighed.
const temperature_reading* whole_table_of(const table_temperature& t);

// A measured resolution (g = 1/F_R of the rows; F / F_R with a deconvolved
// temperature) and the second table of a ratio (thinned and made noisy as
// the first, with the same seed), for noise_ensemble.
struct ensemble_extras {
  const resolution_table* resolution = nullptr;
  std::span<const double> w2, s2;  // empty: no ratio
};

// The ensemble of `realisations` noisy copies of the rows that marlith keeps
// of (w, s) (thin, count_scale as for noisy_copy), of the seeds seed ..
// seed + realisations - 1, each transformed over the window on the grid.
// Fewer than 2 realisations are refused (std::invalid_argument), as
// marlith --ensemble refuses them.
struct ensemble_result {
  // Without a temperature: per tau of the grid, the mean and the standard
  // deviation (divisor realisations - 1) of F and of g F.
  std::vector<double> tau, ft_mean, ft_sd, gft_mean, gft_sd;
  // With one: the reading of each realisation, in the order of the seeds.
  std::vector<temperature_reading> readings;
  // The rows kept before noise (and those of the ratio's second table).
  kept_rows kept, kept2;
};
ensemble_result noise_ensemble(std::span<const double> w, std::span<const double> s, std::int32_t thin,
                               std::int32_t seed, std::int32_t realisations, double count_scale, double wlo, double whi,
                               const tau_grid& grid, double fwhm, std::optional<minimised> temperature = std::nullopt,
                               int threads = 1, const ensemble_extras& extras = {},
                               std::atomic<std::int64_t>* done = nullptr);

// The realisations of the kept rows of p, unchecked (what marlith --ensemble
// runs after its own checks): per tau the running mean and spread of F and
// of g F, or with a temperature the readings in the order of the seeds.
struct ensemble_spreads {
  std::vector<running_spread> ft, gft;
  std::vector<temperature_reading> readings;
};
// With `done`, each realisation adds 1 to it once it has been taken in.
ensemble_spreads realise_ensemble(const ensemble_problem& p, std::int32_t seed, std::int32_t realisations,
                                  int threads = 1, std::atomic<std::int64_t>* done = nullptr);

// The asymmetry that the counting noise gives by itself to a reading of beta
// of the realisations of p (noise_asymmetry of its kept rows as the noise
// finds them), to weigh their mean asymmetry against.
double ensemble_noise_asymmetry(const ensemble_problem& p, double beta);

// The betas of the readings that found a minimum, and their asymmetries, as
// marlith --ensemble --temperature reports them.
struct beta_summary {
  running_spread beta, asymmetry;
  std::optional<std::size_t> first_without;  // the first reading without a minimum
};
beta_summary summarise_betas(std::span<const temperature_reading> readings);

}  // namespace quorvel_suite::exptransform
