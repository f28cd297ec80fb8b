// The Kramers-Kronig partner of a tabulated imaginary part, for any caller:
// arrays in, arrays and the diagnostics of every pole out, the thread count
// as an argument, bad input as std::invalid_argument, memory that cannot be
// obtained as std::bad_alloc. No state: two calls may run at once on any
// threads. The values are those quorvel prints, pole for pole and bit for bit,
// whatever the thread count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dispersion/check.h"

namespace dispersion {

// What keeps the grid below from being `count` distinct finite poles: a width
// highest - lowest that overflows, or two neighbours that round to one number
// (poles `pole` and `pole` + 1, both `value`). Bounds must be finite, count >= 1
// and lowest < highest.
struct pole_grid_fault {
  enum { none, width_overflows, poles_coincide } kind = none;
  std::int64_t pole = 0;
  double value = 0.0;
};
pole_grid_fault check_pole_grid(std::int64_t count, double lowest, double highest);

// The poles i = 1..count at (i - 1) * ((highest - lowest) / count) + lowest,
// each formed afresh (quorvel's default grid: 6000 from -8, highest 8 not a
// pole). Throws std::invalid_argument for count < 1, a bound not finite, an
// empty range (lowest >= highest) and a grid check_pole_grid finds at fault.
std::vector<double> pole_grid(std::int32_t count = 6000, double lowest = -8.0, double highest = 8.0);

// A pole on an end of the range [-W, W]: its value is -(0/pi), and quorvel
// prints the end-point line (a, b, w) just before the pole's row.
struct end_point_record {
  std::size_t pole;  // index (from 0) into the poles
  double a, b, w;
};

// A folded sub-interval that reached its halving limit (a record of fort.21):
// the lower end of its t range, the centre of the fold, and the pole.
struct accuracy_record {
  std::size_t pole;
  double lo, centre, w;
};

// Why a quadrature run ended before its last pole.
enum class kk_stop {
  none,
  polint_stop,     // two rows at one frequency bracket a node (quorvel: "STOP failure in polint")
  polint_failure,  // polint was given a point count it cannot take (stop_message says which)
};

struct kk_quadrature_result {
  // -(r / pi) for the poles before the stop: values.size() is the number of
  // poles when the run did not stop, stop_pole when it did.
  std::vector<double> values;
  std::vector<end_point_record> end_points;  // in pole order
  std::vector<accuracy_record> accuracy;     // in pole order, and in order within a pole
  kk_stop stop = kk_stop::none;
  std::size_t stop_pole = 0;  // the pole that stopped (index from 0; no value for it)
  std::string stop_message;   // for polint_failure
};

// What a table holds that the caller may want to hear of: counts only, the
// values are computed through (a NaN makes NaN values).
struct table_notes {
  std::size_t nan_values = 0;  // NaN frequencies or values
};
table_notes inspect_table(std::span<const double> ws, std::span<const double> impir);

// The principal value at every pole by rcauch with quorvel's integrand over
// [-W, W], W = ws.back(), accuracy as quorvel's --accuracy. The table (at
// least two rows of ws and impir of equal length) and the poles are only
// read. threads < 1 is taken as 1. Throws std::invalid_argument for tables of
// different lengths or fewer than two rows, std::bad_alloc when memory cannot
// be obtained (for a pole's records too).
kk_quadrature_result kk_quadrature(std::span<const double> ws, std::span<const double> impir,
                                   std::span<const double> poles, double accuracy = 0.001, int threads = 1);

struct kk_exact_result {
  std::vector<double> values;           // as quorvel --exact prints them
  std::vector<std::size_t> end_points;  // poles on -W or W (value -0.0)
  std::vector<std::size_t> on_jump;     // poles on a jump of the interpolant (value +-Infinity)
};

// The exact transform of the interpolated table at every pole, as quorvel
// --exact computes it. Throws std::invalid_argument as kk_quadrature does,
// and also for a table that has no such interpolant (the message says why and
// names the row, from 1).
kk_exact_result kk_exact(std::span<const double> ws, std::span<const double> impir, std::span<const double> poles,
                         int threads = 1);

// The comparison of quadrature values q with exact values x at the poles w,
// as quorvel --check reports it. Throws std::invalid_argument for spans of
// different lengths.
check_report kk_check(std::span<const double> w, std::span<const double> q, std::span<const double> x,
                      double factor = check_factor);

}  // namespace dispersion
