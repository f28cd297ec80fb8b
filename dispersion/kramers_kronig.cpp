#include "dispersion/kramers_kronig.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include "core/es_field.h"
#include "core/out_of_memory.h"
#include "core/shortest_real.h"
#include "dispersion/exact.h"
#include "dispersion/principal.h"
#include "dispersion/quadrature_pole.h"
#include "parallel/interruption.h"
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

// Poles whose exact values are summed in one call: quorvel's chunk, whatever
// the thread count, so that the values are the program's bits (the tree's
// rounding depends on the poles summed together) and the memory stays bounded.
constexpr std::size_t exact_block = std::size_t{1} << 20;

// The exact values of the poles of every block that begins before pole
// `upto`, each block whole, handed to take(index, value) in pole order.
template <class Take>
void exact_blocks(const exact_table& table, std::span<const double> poles, std::size_t upto, int threads, Take take) {
  exact_sums sums(table);  // the table's side of the tree, built once for every block
  exact_options options;
  options.threads = threads;
  for (std::size_t first = 0; first < upto && first < poles.size(); first += exact_block) {
    parallel::check_interruption();
    const std::vector<exact_value> values =
        sums.values(poles.subspan(first, std::min(exact_block, poles.size() - first)), options);
    std::size_t i = first;
    for (const exact_value& x : values) take(i++, x);
  }
}

bool all_finite(std::span<const double> a) {
  return std::all_of(a.begin(), a.end(), [](const double& x) { return std::isfinite(x); });
}

// The comparison of the quadrature's values with the exact ones, as quorvel's
// default run makes it.
kk_self_check make_self_check(std::span<const double> ws, std::span<const double> impir, std::int32_t anz,
                              std::span<const double> poles, const std::vector<double>& values, int threads) {
  kk_self_check c;
  if (!all_finite(ws) || !all_finite(impir)) {
    c.not_made = "the table holds a NaN or an infinity, where the exact transform has no value";
    return c;
  }
  const table_check fault = check_exact_table(ws.data(), anz);
  if (fault.fault != table_fault::none) {
    c.not_made = "the table has no exact interpolant: " + fault_text(fault);
    return c;
  }
  try {
    const exact_table table = prepare_exact(ws.data(), impir.data(), anz);
    c.exact.reserve(values.size());
    std::vector<exact_event> x_events;
    x_events.reserve(values.size());
    exact_blocks(table, poles, values.size(), threads, [&](std::size_t i, const exact_value& x) {
      if (i < values.size()) {
        c.exact.push_back(x.value);
        x_events.push_back(x.event);
      }
    });
    // A table of finite numbers has a NaN exact value only where its sums
    // overflowed, and an infinite one off a jump only where the value does
    // not fit in a double.
    std::vector<std::size_t> pole_of;
    std::vector<double> w, q, x;
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (std::isnan(c.exact[i]) || (std::isinf(c.exact[i]) && x_events[i] == exact_event::none)) {
        ++c.overflows;
        continue;
      }
      pole_of.push_back(i);
      w.push_back(poles[i]);
      q.push_back(values[i]);
      x.push_back(c.exact[i]);
    }
    c.report = check_poles(w, q, x);
    for (std::size_t& i : c.report.worst) i = pole_of[i];
  } catch (const std::bad_alloc&) {
    c = kk_self_check{};
    c.not_made = "the memory for the exact values of the poles cannot be obtained";
    return c;
  }
  c.made = true;
  return c;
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
  for (std::size_t i = 0; i < ws.size() && i < impir.size(); ++i) {
    if (std::isfinite(ws[i]) && std::isfinite(impir[i])) continue;
    if (notes.non_finite_rows++ == 0) notes.first_non_finite = i;
  }
  return notes;
}

kk_quadrature_result kk_quadrature(std::span<const double> ws, std::span<const double> impir,
                                   std::span<const double> poles, double accuracy, int threads, bool self_check,
                                   std::atomic<std::int64_t>* done) {
  const std::int32_t anz = checked_rows(ws, impir);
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
        if (done != nullptr) done->fetch_add(1, std::memory_order_relaxed);
        return true;
      });
  if (self_check) out.check = make_self_check(ws, impir, anz, poles, out.values, threads);
  return out;
}

kk_exact_result kk_exact(std::span<const double> ws, std::span<const double> impir, std::span<const double> poles,
                         int threads, std::atomic<std::int64_t>* done) {
  const std::int32_t anz = checked_rows(ws, impir);
  const table_check c = check_exact_table(ws.data(), anz);
  if (c.fault != table_fault::none) throw std::invalid_argument(fault_text(c));
  const exact_table table = prepare_exact(ws.data(), impir.data(), anz);
  kk_exact_result out;
  out.values.reserve(poles.size());
  exact_blocks(table, poles, poles.size(), threads, [&](std::size_t i, const exact_value& x) {
    if (x.event == exact_event::end_point) out.end_points.push_back(i);
    if (x.event == exact_event::on_jump) out.on_jump.push_back(i);
    if (x.event == exact_event::none && std::isinf(x.value)) out.overflows.push_back(i);
    out.values.push_back(x.value);
    if (done != nullptr) done->fetch_add(1, std::memory_order_relaxed);
  });
  return out;
}

std::string exact_overflow_text(std::size_t count, double w) {
  std::string at;
  core::append_es(at, w, 15, 7, 0);
  return "the exact transform of the interpolated table overflows double precision at " + std::to_string(count) +
         (count == 1 ? " of the poles (w = " : " of the poles (the first at w = ") +
         at.substr(at.find_first_not_of(' ')) +
         (count == 1 ? "): its value is infinite, with its sign" : "): their values are infinite, with their sign");
}

check_report kk_check(std::span<const double> w, std::span<const double> q, std::span<const double> x, double factor) {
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

}  // namespace dispersion
