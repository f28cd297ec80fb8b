// The exponential transform of tolvane and marlith for any caller: arrays in,
// the four columns of the rows out, the thread count as an argument, bad
// input as std::invalid_argument, memory that cannot be obtained as
// std::bad_alloc. No state: two calls may run at once on any threads. The
// rows are those the programs print, bit for bit, whatever the thread count.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <quorvel-suite/exptransform/exptrans.h>

namespace quorvel_suite::exptransform {

// The columns of the rows: tau, F(tau), the resolution factor g and g * F.
struct transform_columns {
  std::vector<double> tau, ft, g, gft;
};

// tau_at(grid, j) for j = 1..grid.count. Throws std::invalid_argument for a
// count below 1 and for a grid that overflows (first_infinite_tau).
std::vector<double> tau_values(const tau_grid& grid);

// The transform of the table (w, s) over the window wlo <= w <= whi, with the
// resolution width fwhm, at each tau of `taus`, as exptrans computes its rows.
// The table and the taus are only read. threads < 1 is taken as 1, and no
// more are started than pay for their start. Throws std::invalid_argument for
// columns of different lengths, fewer than two rows, a window with a NaN end
// or wlo > whi, or a negative or NaN fwhm. With `done`, each tau adds 1 to it
// once its row is in.
transform_columns exponential_transform(std::span<const double> w, std::span<const double> s, double wlo, double whi,
                                        std::span<const double> taus, double fwhm = 10.0, int threads = 1,
                                        std::atomic<std::int64_t>* done = nullptr);

// The checks of exponential_transform's table, window and width (the
// exceptions it throws).
void check_transform_input(std::span<const double> w, std::span<const double> s, double wlo, double whi, double fwhm);

// The count of NaN entries of the columns, for a caller that warns of them.
std::size_t nan_entries(std::span<const double> a, std::span<const double> b);

}  // namespace quorvel_suite::exptransform
