#include "exptransform/row_watch.h"

#include "recordio/read_free.h"
#include "recordio/units.h"

namespace exptransform {

row_watch watch_rows(std::string_view program, const recordio::common_settings& common, int unit) {
  row_watch watch;
  watch.program = std::string(program);
  watch.file = recordio::table_name(common);
  watch.unit = unit;
  watch.on = !common.quiet;
  return watch;
}

std::string rows_text(std::int64_t n) { return std::to_string(n) + (n == 1 ? " row" : " rows"); }

void check_row(row_watch& watch, const double& w) {
  if (!watch.on) return;
  const recordio::statement_trace t = recordio::last_statement(watch.unit);
  if (t.last_record != t.first_record) {
    ++watch.spans;
    if (!watch.shift_told) {
      watch.shift_told = true;
      recordio::warn(watch.file + ", record " + std::to_string(t.first_record) + " holds " +
                     std::to_string(t.first_values) + (t.first_values == 1 ? " number" : " numbers") + "; " +
                     watch.program + " reads 2 (ω and S) per row, so S came from record " +
                     std::to_string(t.last_record) + " and every later row is shifted: give every row both numbers");
    }
  }
  // Equal neighbours are a step of the table; a NaN compares lower than nothing.
  if (watch.have_previous && w < watch.previous_w && !watch.decrease_told) {
    watch.decrease_told = true;
    recordio::warn(watch.file + ", record " + std::to_string(t.first_record) + ": ω = " + recordio::real_text(w) +
                   " is lower than ω = " + recordio::real_text(watch.previous_w) + " of record " +
                   std::to_string(watch.previous_record) + " before it; " + watch.program +
                   " expects ω to ascend (a descending table gives −F): sort the table by ω");
  }
  watch.have_previous = true;
  watch.previous_w = w;
  watch.previous_record = t.first_record;
}

}  // namespace exptransform
