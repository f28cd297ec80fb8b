#include "programs/transform/row_watch.h"

#include <algorithm>
#include <string>

#include "exptransform/exptrans.h"
#include "recordio/units.h"

namespace exptransform {

row_watch watch_rows(std::string_view program, const recordio::common_settings& common, int unit) {
  return recordio::watch_rows(
      {std::string(program), 2, "ω and S", "S", "give every row both numbers", "a descending table gives −F"}, common,
      unit);
}

void check_window(const row_watch& watch, const double* w, const int& m, const double& wlo, const double& whi) {
  if (!watch.on || m < 2 || panels_in_window(w, m, wlo, whi) > 0) return;
  const auto [lowest, highest] = std::minmax_element(w, w + m);
  recordio::warn(watch.file + ": no panel lies in the window " + recordio::real_text(wlo) + " ≤ ω ≤ " +
                 recordio::real_text(whi) + ", where ω runs from " + recordio::real_text(*lowest) + " to " +
                 recordio::real_text(*highest) +
                 ", so every F(τ) is 0: give --window=LO,HI in the unit of the table's ω");
}

}  // namespace exptransform
