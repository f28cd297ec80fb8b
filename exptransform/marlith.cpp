// marlith: keeps the last row of every group of ten of "test_skw_av_bronze.dat",
// adds counting noise of a fixed seed to each kept value, writes the noisy rows
// to fort.42, prints the mean and spread of the deviates, and transforms the
// noisy spectrum over the window [-5, 5].
#include <cmath>
#include <cstdint>
#include <vector>

#include "exptransform/deviates.h"
#include "exptransform/write_transform.h"
#include "parallel/thread_count.h"
#include "recordio/read_free.h"
#include "recordio/units.h"
#include "recordio/work_array.h"
#include "recordio/write_free.h"

namespace {

constexpr int input_unit = 18;
constexpr int side_unit = 42;
constexpr std::int32_t group = 10;
constexpr float spread = 32.0f;
constexpr float centre = 0.0f;
constexpr float count_scale = 1000000.0f;
// The smallest value that receives noise: 10^-6 rounded to binary32.
constexpr double noise_threshold = static_cast<double>(1.0e-6f);
constexpr double wlo = -5.0;
constexpr int ntau = 1000;
constexpr double fwhm = 10.0;

void run() {
  // The table, read twice: once to count its rows, once to keep every tenth.
  recordio::open_old(input_unit, "test_skw_av_bronze.dat");

  // Every non-blank record counts, malformed ones included; the values are not used.
  std::int32_t n = 0;
  int status = 0;
  do {
    float value = 0.0f;
    recordio::read_free(input_unit, {value}, status);
    n = n + 1;
  } while (status >= 0);
  n = n - 1;

  // Work arrays of n rows each; only the first m are used.
  std::vector<double> w = recordio::obtain_reals(n);
  std::vector<double> see = recordio::obtain_reals(n);
  std::vector<double> nrn = recordio::obtain_reals(n);

  recordio::rewind_unit(input_unit);

  // Each group's ten reads overwrite one another, so kept row i is the last row
  // of group i. One deviate per kept row whatever its value: the sequence of
  // deviates does not depend on the data.
  const std::int32_t m = n / group;
  std::int32_t seed = 1024;
  exptransform::deviate_state generator;
  for (std::int32_t i = 0; i < m; ++i) {
    for (std::int32_t k = 0; k < group; ++k) recordio::read_free(input_unit, {w[i], see[i]});
    nrn[i] = static_cast<double>(exptransform::gasdev(seed, spread, centre, generator));
    if (see[i] >= noise_threshold) {
      see[i] = see[i] + (std::sqrt(see[i] / static_cast<double>(count_scale)) * nrn[i]);
    } else {
      see[i] = 0.0;
    }
    recordio::write_free(side_unit, {w[i], see[i], nrn[i]});
  }

  // The rows after the last full group are never read.
  recordio::close_unit(input_unit);

  // Mean and spread of the deviates; the divisor is n / 10 as a real, which is m
  // only when n is a multiple of ten. An empty table gives 0 / 0.
  double s1 = 0.0;
  for (std::int32_t i = 0; i < m; ++i) s1 = s1 + nrn[i];
  const float av = static_cast<float>(static_cast<double>(group) * (s1 / static_cast<double>(n)));
  double s2 = 0.0;
  for (std::int32_t i = 0; i < m; ++i) {
    const double d = nrn[i] - static_cast<double>(av);
    s2 = s2 + (d * d);
  }
  const float sd = static_cast<float>(std::sqrt(static_cast<double>(group) * (s2 / static_cast<double>(n))));

  // The statistics record comes first on standard output.
  recordio::write_free(recordio::stdout_unit, {"!av=", av, "standard deviation=", sd});

  // The transform of the noisy kept rows.
  const double whi = -wlo;
  exptransform::write_transform(w.data(), see.data(), m, wlo, whi, ntau, fwhm, parallel::thread_count());
}  // The arrays are released here, before the run ends.

}  // namespace

int main() {
  recordio::start_run("marlith");
  run();
  recordio::end_run();
}
