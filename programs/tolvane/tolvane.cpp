// tolvane: the exponential transform of a spectrum tabulated in rows of
// frequency and spectrum value: by default the first 12090 rows of
// "test_skw.dat" over the window [-8, 8]; the command line names another
// table, the rows, the window, the tau grid and the resolution width.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "parallel/thread_count.h"
#include "parallel/workers.h"
#include "programs/tolvane/tolvane_settings.h"
#include "programs/transform/row_watch.h"
#include "programs/transform/temperature_report.h"
#include "programs/transform/write_transform.h"
#include "recordio/read_free.h"
#include "recordio/run_program.h"
#include "recordio/units.h"

namespace {

constexpr int input_unit = 18;
constexpr std::int64_t most_rows = std::numeric_limits<std::int32_t>::max();
// Rows reserved before --rows N are read: a table shorter than N ends the run
// at its end of file, not with a failure to obtain room for N rows.
constexpr std::int64_t rows_reserved = std::int64_t{1} << 20;

// The table ended before row `read` + 1 of the `rows` to read: say how many
// rows it has, in the words of the options, and end the run.
[[noreturn]] void fail_short_table(std::int64_t rows, const std::string& file, std::int64_t read,
                                   long long last_record) {
  const recordio::statement_trace t = recordio::last_statement(input_unit);
  const std::string wanted = "tolvane reads " + std::to_string(rows);
  const std::string unit = "end of file on unit " + std::to_string(input_unit);
  if (t.first_record != 0) {
    // The last row began but found no S: its record holds a single number.
    recordio::fail_run(file + " has " + exptransform::rows_text(read) + ", and record " +
                       std::to_string(t.first_record) + " holds " + std::to_string(t.first_values) +
                       (t.first_values == 1 ? " number" : " numbers") + "; " + wanted + ": " + unit +
                       " while reading S of row " + std::to_string(read + 1) + " (give every row both numbers)");
  }
  if (read == 0) recordio::fail_run(file + " has no rows; " + wanted + ": " + unit + " before row 1");
  recordio::fail_run(file + " has " + exptransform::rows_text(read) + "; " + wanted + ": " + unit + " after row " +
                     std::to_string(read) + " (record " + std::to_string(last_record) +
                     "); use --rows=" + std::to_string(read) + " or --all-rows to read the rows it has");
}

// Row `read` + 1 holds a malformed value. The reads are repeated from the
// start without status, so that the failure is the reader's own, naming the
// record, the item and the text; rewinding works on every input.
[[noreturn]] void fail_malformed_row(const std::string& file, std::int64_t read) {
  recordio::rewind_unit(input_unit);
  double wi = 0.0, si = 0.0;
  for (std::int64_t i = 0; i <= read; ++i) recordio::read_free(input_unit, {wi, si});
  recordio::fail_run("row " + std::to_string(read + 1) + " of " + file + " could not be read");  // not reached
}

void run(const exptransform::tolvane_settings& s) {
  recordio::open_input(input_unit, s.common.input);
  exptransform::row_watch watch = exptransform::watch_rows("tolvane", s.common, input_unit);

  // --all-rows: every data record, counted first as the row-count loop counts them.
  std::int64_t rows = s.rows;
  if (s.all_rows) {
    rows = recordio::count_records(input_unit, recordio::item_kind::real64, most_rows);
    recordio::rewind_unit(input_unit);
  }
  // The threads of the transform, as many as the rows can keep busy, start
  // while the rows are read (the temperature starts its own).
  const bool transform = s.transform.temperature == exptransform::temperature_mode::none;
  const int threads = std::min(parallel::thread_count(), exptransform::threads_worth_starting(rows, s.transform.ntau));
  parallel::workers crew(transform ? threads - 1 : 0);

  // Column 1 (frequency) and column 2 (spectrum value), one read statement per
  // row; an element that a read leaves unchanged (a null value, a slash) stays zero.
  std::vector<double> w, see;
  const std::int64_t reserved = s.all_rows ? rows : std::min(rows, rows_reserved);
  w.reserve(static_cast<std::size_t>(reserved));
  see.reserve(static_cast<std::size_t>(reserved));
  long long last_record = 0;  // of the last row read
  for (std::int64_t i = 0; i < rows; ++i) {
    double wi = 0.0, si = 0.0;
    int status = 0;
    recordio::read_free(input_unit, {wi, si}, status);
    if (status < 0) fail_short_table(rows, watch.file, i, last_record);
    if (status > 0) fail_malformed_row(watch.file, i);
    check_row(watch, wi);
    last_record = recordio::last_statement(input_unit).last_record;
    w.push_back(wi);
    see.push_back(si);
  }

  // Rows after the ones read are left out: say how many there are.
  if (watch.on && !s.all_rows) {
    const std::int64_t rest =
        recordio::count_records(input_unit, recordio::item_kind::real64, std::numeric_limits<std::int64_t>::max());
    if (rest > 0) {
      const std::int64_t all = rows + watch.spans + rest;
      recordio::warn(watch.file + " has " + std::to_string(all) + " rows; tolvane reads " + std::to_string(rows) +
                     (all <= most_rows ? " (use --all-rows or --rows=" + std::to_string(all) + ")"
                                       : " (it reads at most " + std::to_string(most_rows) + ")"));
    }
  }
  recordio::close_unit(input_unit);
  if (rows < 2)
    recordio::warn("tolvane reads " + exptransform::rows_text(rows) + " of " + watch.file +
                   ": a panel needs two rows, so every F(τ) is 0");

  const auto& t = s.transform;
  exptransform::check_window(watch, w.data(), static_cast<int>(rows), t.wlo, t.whi);
  if (t.temperature != exptransform::temperature_mode::none) {
    exptransform::write_temperature_report(w.data(), see.data(), static_cast<int>(rows), t, watch.file);
    return;
  }
  exptransform::write_transform(w.data(), see.data(), static_cast<int>(rows), t.wlo, t.whi,
                                {t.tau_step, t.tau_offset, t.ntau}, t.fwhm, crew);
}

}  // namespace

int main(int argc, char** argv) {
  recordio::end_stray_failures_with(std::_Exit);
  return recordio::run_program("tolvane", [&] {
    // --help, --version and a usage error end here, before any file is touched.
    const exptransform::tolvane_settings settings = exptransform::tolvane_settings_or_exit(argc, argv);
    recordio::start_run("tolvane");
    recordio::silence_warnings(settings.common.quiet);
    run(settings);
  });
}
