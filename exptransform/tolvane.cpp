// tolvane: the exponential transform of a spectrum tabulated in rows of
// frequency and spectrum value: by default the first 12090 rows of
// "test_skw.dat" over the window [-8, 8]; the command line names another
// table, the rows, the window, the tau grid and the resolution width.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "exptransform/row_watch.h"
#include "exptransform/tolvane_settings.h"
#include "exptransform/write_transform.h"
#include "parallel/thread_count.h"
#include "recordio/read_free.h"
#include "recordio/units.h"

namespace {

constexpr int input_unit = 18;
constexpr std::int64_t most_rows = std::numeric_limits<std::int32_t>::max();
// Rows reserved before --rows N are read: a table shorter than N ends the run
// at its end of file, not with a failure to obtain room for N rows.
constexpr std::int64_t rows_reserved = std::int64_t{1} << 20;

void run(const exptransform::tolvane_settings& s) {
  recordio::open_input(input_unit, s.common.input);
  exptransform::row_watch watch = exptransform::watch_rows("tolvane", s.common, input_unit);

  // --all-rows: every data record, counted first as the row-count loop counts them.
  std::int64_t rows = s.rows;
  if (s.all_rows) {
    rows = recordio::count_records(input_unit, recordio::item_kind::real64, most_rows);
    recordio::rewind_unit(input_unit);
  }

  // Column 1 (frequency) and column 2 (spectrum value), one read statement per
  // row; an element that a read leaves unchanged (a null value, a slash) stays zero.
  std::vector<double> w, see;
  const std::int64_t reserved = s.all_rows ? rows : std::min(rows, rows_reserved);
  w.reserve(static_cast<std::size_t>(reserved));
  see.reserve(static_cast<std::size_t>(reserved));
  for (std::int64_t i = 0; i < rows; ++i) {
    double wi = 0.0, si = 0.0;
    recordio::read_free(input_unit, {wi, si});
    check_row(watch, wi);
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
  exptransform::write_transform(w.data(), see.data(), static_cast<int>(rows), t.wlo, t.whi,
                                {t.tau_step, t.tau_offset, t.ntau}, t.fwhm, parallel::thread_count());
}

}  // namespace

int main(int argc, char** argv) {
  // --help, --version and a usage error end here, before any file is touched.
  const exptransform::tolvane_settings settings = exptransform::tolvane_settings_or_exit(argc, argv);
  recordio::start_run("tolvane");
  recordio::silence_warnings(settings.common.quiet);
  run(settings);
  recordio::end_run();
}
