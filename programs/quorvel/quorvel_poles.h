// The poles of a quorvel run, in the order of its rows: the grid of
// --pole-range and --poles, the distinct frequencies of the table
// (--poles-at-rows) or the numbers of a file (--poles-file); and the warning
// of a pole range that does not match the table's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <quorvel-suite/dispersion/kk_run.h>

#include "programs/quorvel/quorvel_settings.h"

namespace quorvel_suite::quorvel {

// Pole i (from 1): for the grid (i - 1) * step + lowest, formed afresh for
// every i, never by adding the step to the previous pole; otherwise listed[i - 1].
struct pole_list {
  bool is_grid = true;
  std::int64_t grid_count = 0;
  double lowest = 0.0;
  double step = 0.0;
  std::vector<double> listed;

  std::int64_t count() const { return is_grid ? grid_count : static_cast<std::int64_t>(listed.size()); }
  double operator()(std::int64_t i) const {
    return is_grid ? static_cast<double>(i - 1) * step + lowest : listed[static_cast<std::size_t>(i - 1)];
  }
  // The same poles as the kernels' run takes them (listed borrowed).
  dispersion::run_poles run() const { return {is_grid, grid_count, lowest, step, listed}; }
};

// The poles the settings ask for, on the table in `useless`. --poles-at-rows
// takes the table's frequencies, ascending, each once (a NaN is none);
// --poles-file reads its file, where a NaN, an infinite or a malformed value,
// or a file without a number, ends the run with exit status 1 and a message
// naming the file and the record.
pole_list make_poles(const quorvel_settings& s);

// Warns when the poles and the table's range [-W, W] (W the last frequency)
// hardly overlap: with the default grid, when the poles span less than a
// tenth of 2W (a table in other units than the poles); with any poles, when
// more than half of them lie beyond W in size. Silent for W not above 0.
void tell_pole_coverage(const quorvel_settings& s, const pole_list& poles, const std::string& file);

}  // namespace quorvel_suite::quorvel
