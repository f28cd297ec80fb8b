#include <quorvel-suite/dispersion/kk_run.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include <quorvel-suite/core/out_of_memory.h>
#include <quorvel-suite/dispersion/check.h>
#include <quorvel-suite/dispersion/quadrature_pole.h>
#include <quorvel-suite/parallel/interruption.h>
#include <quorvel-suite/parallel/ordered_for.h>
#include <quorvel-suite/parallel/team.h>

namespace quorvel_suite::dispersion {

namespace {

std::size_t bytes_of(const std::bad_alloc& failure) {
  if (const auto* counted = dynamic_cast<const core::out_of_memory*>(&failure)) return counted->bytes();
  if (const auto* run = dynamic_cast<const kk_out_of_memory*>(&failure)) return run->bytes();
  return 0;
}

// The poles first..last (from 1) of a run, a chunk of them.
struct chunk {
  std::int64_t first;
  std::int64_t last;
  std::size_t size() const { return static_cast<std::size_t>(last - first + 1); }
};

// Calls run(chunk) for the poles chunk by chunk, in order, while it returns true.
template <class Run>
void for_each_chunk(const run_poles& poles, Run run) {
  for (std::int64_t first = 1; first <= poles.count(); first += poles_per_chunk) {
    parallel::check_interruption();
    if (!run(chunk{first, std::min(poles.count(), first + poles_per_chunk - 1)})) return;
  }
}

// The exact values of the poles of chunk c, in order, summed against the
// table's side of the tree that `sums` builds once for every chunk, on
// `threads` threads (the crew's, when given), or shared with the threads
// that join `team`. Throws std::bad_alloc.
std::vector<exact_value> chunk_exact(exact_sums& sums, const run_poles& poles, const chunk& c, int threads,
                                     parallel::workers* crew = nullptr, parallel::team* team = nullptr) {
  exact_options options;
  options.threads = threads;
  options.crew = crew;
  options.team = team;
  // Listed poles are handed over as they are; the grid's are formed here.
  if (!poles.is_grid)
    return sums.values(poles.listed.subspan(static_cast<std::size_t>(c.first - 1), c.size()), options);
  std::vector<double> w;
  w.reserve(c.size());
  for (std::int64_t i = c.first; i <= c.last; ++i) w.push_back(poles(i));
  return sums.values(w, options);
}

// The same where a failure to obtain the memory ends the run.
std::vector<exact_value> chunk_exact_or_end(exact_sums& sums, const run_poles& poles, const chunk& c,
                                            const run_threads& on) {
  try {
    return chunk_exact(sums, poles, c, on.count(), on.crew);
  } catch (const std::bad_alloc& failure) {
    throw kk_out_of_memory(kk_out_of_memory::exact_values, bytes_of(failure));
  }
}

// Runs compute(w) -> R for every pole of chunk c on the threads of `on`, a
// few poles a task, and hands the results to emit(i, w, R&&) ->
// bool on this thread in pole order, each as soon as every pole before it is
// done. A result for which cut(R) holds ends its task (nothing after it is
// computed); emit returning false ends the loop. With `side`, side(m) for
// m < side_members runs beside the poles (ordered_for_beside; a crew only).
template <class Compute, class Cut, class Emit, class Side>
void pole_loop(const run_threads& on, const run_poles& poles, const chunk& c, Compute compute, Cut cut, Emit emit,
               Side* side, int side_members) {
  using result = decltype(compute(0.0));
  const std::int64_t count = c.last - c.first + 1;
  const std::int64_t tasks = (count + poles_per_task - 1) / poles_per_task;
  auto task = [&](std::int64_t task) {
    std::vector<result> block;
    block.reserve(poles_per_task);
    const std::int64_t first = c.first + task * poles_per_task;
    for (std::int64_t i = first; i <= c.last && i < first + poles_per_task; ++i) {
      block.push_back(compute(poles(i)));
      if (cut(block.back())) break;
    }
    return block;
  };
  auto hand_over = [&](std::int64_t task, std::vector<result>&& block) {
    std::int64_t i = c.first + task * poles_per_task;
    for (result& r : block) {
      if (!emit(i, poles(i), std::move(r))) return false;
      ++i;
    }
    return true;
  };
  try {
    if (on.crew == nullptr)
      parallel::ordered_for(tasks, on.count(), task, hand_over);
    else if (side != nullptr)
      parallel::ordered_for_beside(tasks, *on.crew, on.count(), *side, side_members, task, hand_over);
    else
      parallel::ordered_for(tasks, *on.crew, on.count(), task, hand_over);
  } catch (const kk_out_of_memory&) {
    throw;
  } catch (const std::bad_alloc& failure) {
    throw kk_out_of_memory(kk_out_of_memory::pole_loop, bytes_of(failure));
  }
}

// The self-check as the chunks go: the values of the chunk wait in `qs`
// until its exact values are in; then the scale takes in theirs, the poles
// kept before are judged again on it, and the chunk's off poles are kept
// beside them.
struct self_check {
  self_check_finding f;
  std::vector<double> qs;  // the values of the chunk so far, in pole order

  // Throws std::bad_alloc before anything is kept.
  void end_chunk(const run_poles& poles, const chunk& c, const std::vector<exact_value>& xs, const beyond_layer* layer,
                 kk_sink& sink) {
    // The table holds finite numbers only: a NaN is a sum that overflowed,
    // not compared; so is an infinity off a jump.
    const auto overflowed = exact_overflowed;
    const auto checked = [&](std::size_t k) {
      const double w = poles(c.first + static_cast<std::int64_t>(k));
      return layer != nullptr ? layer->checked_value(w, xs[k].value) : xs[k].value;
    };
    for (std::size_t k = 0; k < qs.size(); ++k) {
      if (overflowed(xs[k])) continue;
      const double x = std::fabs(checked(k));
      if (std::isfinite(x) && x > f.scale) f.scale = x;
    }
    std::size_t kept = 0;
    for (std::size_t k = 0; k < f.off_w.size(); ++k) {
      if (!pole_off(f.off_q[k], f.off_x[k], check_factor, f.scale)) continue;
      f.off_pole[kept] = f.off_pole[k];
      f.off_w[kept] = f.off_w[k];
      f.off_q[kept] = f.off_q[k];
      f.off_x[kept] = f.off_x[k];
      ++kept;
    }
    f.off_pole.resize(kept);
    f.off_w.resize(kept);
    f.off_q.resize(kept);
    f.off_x.resize(kept);
    std::size_t n = kept;
    for (std::size_t k = 0; k < qs.size(); ++k)
      n += !overflowed(xs[k]) && pole_off(qs[k], checked(k), check_factor, f.scale);
    f.off_pole.reserve(n);
    f.off_w.reserve(n);
    f.off_q.reserve(n);
    f.off_x.reserve(n);
    for (std::size_t k = 0; k < qs.size(); ++k) {
      const std::int64_t i = c.first + static_cast<std::int64_t>(k);
      const double x = checked(k);
      sink.exact(i, poles(i), xs[k], x);
      if (overflowed(xs[k])) {
        ++f.overflows;
        continue;
      }
      ++f.poles;
      if (!pole_off(qs[k], x, check_factor, f.scale)) continue;
      f.off_pole.push_back(i);
      f.off_w.push_back(poles(i));
      f.off_q.push_back(qs[k]);
      f.off_x.push_back(x);
    }
    qs.clear();
  }
};

}  // namespace

bool exact_overflowed(const exact_value& x) {
  return std::isnan(x.value) || (std::isinf(x.value) && x.event == exact_event::none);
}

std::size_t self_check_finding::worst() const {
  std::size_t worst = 0;
  for (std::size_t k = 0; k < off_w.size(); ++k) {
    const double d = std::fabs(off_q[k] - off_x[k]);
    const double m = std::fabs(off_q[worst] - off_x[worst]);
    if (std::isnan(m)) break;
    if (std::isnan(d) || d > m) worst = k;
  }
  return worst;
}

quadrature_findings run_quadrature(const quadrature_run& run, const run_poles& poles, const run_threads& on,
                                   kk_sink& sink) {
  quadrature_findings out;
  const spectrum& table = *run.table;
  const beyond_layer* layer = run.layer;
  const auto layered = [&](const double& w, const double& v) { return layer != nullptr ? layer->value(w, v) : v; };
  self_check check;
  check.f.made = run.check == run_check::self;
  // The exact values of the chunk. In the self-check they are computed
  // before its poles when their tree is large enough to take every thread,
  // else beside the quadrature on one thread of the crew, which a second one
  // joins in the tree's parallel steps (at 8 threads or more).
  std::vector<exact_value> xs;
  // The table's side of the tree, built once for every chunk.
  std::optional<exact_sums> sums;
  if (run.exact != nullptr) sums.emplace(*run.exact);
  bool checking = false;  // the self-check takes the poles of this chunk
  bool failed = false;    // memory ran out for their exact values
  std::size_t failure_bytes = 0;
  // On a thread of the crew too: nothing allocated to say that memory ran out.
  const auto record_failure = [&](const std::bad_alloc& failure) noexcept {
    failed = true;
    failure_bytes = bytes_of(failure);
  };
  std::optional<parallel::team> helpers;
  // The tree on one thread takes about a seventh of the work of a run on one
  // thread (the example's 6000 poles): from 8 threads on it is the longer
  // part, and a helper shortens it; below that the helper's thread does
  // more for the poles.
  const int beside_members = on.count() >= 8 ? 2 : 1;
  // Whether the exact values of chunk c are to be computed beside its poles.
  const auto before_chunk = [&](const chunk& c) {
    xs.clear();
    failed = false;
    helpers.emplace();
    if (run.check == run_check::every) {
      xs = chunk_exact_or_end(*sums, poles, c, on);
      return false;
    }
    checking = check.f.made && check.f.unchecked_from == 0;
    if (!checking) return false;
    try {
      // The room for the chunk's values too, taken here so that the pole
      // loop never asks for it.
      check.qs.reserve(c.size());
      if (on.crew == nullptr || exact_poles_take_threads(*run.exact, c.size())) {
        xs = chunk_exact(*sums, poles, c, on.count(), on.crew);
        return false;
      }
    } catch (const std::bad_alloc& failure) {
      record_failure(failure);
      return false;
    }
    return true;
  };
  const auto beside_chunk = [&](const chunk& c, int member) {
    if (member > 0) {
      helpers->join();
      return;
    }
    try {
      xs = chunk_exact(*sums, poles, c, 1, nullptr, beside_members > 1 ? &*helpers : nullptr);
    } catch (const std::bad_alloc& failure) {
      record_failure(failure);
    }
    helpers->close();
  };
  const auto chunk_done = [&](const chunk& c) {
    if (!checking) return;
    // A run that could not hold the exact values of a chunk goes on unchecked.
    if (!failed) {
      try {
        check.end_chunk(poles, c, xs, layer, sink);
        return;
      } catch (const std::bad_alloc& failure) {
        failure_bytes = bytes_of(failure);
      }
    }
    check.f.unchecked_from = c.first;
    check.f.failed_bytes = failure_bytes;
    check.qs.clear();
  };
  for_each_chunk(poles, [&](const chunk& c) {
    const bool beside = before_chunk(c);
    auto side = [&](int member) { beside_chunk(c, member); };
    pole_loop(
        on, poles, c, [&](const double& w) { return quadrature_pole(table, w, run.accuracy); },
        [](const pole_result& p) { return p.d.cut; },
        [&](std::int64_t i, const double& w, pole_result&& p) {
          bool counted = false;
          for (const event& e : p.d.events) {
            switch (e.kind) {
              case event_kind::end_point: sink.end_point(i, e.v1, e.v2, e.v3); break;
              case event_kind::accuracy:
                sink.accuracy(i, e.v1, e.v2, e.v3);
                ++out.tally.records;
                if (!counted) {
                  counted = true;
                  if (out.tally.poles == 0 || w < out.tally.lowest) out.tally.lowest = w;
                  if (out.tally.poles == 0 || w > out.tally.highest) out.tally.highest = w;
                  ++out.tally.poles;
                }
                break;
              case event_kind::polint_stop: out.stop.kind = run_stop::polint_stop; break;
              case event_kind::polint_failure:
                out.stop.kind = run_stop::polint_failure;
                out.stop.message = e.message;
                break;
            }
          }
          if (p.d.cut) {
            // The stop or failure is the last event of its pole; none when
            // an event could not be kept.
            if (p.d.out_of_memory || p.d.events.empty()) {
              out.stop.kind = run_stop::out_of_memory;
              out.stop.failed_bytes = p.d.failed_bytes;
            }
            out.stop.pole = i;
            out.stop.w = w;
            sink.stopped(i, w);
            return false;
          }
          const double raw = kk_value(p.r);
          const double v = layered(w, raw);
          sink.value(i, w, v, raw);
          if (run.check == run_check::every) {
            const exact_value& x = xs[static_cast<std::size_t>(i - c.first)];
            sink.exact(i, w, x, layer != nullptr ? layer->checked_value(w, x.value) : x.value);
          }
          if (checking) check.qs.push_back(v);
          return true;
        },
        beside ? &side : nullptr, beside_members);
    chunk_done(c);
    return out.stop.kind == run_stop::none;
  });
  out.check = std::move(check.f);
  return out;
}

exact_findings run_exact(const exact_table& table, const beyond_layer* layer, const run_poles& poles,
                         const run_threads& on, kk_sink& sink) {
  exact_findings out;
  const double a = -table.top;
  exact_sums sums(table);  // the table's side of the tree, built once for every chunk
  for_each_chunk(poles, [&](const chunk& c) {
    const std::vector<exact_value> xs = chunk_exact_or_end(sums, poles, c, on);
    for (std::int64_t i = c.first; i <= c.last; ++i) {
      const double w = poles(i);
      const exact_value& x = xs[static_cast<std::size_t>(i - c.first)];
      if (x.event == exact_event::end_point) sink.end_point(i, a, table.top, w);
      if (x.event == exact_event::on_jump) ++out.on_jump;
      if (x.event == exact_event::none && std::isinf(x.value) && out.overflows++ == 0) out.first_overflow = w;
      sink.exact(i, w, x, x.value);
      sink.value(i, w, layer != nullptr ? layer->value(w, x.value) : x.value, x.value);
    }
    return true;
  });
  return out;
}

}  // namespace quorvel_suite::dispersion
