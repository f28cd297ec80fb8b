// The Kramers-Kronig partner of a tabulated imaginary part, for any caller:
// arrays in, arrays and the diagnostics of every pole out, the thread count
// as an argument, bad input as std::invalid_argument, memory that cannot be
// obtained as std::bad_alloc. No state: two calls may run at once on any
// threads. The values are those quorvel prints, pole for pole and bit for bit,
// whatever the thread count.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <quorvel-suite/dispersion/check.h>
#include <quorvel-suite/dispersion/defaults.h>
#include <quorvel-suite/dispersion/diagnostics.h>

namespace quorvel_suite::dispersion {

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

// 2^-26: the weights of the 8-point rule sum to 1 - 2^-26 of the 16-point
// rule's, so below this accuracy no piece passes the quadrature's acceptance
// test and the walk never ends.
inline constexpr double lowest_accuracy = 0x1p-26;

// The poles i = 1..count at (i - 1) * ((highest - lowest) / count) + lowest,
// each formed afresh (quorvel's default grid: 6000 from -8, highest 8 not a
// pole). Throws std::invalid_argument for count < 1, a bound not finite, an
// empty range (lowest >= highest) and a grid check_pole_grid finds at fault.
std::vector<double> pole_grid(std::int32_t count = default_pole_count, double lowest = default_lowest_pole,
                              double highest = default_highest_pole);

// A pole at each distinct frequency of the table, ascending (quorvel
// --poles-at-rows): a NaN is none, equal frequencies (a step, or 0 and -0)
// give one pole, whichever of them the sort puts first. The last pole is W,
// an end point of the range. Throws std::bad_alloc.
std::vector<double> row_poles(std::span<const double> ws);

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

// The comparison that quorvel's default run makes of the values it prints
// with the exact transform of the interpolated table (its warning is
// off_poles_text of the worst pole, and overflow_text where some exact values
// are NaN). Made where the exact transform applies: a table of finite
// numbers that has an interpolant.
struct kk_self_check {
  bool made = false;
  std::string not_made;       // why not, when it was not made
  std::vector<double> exact;  // the exact value at every pole that has a value
  std::size_t overflows = 0;  // of those, the poles whose exact value is NaN, not compared
  check_report report;        // check_poles of the others at check_factor; worst holds pole indices
};

struct kk_quadrature_result {
  // -(r / pi) for the poles before the stop: values.size() is the number of
  // poles when the run did not stop, stop_pole when it did.
  std::vector<double> values;
  std::vector<end_point_record> end_points;  // in pole order
  std::vector<accuracy_record> accuracy;     // in pole order, and in order within a pole
  accuracy_tally tally;                      // of those records
  kk_stop stop = kk_stop::none;
  std::size_t stop_pole = 0;  // the pole that stopped (index from 0; no value for it)
  std::string stop_message;   // for polint_failure
  kk_self_check check;        // when asked for
};

// What a table holds that the caller may want to hear of: counts only, the
// values are computed through (a NaN makes NaN values).
struct table_notes {
  std::size_t nan_values = 0;        // NaN frequencies or values
  std::size_t non_finite_rows = 0;   // rows with a NaN or an infinity in the frequency or the value
  std::size_t first_non_finite = 0;  // the first of them (index from 0), when there is one
};
table_notes inspect_table(std::span<const double> ws, std::span<const double> impir);

// The principal value at every pole by rcauch with quorvel's integrand over
// [-W, W], W = ws.back(), accuracy as quorvel's --accuracy. The table (at
// least two rows of ws and impir of equal length) and the poles are only
// read. threads < 1 is taken as 1. With self_check, the values are compared
// with the exact ones as quorvel's default run compares them (the exact values
// summed in its blocks of poles, the same bits); memory that the comparison
// cannot have leaves it unmade, saying so. Throws std::invalid_argument for
// tables of different lengths or fewer than two rows and for an accuracy
// below lowest_accuracy, infinite or NaN, std::bad_alloc when memory for the values
// cannot be obtained (for a pole's records too). With `done`, each pole adds 1
// to it once its value is in (a caller's progress; the comparison is not counted).
kk_quadrature_result kk_quadrature(std::span<const double> ws, std::span<const double> impir,
                                   std::span<const double> poles, double accuracy = default_accuracy, int threads = 1,
                                   bool self_check = false, std::atomic<std::int64_t>* done = nullptr);

struct kk_exact_result {
  std::vector<double> values;           // as quorvel --exact prints them
  std::vector<std::size_t> end_points;  // poles on -W or W (value -0.0)
  std::vector<std::size_t> on_jump;     // poles on a jump of the interpolant (value +-Infinity)
  std::vector<std::size_t> overflows;   // poles whose value does not fit in a double (value +-Infinity)
};

// The exact transform of the interpolated table at every pole, as quorvel
// --exact computes it. Throws std::invalid_argument as kk_quadrature does,
// and also for a table that has no such interpolant (the message says why and
// names the row, from 1). `done` as for kk_quadrature.
kk_exact_result kk_exact(std::span<const double> ws, std::span<const double> impir, std::span<const double> poles,
                         int threads = 1, std::atomic<std::int64_t>* done = nullptr);

// The comparison of quadrature values q with exact values x at the poles w,
// as quorvel --check reports it. Throws std::invalid_argument for spans of
// different lengths and for a factor that is not a positive finite number.
check_report kk_check(std::span<const double> w, std::span<const double> q, std::span<const double> x,
                      double factor = check_factor);

}  // namespace quorvel_suite::dispersion
