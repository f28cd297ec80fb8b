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
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <quorvel-suite/exptransform/counting_noise.h>
#include <quorvel-suite/exptransform/deviates.h>
#include <quorvel-suite/exptransform/noise_statistics.h>
#include <quorvel-suite/exptransform/window_weight.h>
#include <quorvel-suite/parallel/workers.h>

#include "cli/run_main.h"
#include "programs/marlith/marlith_ensemble.h"
#include "programs/marlith/marlith_settings.h"
#include "programs/transform/resolution_file.h"
#include "programs/transform/row_watch.h"
#include "programs/transform/temperature_report.h"
#include "programs/transform/write_transform.h"
#include "recordio/header_records.h"
#include "recordio/memory.h"
#include "recordio/progress.h"
#include "recordio/read_free.h"
#include "recordio/units.h"
#include "recordio/write_free.h"
#include "words/transform_words.h"

namespace quorvel_suite::marlith {
namespace {

constexpr int input_unit = 18;
constexpr int side_unit = 42;
exptransform::counting_noise noise_of(const marlith_settings& s) {
  return {exptransform::noise_spread, s.noise_threshold, s.count_scale};
}

// The rows a run takes at most: the kernel counts its rows in 32 bits.
constexpr std::int64_t most_rows = std::numeric_limits<std::int32_t>::max();

// Warns of a table of n rows that keeps no row.
void tell_nothing_kept(const cli::row_watch& watch, std::int64_t n, std::int32_t group) {
  if (n == 0)
    recordio::warn(words::program_no_rows_kept(watch.file));
  else if (n / group == 0)
    recordio::warn(words::program_fewer_than_a_group(watch.file, cli::rows_text(n), group));
}

// The kept rows: the last of every complete group, with its deviate (and,
// for an ensemble, its value before the noise in `clean`).
struct kept_rows {
  std::vector<double> w, see, nrn, clean;
  std::int64_t n = 0;                   // the rows of the table: its data records, malformed ones included
  exptransform::noise_zeroing zeroing;  // the kept values above 0 that the noise model sets to 0
  double largest = 0.0;                 // the largest kept value
};

// Reads the table on input_unit once, keeping the last row of every group of
// K rows into w and see and its deviate into nrn, each written to fort.42 as
// its group completes. Each group's reads overwrite one another, and every row
// read is checked. A group is part of the run when the table has K data
// records for it; a read that fails in such a group ends the run on it, and
// the rows after the last such group are left alone (their warnings are held
// back until the group completes, and dropped if it does not). One deviate per
// kept row whatever its value: the sequence of deviates does not depend on the
// data. --noise-free keeps the values as the noise finds them and writes
// nothing to fort.42, and neither does a table read without `side_file`
// (FILE2 of --ratio).
kept_rows keep_noisy_rows(const marlith_settings& s, cli::row_watch& watch, bool side_file = true) {
  const std::int32_t group = s.thin;
  std::int32_t seed = s.seed;
  exptransform::deviate_state generator;
  kept_rows kept;
  cli::row_findings before = watch;  // at the start of the group
  cli::hold_warnings(watch);
  double wi = 0.0, si = 0.0;
  exptransform::thinning_groups groups{group};
  std::string failure;
  recordio::progress_stage("rows read", 0);
  for (;;) {
    int status = 0;
    recordio::read_free(input_unit, {wi, si}, status, failure);
    if (status == 0) {
      recordio::progress_add();
      if (recordio::data_records(input_unit) > most_rows) recordio::fail_too_many_records(input_unit, most_rows);
      check_row(watch, wi);
      check_values(watch, {wi, si});
      if (!groups.take()) continue;
      cli::release_warnings(watch);
      // An endless input ends at a failed allocation here, the memory limit
      // being met long before the row limit.
      const auto keep = [&](std::vector<double>& a, const double& x) {
        try {
          a.push_back(x);
        } catch (const std::bad_alloc& e) {
          recordio::fail_run(recordio::memory_message(e) + " for the kept rows of " + watch.file + ", after " +
                             std::to_string(recordio::data_records(input_unit)) + " rows");
        }
      };
      if (s.ensemble > 0) keep(kept.clean, si);
      exptransform::count_zeroing(kept.zeroing, si, noise_of(s));
      if (si > kept.largest) kept.largest = si;
      const exptransform::noisy_row row = exptransform::noisy_row_of(si, seed, generator, noise_of(s), s.noise_free);
      const double noise = row.deviate;
      si = row.value;
      if (!s.noise_free && side_file) recordio::write_free(side_unit, {wi, si, noise});
      keep(kept.w, wi);
      keep(kept.see, si);
      keep(kept.nrn, noise);
      wi = si = 0.0;
      before = watch;
      cli::hold_warnings(watch);
      continue;
    }
    // The read of a row did not complete: the run reads it only when the
    // table has data records for its whole group.
    const std::int64_t needed = static_cast<std::int64_t>(kept.w.size() + 1) * group;
    std::int64_t n = recordio::data_records(input_unit);
    if (status > 0 && n < needed)
      n += recordio::count_more_records(input_unit, recordio::item_kind::real32, needed - n - 1);
    if (n >= needed) {
      cli::release_warnings(watch);
      // The end of the file inside a kept group, after a short record, is most likely its doing.
      recordio::fail_run(status < 0 ? failure + cli::likely_cause(watch) : failure);
    }
    cli::drop_warnings(watch, before);
    kept.n = n;  // the end of the file has been reached
    return kept;
  }
}

// Warns when the noise model sets most of the kept values above 0 to 0: the
// table's S is not in the unit the count scale assumes.
void tell_zeroing(const marlith_settings& s, const cli::row_watch& watch, const kept_rows& kept) {
  if (!watch.on || !kept.zeroing.most()) return;
  recordio::warn(
      words::program_zeroing(watch.file, kept.zeroing, s.noise_threshold, s.count_scale, kept.largest, cli::real_text));
}

// A table of the run as `common` names it, read once, thinned and made noisy,
// with its warnings: FILE, whose noisy rows go to fort.42 (`side_file`), or
// FILE2 of --ratio, made noisy with the same seed.
struct noisy_table {
  kept_rows kept;
  cli::row_watch watch;
};
noisy_table read_noisy_table(const marlith_settings& s, const cli::common_settings& common, bool side_file) {
  recordio::open_input(input_unit, common.input);
  recordio::skip_comment_records(input_unit, common.skip_comments);
  noisy_table table{{}, transform::watch_rows("marlith", common, input_unit)};
  cli::row_watch& watch = table.watch;
  recordio::skip_header_records(input_unit, s.header_records, watch.file, watch.on,
                                "marlith reads the rows after them");
  table.kept = keep_noisy_rows(s, watch, side_file);
  if (side_file) {
    // Every kept row has been written to fort.42: a run that kept none could
    // have written it, and says so of a file of an earlier run.
    if (!s.noise_free) recordio::reach_side_file(side_unit);
    recordio::progress_stage_end();
  }
  recordio::close_unit(input_unit);
  tell_nothing_kept(watch, table.kept.n, s.thin);
  cli::tell_non_finite(watch, words::program_non_finite_consequence);
  tell_zeroing(s, watch, table.kept);
  return table;
}

void run(const marlith_settings& s) {
  const noisy_table first = read_noisy_table(s, s.common, true);
  const kept_rows& kept = first.kept;
  const cli::row_watch& watch = first.watch;
  const std::int32_t group = s.thin;
  const std::int64_t n = kept.n;
  const std::int64_t m = static_cast<std::int64_t>(kept.w.size());
  const auto& t = s.transform;
  // The threads of the transform, as many as the m rows can keep busy, start
  // while the statistics are written (the ensemble and the temperature start
  // their own).
  const bool transform = s.ensemble == 0 && t.temperature == transform::temperature_mode::none;
  const int threads = std::min(s.common.threads, exptransform::threads_worth_starting(m, t.ntau));
  parallel::workers crew(transform ? threads - 1 : 0);
  if (m == 1) recordio::warn(words::program_one_row_kept(watch.file, group));
  transform::check_window(watch, kept.w.data(), kept.see.data(), static_cast<int>(m), t.wlo, t.whi);

  // FILE2 of --ratio (its noisy rows are not written to fort.42), and the resolution table.
  transform::reading_inputs in;
  in.threads = s.common.threads;
  std::optional<noisy_table> second_table;
  if (!t.reading.ratio.empty()) {
    second_table.emplace(read_noisy_table(s, transform::second_table(s.common, t.reading.ratio), false));
    const kept_rows& second = second_table->kept;
    transform::check_window(second_table->watch, second.w.data(), second.see.data(), static_cast<int>(second.w.size()),
                            t.wlo, t.whi);
    in.w2 = second.w.data();
    in.see2 = second.see.data();
    in.m2 = static_cast<int>(second.w.size());
    in.file2 = second_table->watch.file;
  }
  std::optional<exptransform::resolution_table> resolution;
  if (!t.reading.resolution.empty()) {
    resolution = transform::read_resolution_file(t.reading.resolution, s.common.skip_comments);
    in.resolution = &*resolution;
  }
  // The tables have been read and looked at: --strict refuses nothing from here on.
  recordio::inputs_read();

  // The statistics record comes first on standard output.
  const exptransform::noise_statistics st = exptransform::statistics_of(kept.nrn, m, n, group);
  recordio::write_free(recordio::stdout_unit, {"!av=", st.av, "standard deviation=", st.sd});

  // The transform of the noisy kept rows, or what was asked instead of it.
  if (s.ensemble > 0) {
    const kept_rows none;
    const kept_rows& second = second_table ? second_table->kept : none;
    write_ensemble(s, kept.w.data(), kept.clean.data(), m, s.common.threads, in, second.clean.data(),
                   static_cast<std::int64_t>(second.clean.size()));
    return;
  }
  if (t.temperature != transform::temperature_mode::none) {
    const transform::noisy_rows noisy{noise_of(s), kept.zeroing.zeroed};
    transform::write_temperature_report(kept.w.data(), kept.see.data(), static_cast<int>(m), t, watch.file, in,
                                        s.noise_free ? nullptr : &noisy);
    return;
  }
  const exptransform::tau_grid grid{t.tau_step, t.tau_offset, t.ntau};
  std::vector<double> g;
  if (resolution) g = exptransform::resolution_factors(*resolution, grid, s.common.threads);
  transform::write_transform(kept.w.data(), kept.see.data(), static_cast<int>(m), t.wlo, t.whi, grid, t.fwhm, crew,
                             resolution ? &g : nullptr);
}  // The arrays are released here, before the run ends.

int main_of(int argc, char** argv) {
  return cli::run_main(marlith_command_line(), argc, argv, std::_Exit, [](const marlith_settings& settings) {
    // --noise-free writes no fort.42, as it says: an earlier one is no surprise then.
    if (!settings.noise_free) recordio::watch_side_file(side_unit, "noisy rows");
    run(settings);
  });
}

}  // namespace
}  // namespace quorvel_suite::marlith

int main(int argc, char** argv) { return quorvel_suite::marlith::main_of(argc, argv); }
