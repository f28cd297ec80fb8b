#include "dispersion/kramers_kronig.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include "core/out_of_memory.h"
#include "dispersion/exact.h"
#include "dispersion/principal.h"
#include "dispersion/quadrature_pole.h"
#include "parallel/ordered_for.h"

namespace dispersion {

namespace {

constexpr double pi = 3.141592653589793;
// Poles handed to a worker at a time, as quorvel hands them.
constexpr std::size_t poles_per_task = 8;

// The table checks that every mode shares: equal lengths, two rows at
// least, rows that a 32-bit count holds.
std::int32_t checked_rows(std::span<const double> ws, std::span<const double> impir) {
  if (ws.size() != impir.size())
    throw std::invalid_argument("the frequencies and the values differ in length (" + std::to_string(ws.size()) +
                                " and " + std::to_string(impir.size()) + ")");
  if (ws.size() < 2)
    throw std::invalid_argument("the table has " + std::to_string(ws.size()) + (ws.size() == 1 ? " row" : " rows") +
                                ": interpolation needs two at least");
  if (ws.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw std::invalid_argument("the table has more than 2147483647 rows");
  return static_cast<std::int32_t>(ws.size());
}

// Runs compute(pole) -> R on `threads` threads, a few poles a task, and hands
// each result to emit(index, R&&) -> bool in pole order; cut(R) ends its task,
// emit returning false ends the loop. The same calls of emit for every
// thread count.
template <class Compute, class Cut, class Emit>
void each_pole(std::span<const double> poles, int threads, Compute compute, Cut cut, Emit emit) {
  using result = decltype(compute(0.0));
  const std::size_t n = poles.size();
  const auto tasks = static_cast<std::int64_t>((n + poles_per_task - 1) / poles_per_task);
  parallel::ordered_for(
      tasks, threads,
      [&](std::int64_t task) {
        std::vector<result> block;
        block.reserve(poles_per_task);
        const std::size_t first = static_cast<std::size_t>(task) * poles_per_task;
        for (std::size_t i = first; i < n && i < first + poles_per_task; ++i) {
          block.push_back(compute(poles[i]));
          if (cut(block.back())) break;
        }
        return block;
      },
      [&](std::int64_t task, std::vector<result>&& block) {
        std::size_t i = static_cast<std::size_t>(task) * poles_per_task;
        for (result& r : block)
          if (!emit(i++, std::move(r))) return false;
        return true;
      });
}

std::string fault_text(const table_check& c) {
  const std::string row = "row " + std::to_string(c.row);
  switch (c.fault) {
    case table_fault::none: break;
    case table_fault::too_few_rows: return "the table has fewer than two rows";
    case table_fault::decreasing:
      return "the frequencies decrease at " + row + ": the exact transform needs them non-decreasing";
    case table_fault::top_not_positive:
      return "the last frequency (" + row + ") is not above 0: the range [-W, W] is empty";
    case table_fault::step_at_first_row:
      return "rows 1 and 2 share a frequency above 0: the line through them, extended down to 0, is undefined";
  }
  return {};
}

}  // namespace

// Pole i is (i - 1) * step + lowest, rounded; the rounding is monotone, so the
// poles are distinct when each exceeds the one before. Each carries an error
// below 3u * M (u the unit roundoff, M the larger of |lowest| and |highest|,
// and (i - 1) * step <= highest - lowest <= 2M), so a step above 8u * M keeps
// every pair apart; a smaller step is checked pole by pole.
pole_grid_fault check_pole_grid(std::int64_t count, double lowest, double highest) {
  const double width = highest - lowest;
  if (!std::isfinite(width)) return {pole_grid_fault::width_overflows};
  const double step = width / static_cast<double>(count);
  const double m = std::max(std::fabs(lowest), std::fabs(highest));
  if (step > 8.0 * std::numeric_limits<double>::epsilon() * m) return {};
  double previous = lowest;
  for (std::int64_t i = 2; i <= count; ++i) {
    const double w = static_cast<double>(i - 1) * step + lowest;
    if (!(w > previous)) return {pole_grid_fault::poles_coincide, i - 1, w};
    previous = w;
  }
  return {};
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
  const double step = (highest - lowest) / count;
  std::vector<double> poles(static_cast<std::size_t>(count));
  for (std::int32_t i = 1; i <= count; ++i)
    poles[static_cast<std::size_t>(i - 1)] = static_cast<double>(i - 1) * step + lowest;
  return poles;
}

table_notes inspect_table(std::span<const double> ws, std::span<const double> impir) {
  table_notes notes;
  for (const double& x : ws) notes.nan_values += std::isnan(x);
  for (const double& x : impir) notes.nan_values += std::isnan(x);
  return notes;
}

kk_quadrature_result kk_quadrature(std::span<const double> ws, std::span<const double> impir,
                                   std::span<const double> poles, double accuracy, int threads) {
  const std::int32_t anz = checked_rows(ws, impir);
  if (std::isnan(accuracy)) throw std::invalid_argument("the accuracy is NaN");
  const spectrum table(ws.data(), impir.data(), anz);
  kk_quadrature_result out;
  out.values.reserve(poles.size());
  each_pole(
      poles, threads, [&](const double& w) { return quadrature_pole(table, w, accuracy); },
      [](const pole_result& p) { return p.d.cut; },
      [&](std::size_t i, pole_result&& p) {
        if (p.d.out_of_memory) {
          if (p.d.failed_bytes != 0) throw core::out_of_memory(p.d.failed_bytes);
          throw std::bad_alloc();
        }
        for (const event& e : p.d.events) {
          switch (e.kind) {
            case event_kind::end_point: out.end_points.push_back({i, e.v1, e.v2, e.v3}); break;
            case event_kind::accuracy: out.accuracy.push_back({i, e.v1, e.v2, e.v3}); break;
            case event_kind::polint_stop: out.stop = kk_stop::polint_stop; break;
            case event_kind::polint_failure:
              out.stop = kk_stop::polint_failure;
              out.stop_message = e.message;
              break;
          }
        }
        if (p.d.cut) {
          out.stop_pole = i;
          return false;
        }
        out.values.push_back(-(p.r / pi));
        return true;
      });
  return out;
}

kk_exact_result kk_exact(std::span<const double> ws, std::span<const double> impir, std::span<const double> poles,
                         int threads) {
  const std::int32_t anz = checked_rows(ws, impir);
  const table_check c = check_exact_table(ws.data(), anz);
  if (c.fault != table_fault::none) throw std::invalid_argument(fault_text(c));
  const exact_table table = prepare_exact(ws.data(), impir.data(), anz);
  kk_exact_result out;
  out.values.reserve(poles.size());
  // Blocks of the size quorvel computes at once, whatever the thread count,
  // so that the values are the program's and the memory stays bounded; the
  // poles of a block are summed together on the threads.
  constexpr std::size_t block = std::size_t{1} << 20;
  for (std::size_t first = 0; first < poles.size(); first += block) {
    const std::vector<exact_value> values =
        exact_poles(table, poles.subspan(first, std::min(block, poles.size() - first)), threads);
    std::size_t i = first;
    for (const exact_value& x : values) {
      if (x.event == exact_event::end_point) out.end_points.push_back(i);
      if (x.event == exact_event::on_jump) out.on_jump.push_back(i);
      out.values.push_back(x.value);
      ++i;
    }
  }
  return out;
}

check_report kk_check(std::span<const double> w, std::span<const double> q, std::span<const double> x, double factor) {
  if (w.size() != q.size() || w.size() != x.size())
    throw std::invalid_argument("the poles, the quadrature's values and the exact values differ in length (" +
                                std::to_string(w.size()) + ", " + std::to_string(q.size()) + " and " +
                                std::to_string(x.size()) + ")");
  return check_poles(w, q, x, factor);
}

}  // namespace dispersion
