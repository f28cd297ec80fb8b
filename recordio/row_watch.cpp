/*
 * Checks table rows as they are read, using the trace that last_statement gives for the unit.
 * watch_rows prepares the state; check_row must then follow each row statement before another
 * statement on the unit replaces that trace. Under --quiet it returns at once, so the counts stay
 * 0.
 */
#include "recordio/row_watch.h"

#include <utility>

#include "recordio/read_free.h"
#include "recordio/units.h"

namespace recordio {

row_watch watch_rows(row_layout layout, const common_settings& common, int unit) {
  row_watch watch;
  watch.layout = std::move(layout);
  watch.file = table_name(common);
  watch.unit = unit;
  watch.on = !common.quiet;
  return watch;
}

std::string rows_text(std::int64_t n) { return std::to_string(n) + (n == 1 ? " row" : " rows"); }

void check_row(row_watch& watch, const double& w) {
  if (!watch.on) return;
  ++watch.rows;
  const row_layout& l = watch.layout;
  const statement_trace t = last_statement(watch.unit);
  // With two values per row, a record 5 holding one number makes the statement end in record 6;
  // spans counts every such row.
  if (t.last_record != t.first_record) {
    ++watch.spans;
    if (!watch.shift_told) {
      watch.shift_told = true;
      warn(watch.file + ", record " + std::to_string(t.first_record) + " holds " + std::to_string(t.first_values) +
           (t.first_values == 1 ? " number" : " numbers") + "; " + l.program + " reads " + std::to_string(l.values) +
           " (" + l.items + ") per row, so " + l.last_item + " came from record " + std::to_string(t.last_record) +
           " and every later row is shifted: " + l.mend);
    }
  }
  // Equal neighbours are a step of the table; a NaN compares lower than nothing.
  if (watch.have_previous && w < watch.previous_w && watch.decrease_row == 0) {
    // For ω = 1, 3, 2, 1 this becomes 3 and stays so at row 4.
    watch.decrease_row = watch.rows;
    watch.decrease_record = t.first_record;
    watch.decrease_previous_record = watch.previous_record;
    if (watch.warn_decrease)
      warn(watch.file + ", record " + std::to_string(t.first_record) + ": ω = " + real_text(w) +
           " is lower than ω = " + real_text(watch.previous_w) + " of record " + std::to_string(watch.previous_record) +
           " before it; " + l.program + " expects ω to ascend (" + l.unsorted + "): sort the table by ω");
  }
  // Stored even when w is NaN, so the next row cannot compare lower: 3, NaN, 2 notes no decrease.
  watch.have_previous = true;
  watch.previous_w = w;
  watch.previous_record = t.first_record;
}

}  // namespace recordio
