/*
 * Fills in the texts of the shared row watch for a two-column table, and afterwards judges the
 * window against the rows read. The judgement looks first for a panel in the window and then at
 * the weight left outside it, so a run gets one of the two warnings or neither.
 */
#include "programs/transform/row_watch.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <quorvel-suite/exptransform/exptrans.h>
#include <quorvel-suite/exptransform/window_weight.h>

#include "recordio/units.h"

namespace quorvel_suite::transform {

cli::row_watch watch_rows(std::string_view program, const cli::common_settings& common, int unit) {
  return cli::watch_rows(
      {std::string(program), 2, "ω and S", "S", "give every row both numbers", "a descending table gives −F"}, common,
      unit);
}

void check_window(const cli::row_watch& watch, const double* w, const double* see, const int& m, const double& wlo,
                  const double& whi) {
  // Without two rows there is no panel, and at m = 0 minmax_element would give no element to read.
  if (!watch.on || m < 2) return;
  const auto [lowest, highest] = std::minmax_element(w, w + m);
  const std::string range = ", where ω runs from " + cli::real_text(*lowest) + " to " + cli::real_text(*highest);
  if (exptransform::panels_in_window(w, m, wlo, whi) == 0) {
    recordio::warn(watch.file + ": no panel lies in the window " + cli::real_text(wlo) + " ≤ ω ≤ " +
                   cli::real_text(whi) + range +
                   ", so every F(τ) is 0: give --window=LO,HI in the unit of the table's ω");
    return;
  }
  const exptransform::window_weight weight = exptransform::weigh_window(w, see, m, wlo, whi);
  // A NaN share compares false and so returns here too.
  if (!(weight.left_out() > exptransform::coverage_share)) return;
  // In tenths of a percent, short of 100% unless the window holds no weight at all.
  const double left_out = weight.left_out();
  // A share of 0.6234 becomes 623 and then 62.3%; 0.9998 rounds to 1000, is held at 999 and shown
  // as 99.9%.
  const std::string share =
      left_out == 1.0 ? "all" : cli::real_text(std::min(999.0, std::round(left_out * 1000.0)) / 10.0) + "%";
  recordio::warn(watch.file + ": the window " + cli::real_text(wlo) + " ≤ ω ≤ " + cli::real_text(whi) + " leaves out " +
                 share + " of the table's ∫|S| dω" + range +
                 (left_out == 1.0 ? ", so every F(τ) is 0" : ": F(τ) is the transform of a part of the spectrum") +
                 "; give --window=LO,HI to take more of it");
}

}  // namespace quorvel_suite::transform
