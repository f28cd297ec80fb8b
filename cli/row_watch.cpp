/*
 * Follows a table row by row through the trace of the last read statement, and turns short
 * records, falling frequencies and non-finite values into warnings. For each row check_row comes
 * first, because check_values names the record that check_row has just stored. The findings sit in
 * a base struct, so a caller can copy them, hold warnings while reading doubtful rows, and then
 * either release the texts or drop them and restore the copy.
 */
#include "cli/row_watch.h"

#include <cmath>
#include <utility>

#include "recordio/read_free.h"
#include "recordio/units.h"

namespace recordio = quorvel_suite::recordio;

namespace quorvel_suite::cli {

row_watch watch_rows(row_layout layout, const common_settings& common, int unit) {
  row_watch watch;
  watch.layout = std::move(layout);
  watch.file = table_name(common);
  watch.unit = unit;
  watch.on = !common.quiet;
  return watch;
}

std::string rows_text(std::int64_t n) { return std::to_string(n) + (n == 1 ? " row" : " rows"); }

namespace {

// Texts are complete when they arrive, so a held one still names its own records after the watch
// has moved on.
void tell(row_watch& watch, std::string text) {
  if (watch.holding) {
    watch.held.push_back(std::move(text));
  } else {
    recordio::warn(text);
  }
}

}  // namespace

void check_row(row_watch& watch, const double& w) {
  // Describes the latest statement on the unit, so no other read on it may come between the row
  // and this call.
  const recordio::statement_trace t = recordio::last_statement(watch.unit);
  if (!watch.on) {
    // The test for 0 keeps the first short record when later rows span records too.
    if (watch.shift_record == 0 && t.last_record != t.first_record) {
      watch.shift_record = t.first_record;
      watch.shift_values = t.first_values;
    }
    return;
  }
  ++watch.rows;
  const row_layout& l = watch.layout;
  // With two numbers per row and only one in record 201, the second comes from record 202:
  // first_record and last_record differ, and first_values is 1.
  if (t.last_record != t.first_record) {
    ++watch.spans;
    if (!watch.shift_told) {
      watch.shift_told = true;
      watch.shift_record = t.first_record;
      watch.shift_values = t.first_values;
      tell(watch, watch.file + ", record " + std::to_string(t.first_record) + " holds " +
                      std::to_string(t.first_values) + (t.first_values == 1 ? " number" : " numbers") + "; " +
                      l.program + " reads " + std::to_string(l.values) + " (" + l.items + ") per row, so " +
                      l.last_item + " came from record " + std::to_string(t.last_record) +
                      " and every later row is shifted: " + l.mend);
    }
  }
  // Equal neighbours are a step of the table; a NaN compares lower than nothing.
  if (watch.have_previous && w < watch.previous_w && watch.decrease_row == 0) {
    // A non-zero decrease_row ends the search, so frequencies 1, 3, 2, 1 give row 3. The finding
    // is stored even when warn_decrease is false.
    watch.decrease_row = watch.rows;
    watch.decrease_record = t.first_record;
    watch.decrease_previous_record = watch.previous_record;
    if (watch.warn_decrease)
      tell(watch, watch.file + ", record " + std::to_string(t.first_record) + ": ω = " + real_text(w) +
                      " is lower than ω = " + real_text(watch.previous_w) + " of record " +
                      std::to_string(watch.previous_record) + " before it; " + l.program + " expects ω to ascend (" +
                      l.unsorted + "): sort the table by ω");
  }
  watch.have_previous = true;
  // Updated for every row, so each frequency is compared with its neighbour and not with the
  // highest so far.
  watch.previous_w = w;
  watch.previous_record = t.first_record;
}

std::string likely_cause(const row_watch& watch) {
  // Empty text lets a caller append the result to its message without asking first.
  if (watch.shift_record == 0) return {};
  const std::size_t n = watch.shift_values;
  return "; the likely cause is record " + std::to_string(watch.shift_record) + ", which holds " + std::to_string(n) +
         (n == 1 ? " number" : " numbers") + ", so that every later row is shifted: " + watch.layout.mend;
}

}  // namespace quorvel_suite::cli

namespace quorvel_suite::cli {

void check_values(row_watch& watch, std::initializer_list<double> values) {
  if (!watch.on) return;
  for (const double x : values) {
    if (std::isfinite(x)) continue;
    // The old count is tested, so only the first such value sets the record; two in one row count
    // as 2.
    if (watch.non_finite++ == 0) watch.non_finite_record = watch.previous_record;
  }
}

void tell_non_finite(const row_watch& watch, std::string_view consequence) {
  // The count is not cleared, so a second call repeats the warning. It goes out directly, even
  // while others are held.
  if (!watch.on || watch.non_finite == 0) return;
  const std::int64_t n = watch.non_finite;
  recordio::warn(watch.file + ", record " + std::to_string(watch.non_finite_record) + " holds " +
                 (n == 1 ? std::string("a value that is not a finite number")
                         : "the first of " + std::to_string(n) + " values that are not finite numbers") +
                 " (NaN, Infinity, or a number too large for binary64, read as Infinity); " + std::string(consequence));
}

void hold_warnings(row_watch& watch) { watch.holding = true; }

void release_warnings(row_watch& watch) {
  watch.holding = false;
  for (const std::string& text : watch.held) recordio::warn(text);
  watch.held.clear();
}

void drop_warnings(row_watch& watch, const row_findings& before) {
  // Assigns the base part alone, leaving `holding` and the layout as they are. `before` must be a
  // copy taken earlier; as shift_told and decrease_row go back too, later rows can raise the same
  // warnings again.
  static_cast<row_findings&>(watch) = before;
  watch.held.clear();
}

}  // namespace quorvel_suite::cli
