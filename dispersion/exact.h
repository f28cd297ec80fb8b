// The exact transform of the interpolated table: -(1/pi) times the principal
// value of the integral of g(x) / (w - x) over [-W, W], W = ws(anz), where g is
// the integrand's own interpolant (linear between neighbouring rows, the first
// pair extended down to 0, odd in x), in closed form and O(rows) per pole.
//
// On a segment where g(x) = a + b x the integral is
//   (a + b w) ln|(w - x0) / (w - x1)| - b (x1 - x0);
// summed by parts over all segments of [-W, W] (g taken as 0 outside) it is
//   sum over the nodes z of  J(z) ln|w - z| + B(z) (w - z) ln|w - z|,  minus
//   the sum over the segments of b (x1 - x0),
// with J(z) the jump of g at z and B(z) the change of slope there. The
// (w - z) ln|w - z| terms vanish at w = z, so a pole on a node is finite and
// accurate; only a pole on a jump (J != 0) diverges, and one on an end of the
// range (where g falls to 0) is not computed at all, as in rcauch.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace quorvel_suite::parallel {
class team;
class workers;
}  // namespace quorvel_suite::parallel

namespace quorvel_suite::dispersion {

class tree_nodes;  // the table's side of the tree (exact_tree.h)

// Why a table has no interpolant of this kind. Tables are checked before
// prepare_exact; the row is the table row (from 1) where the fault shows.
enum class table_fault {
  none,
  too_few_rows,       // anz < 2: no pair of rows to interpolate between (row 0)
  decreasing,         // ws(row) < ws(row - 1)
  top_not_positive,   // ws(anz) <= 0: the range [-ws(anz), ws(anz)] is empty or reversed (row anz)
  step_at_first_row,  // ws(1) = ws(2) > 0: no first pair to extend down to 0 (row 2)
};
struct table_check {
  table_fault fault = table_fault::none;
  std::int32_t row = 0;
};

// The first fault of ws(1..anz), in the order of the enumeration; none when
// the table is non-decreasing (equal neighbours are a step, which is fine),
// ws(anz) > 0 and rows 1 and 2 are not a step above 0. Comparisons with NaN
// are false, so a NaN frequency is no fault: it makes every value NaN.
table_check check_exact_table(const double* ws, std::int32_t anz);

// The interpolant, reduced once per run to what every pole needs: its nodes
// in (0, W] with their changes of slope and jumps, and the constant sum of
// slope times length over [-W, W]. Only nodes at z >= 0 are kept; the odd
// mirror at -z has the same jump and the opposite change of slope, and both
// are summed together. At z = 0 (a jump of the odd extension when g(0) != 0)
// the stored jump is g(0), half of the whole, since both mirror terms fall on
// the same node.
struct exact_table {
  double top = 0.0;                            // W = ws(anz)
  double slope_sum = 0.0;                      // sum of b (x1 - x0) over the segments of [-W, W]
  std::vector<double> kink_z, kink_b;          // nodes where only the slope changes
  std::vector<double> jump_z, jump_b, jump_j;  // nodes where the value jumps (W included when g(W) != 0)
  // The nodes and the slope sum hold the table's values times 2^scale: 0
  // unless the values are so large that the sums would overflow, when they
  // are taken at a scale where they fit and the results multiplied back by
  // 2^-scale, the same bits wherever neither overflows.
  int scale = 0;
};

// Builds the table for a table that passes check_exact_table. Rows at one
// frequency are a step: the zero-length segment is skipped and g jumps from
// the first row's value to the last's. A table that fails the check gives
// values without meaning (NaN at every pole for anz < 2) but the call stays
// safe. NaN and infinite table values are computed through: every pole's
// value is then NaN. A table of finite values too large for the sums is
// scaled by a power of two (exact_table::scale), so that every value that
// fits in a double is found, and one that does not is an infinity.
exact_table prepare_exact(const double* ws, const double* impir, std::int32_t anz);

// What happened at a pole, for the driver to report.
enum class exact_event {
  none,
  end_point,  // w = -W or w = W: not computed, value -(0/pi) = -0.0, as the quadrature gives
  on_jump,    // w on a jump of g: the integral diverges; the value is the limit from
              // both sides, +Infinity times the sign of the jump
};
struct exact_value {
  double value = 0.0;  // -(1/pi) times the principal value, as the driver prints it
  exact_event event = exact_event::none;
};

// The exact value at the pole w, summed by parts over the segments between
// the nodes (two logarithms and two log1p per node) with compensation: within
// a few units of 1e-16 of the sum of |change of g over a segment| times the
// logarithms, however narrow the resonances; beyond 2W the series of
// far_remainders. No state, no output; callable from any thread on a shared
// table.
exact_value exact_pole(const exact_table& table, const double& w);

// The exact values at every pole of `poles`, in their order (any order,
// duplicates allowed): the events of exact_pole, and its values to within
// 1e-13 of the largest |value|, or 1e-15 of the sum of the magnitudes of the
// terms of the summation by parts where that is larger, as exact_pole's are.
// Poles on an end of the range, non-finite ones and those beyond 1e6 W are
// exact_pole's own. Many poles on
// many nodes are summed at once by the tree of exact_tree.h, O((rows +
// poles) log); few are summed directly. The same bits for every thread count.
// No state, no output; callable from any thread on a shared table.
std::vector<exact_value> exact_poles(const exact_table& table, std::span<const double> poles);
std::vector<exact_value> exact_poles(const exact_table& table, std::span<const double> poles, int threads);

// How exact_poles sums, for tests and benchmarks: automatic chooses the
// faster, and takes the threads only for a large tree; tree takes the tree
// wherever it applies (tree_applies), whatever the size, on the threads
// given; direct calls exact_pole at every pole.
enum class exact_method { automatic, tree, direct };
struct exact_options {
  int threads = 1;  // <= 1: the calling thread alone
  exact_method method = exact_method::automatic;
  std::int32_t leaf = 0;  // most nodes and points in a leaf box; <= 0: the default
  // When given, the threads other than the calling one are borrowed from
  // this crew (parallel/workers.h), none started.
  parallel::workers* crew = nullptr;
  // When given (in place of threads and crew), the tree's parallel steps
  // are shared with the threads that join this team (parallel/team.h) while
  // the call runs; the caller closes it.
  parallel::team* team = nullptr;
};
std::vector<exact_value> exact_poles(const exact_table& table, std::span<const double> poles,
                                     const exact_options& options);

// exact_poles for a run that sums its poles block by block against one
// table: the table's side of the tree is built at the first block that
// takes the tree and kept for the others, so the run's time grows with its
// poles and rows, not with their product. values(poles, options) gives the
// bits of exact_poles(table, poles, options). The table must outlive it; one
// call at a time.
class exact_sums {
 public:
  explicit exact_sums(const exact_table& table);
  std::vector<exact_value> values(std::span<const double> poles, const exact_options& options);

 private:
  const exact_table* table_;
  std::shared_ptr<const tree_nodes> nodes_;
};

// Whether exact_poles, left to choose, sums this many poles of this table on
// more than one thread (a tree large enough to pay for them).
bool exact_poles_take_threads(const exact_table& table, std::size_t poles);

}  // namespace quorvel_suite::dispersion
