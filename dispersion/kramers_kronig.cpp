/*
 * Checks the arguments of the library's array calls and hands the accepted ones to the routines
 * that compute. kk_quadrature, kk_exact and kk_check turn bad input into std::invalid_argument
 * before the work starts, then return what quadrature_arrays, exact_arrays or check_poles gives
 * them. Both transforms go through checked_rows first, so they refuse the same table shapes with
 * the same messages. pole_grid forms its poles by the formula that check_pole_grid tests, so a
 * grid that passes there comes out strictly ascending. No state is kept between calls.
 */
#include <quorvel-suite/dispersion/kramers_kronig.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <quorvel-suite/core/shortest_real.h>
#include <quorvel-suite/core/table_checks.h>
#include <quorvel-suite/dispersion/exact.h>
#include <quorvel-suite/dispersion/kk_arrays.h>

namespace quorvel_suite::dispersion {

namespace {

// The table checks that every mode shares: equal lengths, two rows at
// least, rows that a 32-bit count holds.
std::int32_t checked_rows(std::span<const double> ws, std::span<const double> impir) {
  // Lengths come first, so that the size of ws then speaks for both columns.
  core::check_equal_lengths(ws.size(), impir.size());
  if (ws.size() < 2)
    throw std::invalid_argument("the table has " + std::to_string(ws.size()) + (ws.size() == 1 ? " row" : " rows") +
                                ": interpolation needs two at least");
  // Has to precede the cast, which would silently change a size beyond 32 bits.
  core::check_row_count(ws.size());
  return static_cast<std::int32_t>(ws.size());
}

}  // namespace

// Pole i is (i - 1) * step + lowest, rounded; the rounding is monotone, so the
// poles are distinct when each exceeds the one before. Each carries an error
// below 3u * M (u the unit roundoff, M the larger of |lowest| and |highest|,
// and (i - 1) * step <= highest - lowest <= 2M), so a step above 8u * M keeps
// every pair apart; a smaller step is checked pole by pole.
pole_grid_fault check_pole_grid(std::int64_t count, double lowest, double highest) {
  const double width = highest - lowest;
  // Bounds of -1e308 and 1e308, each finite, already give an infinite width, and with it an
  // infinite step.
  if (!std::isfinite(width)) return {pole_grid_fault::width_overflows};
  const double step = width / static_cast<double>(count);
  const double m = std::max(std::fabs(lowest), std::fabs(highest));
  // epsilon() is 2u, so this threshold is twice the bound derived above; a step between the two is
  // no fault in itself and only costs the walk below.
  if (step > 8.0 * std::numeric_limits<double>::epsilon() * m) return {};
  double previous = lowest;
  // For 4 poles from 1e16 to 1e16 + 4 the step is 1, but doubles there lie 2 apart: pole 2 rounds
  // back to 1e16, and the fault names pole 1, the first of the pair, with that value.
  for (std::int64_t i = 2; i <= count; ++i) {
    const double w = static_cast<double>(i - 1) * step + lowest;
    if (!(w > previous)) return {pole_grid_fault::poles_coincide, i - 1, w};
    previous = w;
  }
  return {};
}

// NaNs must be out before the sort, as they break the ordering std::sort requires, and the sort
// must precede std::unique, which drops only equal neighbours: 2, NaN, 1, 2 becomes 1, 2.
std::vector<double> row_poles(std::span<const double> ws) {
  std::vector<double> w;
  w.reserve(ws.size());
  for (const double& x : ws)
    if (!std::isnan(x)) w.push_back(x);
  std::sort(w.begin(), w.end());
  w.erase(std::unique(w.begin(), w.end()), w.end());
  return w;
}

std::vector<double> pole_grid(std::int32_t count, double lowest, double highest) {
  if (count < 1) throw std::invalid_argument("the pole count must be at least 1, not " + std::to_string(count));
  if (!std::isfinite(lowest) || !std::isfinite(highest))
    throw std::invalid_argument("the bounds of the pole grid must be finite");
  if (!(lowest < highest)) throw std::invalid_argument("the pole grid's range is empty: lowest must be below highest");
  const pole_grid_fault fault = check_pole_grid(count, lowest, highest);
  if (fault.kind == pole_grid_fault::width_overflows)
    throw std::invalid_argument("the width highest - lowest of the pole grid overflows double precision");
  if (fault.kind == pole_grid_fault::poles_coincide)
    throw std::invalid_argument("the " + std::to_string(count) + " poles of the grid are not distinct numbers: poles " +
                                std::to_string(fault.pole) + " and " + std::to_string(fault.pole + 1) +
                                " round to one number");
  // Must stay the same arithmetic as in check_pole_grid, or its verdict would not hold for these
  // bits. Four poles from 0 to 8 are 0, 2, 4 and 6.
  const double step = (highest - lowest) / count;
  std::vector<double> poles(static_cast<std::size_t>(count));
  for (std::int32_t i = 1; i <= count; ++i)
    poles[static_cast<std::size_t>(i - 1)] = static_cast<double>(i - 1) * step + lowest;
  return poles;
}

// NaNs are counted over each column in full, rows only up to the shorter column, so the lengths
// may differ. A row that is NaN in both columns adds 2 to nan_values but 1 to non_finite_rows.
table_notes inspect_table(std::span<const double> ws, std::span<const double> impir) {
  table_notes notes;
  for (const double& x : ws) notes.nan_values += std::isnan(x);
  for (const double& x : impir) notes.nan_values += std::isnan(x);
  for (std::size_t i = 0; i < ws.size() && i < impir.size(); ++i) {
    if (std::isfinite(ws[i]) && std::isfinite(impir[i])) continue;
    // The count is tested as it stood before this row, so later rows leave the index alone.
    if (notes.non_finite_rows++ == 0) notes.first_non_finite = i;
  }
  return notes;
}

kk_quadrature_result kk_quadrature(std::span<const double> ws, std::span<const double> impir,
                                   std::span<const double> poles, double accuracy, int threads, bool self_check,
                                   std::atomic<std::int64_t>* done) {
  checked_rows(ws, impir);
  // Positive infinity would pass the lower bound below, so it is refused separately.
  if (std::isinf(accuracy)) throw std::invalid_argument("the accuracy is not a finite number");
  // Not below 2^-26, NaN included.
  if (!(accuracy >= lowest_accuracy)) {
    std::string given;
    core::append_shortest(given, accuracy);
    throw std::invalid_argument(
        "the accuracy " + given +
        " is not a number of at least 2^-26 = 1.4901161193847656e-08, the smallest the quadrature "
        "can reach: the "
        "weights of its 8-point rule sum to 1 - 2^-26 of the 16-point rule's, so no piece "
        "would pass its acceptance test and the walk would not end");
  }
  return quadrature_arrays(ws, impir, poles, accuracy, threads, self_check, nullptr, nullptr, done);
}

kk_exact_result kk_exact(std::span<const double> ws, std::span<const double> impir, std::span<const double> poles,
                         int threads, std::atomic<std::int64_t>* done) {
  const std::int32_t anz = checked_rows(ws, impir);
  // Comes before prepare_exact, so that only a table without a fault is prepared.
  const table_check c = check_exact_table(ws.data(), anz);
  if (c.fault != table_fault::none) throw std::invalid_argument(exact_fault_text(c));
  // The prepared table is a temporary that lives until exact_arrays has returned.
  return exact_arrays(prepare_exact(ws.data(), impir.data(), anz), poles, threads, nullptr, nullptr, done);
}

check_report kk_check(std::span<const double> w, std::span<const double> q, std::span<const double> x, double factor) {
  // The negated comparison refuses NaN along with zero and negative factors.
  if (!(factor > 0.0) || std::isinf(factor)) {
    std::string given;
    core::append_shortest(given, factor);
    throw std::invalid_argument("the factor " + given + " is not a positive finite number");
  }
  if (w.size() != q.size() || w.size() != x.size())
    throw std::invalid_argument("the poles, the quadrature's values and the exact values differ in length (" +
                                std::to_string(w.size()) + ", " + std::to_string(q.size()) + " and " +
                                std::to_string(x.size()) + ")");
  return check_poles(w, q, x, factor);
}

}  // namespace quorvel_suite::dispersion
