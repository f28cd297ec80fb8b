// An ensemble of noise realisations of one thinned table: each realisation is
// its noisy copy and the transform of that copy on the tau grid (and, when
// asked, its temperature), computed serially so that many realisations can
// run at once; and the mean and standard deviation over the realisations,
// taken in the order of their seeds.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <quorvel-suite/exptransform/counting_noise.h>
#include <quorvel-suite/exptransform/exptrans.h>
#include <quorvel-suite/exptransform/resolution.h>
#include <quorvel-suite/exptransform/temperature.h>

namespace quorvel_suite::exptransform {

// What every realisation shares: the kept rows before noise, the noise, the
// window, the grid, the resolution width and what to minimise (if anything).
struct ensemble_problem {
  const double* w;
  const double* clean;
  std::int64_t m;
  counting_noise noise;
  double wlo;
  double whi;
  tau_grid grid;
  double fwhm;
  std::optional<minimised> temperature;
  // A measured reading: F / F_R with the resolution (deconvolved), F_1 / F_2
  // with the clean kept rows of a second table, made noisy with the same seed.
  const resolution_table* resolution = nullptr;
  const double* w2 = nullptr;
  const double* clean2 = nullptr;
  std::int64_t m2 = 0;
  const std::vector<double>* g = nullptr;  // without a temperature: g_j of the rows in place of the Gaussian's
};

// One realisation: F and g F on the grid (empty when a temperature is
// read), and the reading.
struct realisation {
  std::vector<double> ft;
  std::vector<double> gft;
  temperature_reading reading;
};

// The realisation of generator seed `seed` (-N for state N), serially.
realisation realise(const ensemble_problem& p, std::int32_t seed);

// The run of the realisations of seeds seed .. seed + count - 1 (realisation
// k has generator state seed + k), computed on `threads` threads and handed
// to realised(k, r) on the calling thread in increasing k, each as soon as
// those before it are. The realisations are the same for every thread count.
void run_ensemble(const ensemble_problem& p, std::int32_t seed, std::int32_t count, int threads,
                  const std::function<void(std::int64_t k, const realisation& r)>& realised);

// A mean and standard deviation (divisor count - 1) updated one value at a
// time (Welford's recurrence): the same values in the same order give the
// same bits.
struct running_spread {
  std::int64_t count = 0;
  double mean = 0.0;
  double m2 = 0.0;  // sum of squared deviations from the mean
  void add(double x) {
    ++count;
    const double before = x - mean;
    mean = mean + before / static_cast<double>(count);
    m2 = m2 + before * (x - mean);
  }
  // NaN for fewer than 2 values.
  double sd() const;
  // sd / sqrt(count).
  double standard_error() const;
};

}  // namespace quorvel_suite::exptransform
