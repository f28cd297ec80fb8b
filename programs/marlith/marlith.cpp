// marlith: keeps the last row of every group of K (10) rows of a spectrum
// table ("test_skw_av_bronze.dat" by default), adds counting noise from a
// seeded generator to each kept value, writes the noisy rows to fort.42,
// prints the mean and spread of the deviates, and transforms the noisy
// spectrum over the window (by default [-5, 5]).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "exptransform/counting_noise.h"
#include "exptransform/deviates.h"
#include "exptransform/noise_statistics.h"
#include "parallel/thread_count.h"
#include "parallel/workers.h"
#include "programs/marlith/marlith_ensemble.h"
#include "programs/marlith/marlith_settings.h"
#include "programs/transform/row_watch.h"
#include "programs/transform/temperature_report.h"
#include "programs/transform/write_transform.h"
#include "recordio/read_free.h"
#include "recordio/run_program.h"
#include "recordio/units.h"
#include "recordio/work_array.h"
#include "recordio/write_free.h"

namespace {

constexpr int input_unit = 18;
constexpr int side_unit = 42;
exptransform::counting_noise noise_of(const exptransform::marlith_settings& s) {
  return {exptransform::noise_spread, s.noise_threshold, s.count_scale};
}

// The rows a run takes at most: the kernel counts its rows in 32 bits.
constexpr std::int64_t most_rows = std::numeric_limits<std::int32_t>::max();

// The rows of the table on input_unit: every non-blank record counts,
// malformed ones included; the values are not used. Warns of a table that
// keeps no row.
std::int64_t count_rows(const exptransform::row_watch& watch, std::int32_t group) {
  const std::int64_t n = recordio::count_records(input_unit, recordio::item_kind::real32, most_rows);
  const std::int64_t m = n / group;
  if (n == 0) {
    recordio::warn(watch.file + " has no rows: nothing is kept, the statistics are NaN and every F(τ) is 0");
  } else if (m == 0) {
    recordio::warn(watch.file + " has " + exptransform::rows_text(n) + ", fewer than the " + std::to_string(group) +
                   " of one group (--thin): nothing is kept and every F(τ) is 0");
  }
  return n;
}

// The m kept rows, read again from the start of input_unit, into w, see and
// their deviates nrn, each written to fort.42. Each group's reads overwrite one
// another, so kept row i is the last row of group i; every row read is
// checked. One deviate per kept row whatever its value: the sequence of
// deviates does not depend on the data. With `clean`, the kept values before
// the noise go there too. --noise-free keeps the values as the noise finds
// them and writes nothing to fort.42.
void keep_noisy_rows(const exptransform::marlith_settings& s, exptransform::row_watch& watch, const std::int64_t& m,
                     std::vector<double>& w, std::vector<double>& see, std::vector<double>& nrn,
                     std::vector<double>* clean = nullptr) {
  const std::int32_t group = s.thin;
  std::int32_t seed = s.seed;
  exptransform::deviate_state generator;
  for (std::int64_t i = 0; i < m; ++i) {
    for (std::int32_t k = 0; k < group; ++k) {
      recordio::read_free(input_unit, {w[i], see[i]});
      check_row(watch, w[i]);
    }
    if (clean != nullptr) (*clean)[i] = see[i];
    nrn[i] = static_cast<double>(
        exptransform::gasdev(seed, exptransform::noise_spread, exptransform::noise_centre, generator));
    if (s.noise_free) {
      see[i] = exptransform::noise_free_value(see[i], noise_of(s));
      continue;
    }
    see[i] = exptransform::noisy_value(see[i], nrn[i], noise_of(s));
    recordio::write_free(side_unit, {w[i], see[i], nrn[i]});
  }
}

void run(const exptransform::marlith_settings& s) {
  // The table, read twice: once to count its rows, once to keep the last of every group.
  recordio::open_input(input_unit, s.common.input);
  exptransform::row_watch watch = exptransform::watch_rows("marlith", s.common, input_unit);
  const std::int32_t group = s.thin;
  const std::int64_t n = count_rows(watch, group);
  const std::int64_t m = n / group;
  // The threads of the transform, as many as m rows can keep busy, start
  // while the rows are read (the ensemble and the temperature start their own).
  const bool transform = s.ensemble == 0 && s.transform.temperature == exptransform::temperature_mode::none;
  const int threads = std::min(parallel::thread_count(), exptransform::threads_worth_starting(m, s.transform.ntau));
  parallel::workers crew(transform ? threads - 1 : 0);

  // Work arrays of n rows each; only the first m are used.
  std::vector<double> w = recordio::obtain_reals(n);
  std::vector<double> see = recordio::obtain_reals(n);
  std::vector<double> nrn = recordio::obtain_reals(n);

  // An ensemble makes its noisy copies from the kept values before the noise.
  std::vector<double> clean;
  if (s.ensemble > 0) clean = recordio::obtain_reals(m);
  recordio::rewind_unit(input_unit);
  keep_noisy_rows(s, watch, m, w, see, nrn, s.ensemble > 0 ? &clean : nullptr);
  // The rows after the last full group are never read.
  recordio::close_unit(input_unit);
  const auto& t = s.transform;
  if (m == 1)
    recordio::warn("marlith keeps 1 row of " + watch.file + " (the last of its one group of " + std::to_string(group) +
                   " rows, --thin): a panel needs two rows, so every F(τ) is 0");
  exptransform::check_window(watch, w.data(), static_cast<int>(m), t.wlo, t.whi);

  // The statistics record comes first on standard output.
  const exptransform::noise_statistics st = exptransform::statistics_of(nrn, m, n, group);
  recordio::write_free(recordio::stdout_unit, {"!av=", st.av, "standard deviation=", st.sd});

  // The transform of the noisy kept rows, or what was asked instead of it.
  if (s.ensemble > 0) {
    exptransform::write_ensemble(s, w.data(), clean.data(), m, parallel::thread_count());
    return;
  }
  if (t.temperature != exptransform::temperature_mode::none) {
    exptransform::write_temperature_report(w.data(), see.data(), static_cast<int>(m), t, watch.file);
    return;
  }
  exptransform::write_transform(w.data(), see.data(), static_cast<int>(m), t.wlo, t.whi,
                                {t.tau_step, t.tau_offset, t.ntau}, t.fwhm, crew);
}  // The arrays are released here, before the run ends.

}  // namespace

int main(int argc, char** argv) {
  recordio::end_stray_failures_with(std::_Exit);
  return recordio::run_program("marlith", [&] {
    // --help, --version and a usage error end here, before any file is touched.
    const exptransform::marlith_settings settings = exptransform::marlith_settings_or_exit(argc, argv);
    recordio::start_run("marlith");
    recordio::silence_warnings(settings.common.quiet);
    run(settings);
  });
}
