#include "programs/quorvel/quorvel_table.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <utility>

#include <quorvel-suite/dispersion/exact.h>
#include <quorvel-suite/dispersion/principal.h>

#include "programs/quorvel/useless.h"
#include "recordio/header_records.h"
#include "recordio/memory.h"
#include "recordio/progress.h"
#include "recordio/read_free.h"
#include "recordio/units.h"
#include "recordio/work_array.h"
#include "words/quorvel_words.h"

namespace quorvel_suite::quorvel {

namespace {

constexpr int table_unit = 42;
// The rows a run takes at most: the table is counted and indexed in 32 bits.
constexpr std::int64_t most_rows = std::numeric_limits<std::int32_t>::max();

// "five", "2": the number of values a row needs, as the warnings say it.
std::string count_text(std::int32_t n) { return n == 5 ? std::string("five") : std::to_string(n); }

// One read statement of a row of n values into row[0, n): row_readers[n - 1].
// Value k is kept in row[k] where bit k of `kept` is set, and only checked as
// a real otherwise (row[k] is then left alone). The status and failure are
// those of read_free's.
using read_row = void (*)(double* row, std::uint64_t kept, int& status, std::string& failure);
template <std::size_t... i>
constexpr std::array<read_row, sizeof...(i)> make_row_readers(std::index_sequence<i...>) {
  static_assert(sizeof...(i) <= 64, "a bit of `kept` a column");
  return {[](double* row, std::uint64_t kept, int& status, std::string& failure) {
    constexpr std::size_t n = i + 1;
    [&]<std::size_t... k>(std::index_sequence<k...>) {
      recordio::read_free(table_unit, {((kept >> k) & 1u ? recordio::read_item(row[k]) : recordio::ignored_real())...},
                          status, failure);
    }
    (std::make_index_sequence<n>{});
  }...};
}
constexpr auto row_readers = make_row_readers(std::make_index_sequence<most_columns>{});

// What is not finite in a row, first of the label, ω and χ'': "χ'' (column 5)
// is NaN".
std::string non_finite_text(double label, double w, double chi, const quorvel_settings& s) {
  const auto what = [](double v) { return std::isnan(v) ? "NaN" : v > 0 ? "+Infinity" : "−Infinity"; };
  if (!std::isfinite(w)) return "ω (column " + std::to_string(s.omega_column) + ") is " + what(w);
  if (!std::isfinite(chi)) return "χ'' (column " + std::to_string(s.chi_column) + ") is " + what(chi);
  return "the label (column 1) is " + std::string(what(label));
}

std::string records_text(long long a, long long b) {
  return "records " + std::to_string(a) + " and " + std::to_string(b);
}

// The warning of the rows that hold a NaN or an infinity in a column the run
// uses, with what it does in this mode.
void tell_non_finite(const quorvel_table& t, const quorvel_settings& s) {
  if (t.non_finite_rows == 0 || s.common.quiet) return;
  // Of the labels, only the last row's is printed.
  std::string effect = std::isfinite(t.column1) ? "only the last row's label is printed (field 1), so no row changes"
                                                : "field 1 of every row prints the last row's label";
  if (t.non_finite_data)
    effect = words::non_finite_effect({true, cli::real_text}, s.exact   ? words::mode::exact
                                                              : s.check ? words::mode::check
                                                                        : words::mode::quadrature);
  recordio::warn(t.file + ", record " + std::to_string(t.non_finite_record) + ": " + t.non_finite_value + "; " +
                 std::to_string(t.non_finite_rows) + (t.non_finite_rows == 1 ? " row holds" : " rows hold") +
                 " a NaN or an infinity (or a number too large for double precision) in the label, ω or χ'': " +
                 effect + "; mend or remove " + (t.non_finite_rows == 1 ? "that row" : "those rows"));
}

}  // namespace

quorvel_table read_quorvel_table(const quorvel_settings& s) {
  quorvel_table t;
  const bool exact_modes = s.exact || s.check;
  const std::int32_t values = std::max(s.omega_column, s.chi_column);
  t.watch = cli::watch_rows(
      {"quorvel", static_cast<std::size_t>(values),
       "column " + std::to_string(s.omega_column) + " frequency, column " + std::to_string(s.chi_column) + " χ''",
       s.chi_column > s.omega_column ? "χ''" : "ω", "give every row at least " + count_text(values) + " numbers",
       words::decrease_effect({true, cli::real_text})},
      s.common, table_unit);
  // The refusal of --exact and --check names records, --quiet or not; the
  // decrease is refused there rather than warned of.
  if (exact_modes) t.watch.on = true;
  t.watch.warn_decrease = !exact_modes;
  t.file = t.watch.file;

  useless.anz = 0;
  recordio::open_input(table_unit, s.common.input);
  recordio::skip_comment_records(table_unit, s.common.skip_comments);
  recordio::skip_header_records(table_unit, s.header_records, t.file, !s.common.quiet,
                                "the transform needs at least 2 data rows after them");
  // The data records after the header: as many as there are rows when every
  // row fills its statement from one record.
  const auto data_rows = [&] { return recordio::data_records(table_unit); };

  // Every row, read once up to the end of the file. A statement that does not
  // complete ends the reading; the table has then as many rows as data records
  // (fewer than 2 end the run), and a statement that meets the end of the file
  // or a malformed value before them ends the run on it.
  useless.ws.clear();
  useless.impir.clear();
  long long before_last = 0;
  int status = 0;
  std::string failure;
  const read_row read = row_readers[values - 1];
  // The label, ω and χ'': the other columns are only checked.
  const std::uint64_t kept =
      std::uint64_t{1} | std::uint64_t{1} << (s.omega_column - 1) | std::uint64_t{1} << (s.chi_column - 1);
  std::array<double, most_columns> row{};
  recordio::progress_stage("rows read", 0);
  for (;;) {
    // A null value leaves its variable as it was, as reading into the
    // variables of a fresh row would: ω and χ'' 0, the label the last row's.
    double wi = 0.0, xi = 0.0;
    row[0] = t.column1;
    row[s.omega_column - 1] = wi;
    row[s.chi_column - 1] = xi;
    read(row.data(), kept, status, failure);
    if (status != 0) break;
    t.column1 = row[0];
    wi = row[s.omega_column - 1];
    xi = row[s.chi_column - 1];
    if (data_rows() > most_rows) recordio::fail_too_many_records(table_unit, most_rows);
    try {
      useless.ws.push_back(wi);
      useless.impir.push_back(xi);
    } catch (const std::bad_alloc& e) {
      // An endless input ends here, the memory limit being met long before the row limit.
      recordio::fail_run(recordio::memory_message(e) + " for the rows of " + t.file + ", after " +
                         std::to_string(useless.impir.size()) + " rows");
    }
    recordio::progress_add();
    before_last = t.watch.previous_record;
    check_row(t.watch, wi);  // under --quiet, only the first short record, for the failure
    if (!t.watch.on) continue;
    if (!std::isfinite(t.column1) || !std::isfinite(wi) || !std::isfinite(xi)) {
      if (!std::isfinite(wi) || !std::isfinite(xi)) t.non_finite_data = true;
      if (t.non_finite_rows++ == 0) {
        t.non_finite_record = t.watch.previous_record;
        t.non_finite_value = non_finite_text(t.column1, wi, xi, s);
      }
    }
    if (useless.ws.size() == 1) t.first = t.watch.previous_record;
    if (useless.ws.size() == 2) t.second = t.watch.previous_record;
  }
  recordio::progress_stage_end();
  std::int64_t rows = data_rows();
  // A malformed value near the start: whether a second data record follows decides the message.
  if (status > 0 && rows < 2) rows += recordio::count_more_records(table_unit, recordio::item_kind::real64, 1 - rows);
  if (rows < 2)
    recordio::fail_run(t.file + " holds " + std::to_string(rows) + " data row" + (rows == 1 ? "" : "s") +
                       " after its " + std::to_string(s.header_records) +
                       " header records; the transform needs at least 2");
  // The end of the file inside a row, after a short record, is most likely its doing.
  if (static_cast<std::int64_t>(useless.ws.size()) < rows)
    recordio::fail_run(status < 0 ? failure + cli::likely_cause(t.watch) : failure);
  useless.anz = static_cast<std::int32_t>(rows);
  const std::int32_t anz = useless.anz;
  t.before_last = anz >= 2 ? before_last : 0;
  t.last = t.watch.previous_record;
  recordio::close_unit(table_unit);

  tell_non_finite(t, s);
  // A descending table starts at its top: its warning is that of the decrease.
  if (!s.common.quiet && useless.ws[0] > 0.0 && useless.ws[anz - 1] > useless.ws[0])
    recordio::warn(words::starts_above_zero({true, cli::real_text},
                                            t.file + ", record " + std::to_string(t.first) + ": ", useless.ws[0]));
  return t;
}

void refuse_inexact_table(const quorvel_table& t, std::string_view mode) {
  const std::int32_t anz = useless.anz;
  const dispersion::table_check c = dispersion::check_exact_table(useless.ws.data(), anz);
  const std::string needs = std::string("; ") + std::string(mode) + " needs ";
  constexpr int refused = 2;
  switch (c.fault) {
    case dispersion::table_fault::none: return;
    case dispersion::table_fault::too_few_rows:  // read_quorvel_table has ended such a run
      recordio::fail_run(t.file + " holds fewer than 2 data rows" + needs + "at least 2", refused);
    case dispersion::table_fault::decreasing:
      recordio::fail_run(t.file + ", record " + std::to_string(t.watch.decrease_record) +
                             ": ω = " + cli::real_text(useless.ws[c.row - 1]) +
                             " is lower than ω = " + cli::real_text(useless.ws[c.row - 2]) + " of record " +
                             std::to_string(t.watch.decrease_previous_record) + " before it" + needs +
                             "frequencies that never decrease (equal neighbours are a step): sort the table by ω",
                         refused);
    case dispersion::table_fault::top_not_positive:
      recordio::fail_run(t.file + ", record " + std::to_string(t.last) + ": the last frequency ω = " +
                             cli::real_text(useless.ws[anz - 1]) + " is not above 0, so the range [−W, W] is empty" +
                             needs + "a table that reaches above ω = 0",
                         refused);
    case dispersion::table_fault::step_at_first_row:
      recordio::fail_run(t.file + ", " + records_text(t.first, t.second) +
                             ": rows 1 and 2 share the frequency ω = " + cli::real_text(useless.ws[0]) +
                             ", above 0, so there is no line through them to extend down to ω = 0" + needs +
                             "them at different frequencies",
                         refused);
  }
}

void tell_polint_stop(const quorvel_table& t, const double& w) {
  const std::int32_t anz = useless.anz;
  const std::string pole = "the pole w = " + cli::real_text(w);
  if (useless.ws[0] == useless.ws[1]) {
    recordio::warn(t.file + ", " + records_text(t.first, t.second) +
                   ": rows 1 and 2 share the frequency ω = " + cli::real_text(useless.ws[0]) +
                   ", so the line through them, which quorvel extends down to ω = 0, is undefined, and " + pole +
                   " needs it there: give rows 1 and 2 different frequencies");
  } else if (useless.ws[anz - 2] == useless.ws[anz - 1]) {
    recordio::warn(t.file + ", " + records_text(t.before_last, t.last) +
                   ": the last two rows share the frequency ω = " + cli::real_text(useless.ws[anz - 1]) +
                   ", so the line through them is undefined beyond it, and " + pole +
                   " needs it there: give the last two rows different frequencies");
  } else {
    recordio::warn(t.file + ": quorvel cannot interpolate the table for " + pole);
  }
}

}  // namespace quorvel_suite::quorvel
