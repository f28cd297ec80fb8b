// The row watch of tolvane and marlith (see cli/row_watch.h) for their
// two-column table (ω, S): a record with a single number takes S from the
// next record and shifts every later row; a descending table gives −F.
#pragma once

#include <string_view>

#include "cli/options.h"
#include "cli/row_watch.h"

namespace quorvel_suite::transform {

// The watch of the (ω, S) table read on `unit` by `program` ("tolvane").
cli::row_watch watch_rows(std::string_view program, const cli::common_settings& common, int unit);

// After the m rows that the transform takes (ω in w, S in see): a warning
// when no panel lies in the window wlo <= ω <= whi although there are panels,
// so that every F(τ) is 0 (a table in other units than the window, say), or
// when the window leaves out more than coverage_share of the table's ∫|S| dω.
void check_window(const cli::row_watch& watch, const double* w, const double* see, const int& m, const double& wlo,
                  const double& whi);

}  // namespace quorvel_suite::transform
