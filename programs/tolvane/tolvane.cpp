// tolvane: the exponential transform of a spectrum tabulated in rows of
// frequency and spectrum value: by default the first 12090 rows of
// "test_skw.dat" over the window [-8, 8]; the command line names another
// table, the rows, the window, the tau grid and the resolution width.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <quorvel-suite/parallel/workers.h>

#include "cli/run_main.h"
#include "programs/tolvane/tolvane_settings.h"
#include "programs/transform/resolution_file.h"
#include "programs/transform/row_watch.h"
#include "programs/transform/temperature_report.h"
#include "programs/transform/write_transform.h"
#include "recordio/header_records.h"
#include "recordio/memory.h"
#include "recordio/progress.h"
#include "recordio/read_free.h"
#include "recordio/units.h"
#include "words/transform_words.h"

namespace quorvel_suite::tolvane {
namespace {

constexpr int input_unit = 18;
constexpr std::int64_t most_rows = std::numeric_limits<std::int32_t>::max();
// Rows reserved before --rows N are read: a table shorter than N ends the run
// at its end of file, not with a failure to obtain room for N rows.
constexpr std::int64_t rows_reserved = std::int64_t{1} << 20;

// The table ended before row `read` + 1 of the `rows` to read: say how many
// rows it has, in the words of the options, and end the run. After a row that
// took S from the next record, that row is named as the likely cause, and no
// option is suggested: every row after it is shifted.
[[noreturn]] void fail_short_table(std::int64_t rows, const cli::row_watch& watch, std::int64_t read,
                                   long long last_record) {
  const std::string& file = watch.file;
  const recordio::statement_trace t = recordio::last_statement(input_unit);
  const std::string wanted = "tolvane reads " + std::to_string(rows);
  const std::string unit = "end of file on unit " + std::to_string(input_unit);
  if (t.first_record != 0) {
    // The last row began but found no S: its record holds a single number.
    recordio::fail_run(file + " has " + cli::rows_text(read) + ", and record " + std::to_string(t.first_record) +
                       " holds " + std::to_string(t.first_values) + (t.first_values == 1 ? " number" : " numbers") +
                       "; " + wanted + ": " + unit + " while reading S of row " + std::to_string(read + 1) +
                       " (give every row both numbers)");
  }
  if (read == 0) recordio::fail_run(file + " has no rows; " + wanted + ": " + unit + " before row 1");
  const std::string ended = file + " has " + cli::rows_text(read) + "; " + wanted + ": " + unit + " after row " +
                            std::to_string(read) + " (record " + std::to_string(last_record) + ")";
  if (watch.shift_record != 0) recordio::fail_run(ended + cli::likely_cause(watch));
  recordio::fail_run(ended + "; use --rows=" + std::to_string(read) + " or --all-rows to read the rows it has");
}

// The rows of a table, read and looked at.
struct table_rows {
  std::vector<double> w, see;
  std::int64_t rows = 0;
  std::string file;  // as messages name it
};

// Reads the table that `common` names as the settings say (FILE, or FILE2 of
// --ratio, alike), with its warnings. `start_crew` is called once the table
// is open, before its rows are read.
template <class Start>
table_rows read_table(const tolvane_settings& s, const cli::common_settings& common, Start&& start_crew) {
  recordio::open_input(input_unit, common.input);
  recordio::skip_comment_records(input_unit, common.skip_comments);
  cli::row_watch watch = transform::watch_rows("tolvane", common, input_unit);
  recordio::skip_header_records(input_unit, s.header_records, watch.file, watch.on,
                                s.all_rows ? "tolvane reads the rows after them"
                                           : "tolvane reads " + std::to_string(s.rows) + " rows after them");

  // Column 1 (frequency) and column 2 (spectrum value), one read statement per
  // row; an element that a read leaves unchanged (a null value, a slash) stays
  // zero. --all-rows: every row up to the end of the file, as many as the table
  // has data records.
  std::int64_t rows = s.all_rows ? most_rows : s.rows;
  start_crew(rows);
  table_rows out;
  std::vector<double>& w = out.w;
  std::vector<double>& see = out.see;
  if (!s.all_rows) {
    w.reserve(static_cast<std::size_t>(std::min(rows, rows_reserved)));
    see.reserve(static_cast<std::size_t>(std::min(rows, rows_reserved)));
  }
  long long last_record = 0;  // of the last row read
  std::string failure;
  recordio::progress_stage("rows read", s.all_rows ? 0 : rows);
  for (std::int64_t i = 0; i < rows; ++i) {
    double wi = 0.0, si = 0.0;
    int status = 0;
    recordio::read_free(input_unit, {wi, si}, status, failure);
    if (s.all_rows && (status != 0 || recordio::data_records(input_unit) > most_rows)) {
      // The end of the file, or past the rows a run takes.
      if (recordio::data_records(input_unit) > most_rows) recordio::fail_too_many_records(input_unit, most_rows);
      rows = recordio::data_records(input_unit);
      if (i == rows) break;
    }
    if (status < 0) fail_short_table(rows, watch, i, last_record);
    if (status > 0) recordio::fail_run(failure);
    check_row(watch, wi);
    check_values(watch, {wi, si});
    last_record = recordio::last_statement(input_unit).last_record;
    try {
      w.push_back(wi);
      see.push_back(si);
      recordio::progress_add();
    } catch (const std::bad_alloc& e) {
      // An endless input ends here, the memory limit being met long before the row limit.
      recordio::fail_run(recordio::memory_message(e) + " for the rows of " + watch.file + ", after " +
                         std::to_string(see.size()) + " rows");
    }
  }

  recordio::progress_stage_end();
  // Rows after the ones read are left out: say how many there are, counted
  // without keeping them up to the rows a run takes at most.
  if (watch.on && !s.all_rows) {
    const std::int64_t room = most_rows - rows - watch.spans;
    const std::int64_t rest = recordio::count_more_records(input_unit, recordio::item_kind::real64, room);
    if (rest > 0) {
      const std::int64_t all = rows + watch.spans + rest;
      recordio::warn(watch.file + " has " +
                     (rest > room ? "more than " + std::to_string(most_rows) : std::to_string(all)) +
                     " rows; tolvane reads " + std::to_string(rows) +
                     (all <= most_rows ? " (use --all-rows or --rows=" + std::to_string(all) + ")"
                                       : " (it reads at most " + std::to_string(most_rows) + ")"));
    }
  }
  recordio::close_unit(input_unit);
  cli::tell_non_finite(watch, words::program_non_finite_consequence);
  if (rows < 2) recordio::warn(words::program_too_few_rows(cli::rows_text(rows), watch.file));

  const auto& t = s.transform;
  transform::check_window(watch, w.data(), see.data(), static_cast<int>(rows), t.wlo, t.whi);
  out.rows = rows;
  out.file = watch.file;
  return out;
}

void run(const tolvane_settings& s) {
  const auto& t = s.transform;
  // The threads of the transform, as many as the rows can keep busy (with
  // --all-rows, before the rows are known, as many as there are), start while
  // the rows are read (the temperature starts its own).
  const bool transform = t.temperature == transform::temperature_mode::none;
  std::optional<parallel::workers> crew;
  const table_rows table = read_table(s, s.common, [&](std::int64_t rows) {
    const int threads = std::min(s.common.threads, exptransform::threads_worth_starting(rows, t.ntau));
    crew.emplace(transform ? threads - 1 : 0);
  });
  const int rows = static_cast<int>(table.rows);
  // FILE2 of --ratio, read as FILE is, and the resolution table.
  transform::reading_inputs in;
  in.threads = s.common.threads;
  table_rows second;
  if (!t.reading.ratio.empty()) {
    second = read_table(s, transform::second_table(s.common, t.reading.ratio), [](std::int64_t) {});
    in.w2 = second.w.data();
    in.see2 = second.see.data();
    in.m2 = static_cast<int>(second.rows);
    in.file2 = second.file;
  }
  std::optional<exptransform::resolution_table> resolution;
  if (!t.reading.resolution.empty()) {
    resolution = transform::read_resolution_file(t.reading.resolution, s.common.skip_comments);
    in.resolution = &*resolution;
  }
  // The tables have been read and looked at: --strict refuses nothing from here on.
  recordio::inputs_read();
  if (t.temperature != transform::temperature_mode::none) {
    transform::write_temperature_report(table.w.data(), table.see.data(), rows, t, table.file, in);
    return;
  }
  const exptransform::tau_grid grid{t.tau_step, t.tau_offset, t.ntau};
  std::vector<double> g;
  if (resolution) g = exptransform::resolution_factors(*resolution, grid, s.common.threads);
  transform::write_transform(table.w.data(), table.see.data(), rows, t.wlo, t.whi, grid, t.fwhm, *crew,
                             resolution ? &g : nullptr);
}

int main_of(int argc, char** argv) { return cli::run_main(tolvane_command_line(), argc, argv, std::_Exit, run); }

}  // namespace
}  // namespace quorvel_suite::tolvane

int main(int argc, char** argv) { return quorvel_suite::tolvane::main_of(argc, argv); }
