// quorvel: the Kramers-Kronig partner of the imaginary part tabulated in a
// table ("test.dat" by default), by default on 6000 poles from -8 to 8
// (exclusive), one "(3Es15.7)" row each; the command line names another
// table, its columns, the header count, the poles and the accuracy. --exact
// prints the exact transform of the interpolated table instead of the
// quadrature's value; --check makes the default run and reports the poles
// where the two differ; the default run compares them too and warns when
// some poles are off.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dispersion/check.h"
#include "dispersion/diagnostics.h"
#include "dispersion/exact.h"
#include "dispersion/kramers_kronig.h"
#include "dispersion/principal.h"
#include "dispersion/quadrature_pole.h"
#include "parallel/ordered_for.h"
#include "parallel/team.h"
#include "parallel/thread_count.h"
#include "parallel/workers.h"
#include "programs/quorvel/quorvel_beyond.h"
#include "programs/quorvel/quorvel_poles.h"
#include "programs/quorvel/quorvel_settings.h"
#include "programs/quorvel/quorvel_table.h"
#include "recordio/escape.h"
#include "recordio/memory.h"
#include "recordio/progress.h"
#include "recordio/run_program.h"
#include "recordio/units.h"
#include "recordio/write_formatted.h"
#include "recordio/write_free.h"

namespace {

using dispersion::pole_list;
using dispersion::quorvel_beyond;
using dispersion::quorvel_settings;
using dispersion::quorvel_table;

constexpr double pi = 3.141592653589793;
constexpr const char* row_format = "(3Es15.7)";
constexpr int accuracy_unit = 21;
constexpr const char* end_point_format = "(1X,'*****ZOLK R104 RCAUCH ... SINGULARITY AT END POINT')";
constexpr const char* accuracy_text = "ZOLK R104 RCAUCH ... TOO HIGH ACCURACY REQUIRED";
// Poles handed to a worker at a time: enough to make the hand-over cheap
// against the work, few enough to share the poles evenly.
constexpr std::int32_t poles_per_task = 8;
// Poles whose exact values are computed in one call and held at a time: every
// run of a practical size in one, a bounded memory for the largest.
constexpr std::int64_t poles_per_chunk = std::int64_t{1} << 20;

// The poles first..last (from 1) of a run, a chunk of them.
struct chunk {
  std::int64_t first;
  std::int64_t last;
};

// Calls run(chunk) for the poles of `poles` chunk by chunk, in order, while
// it returns true.
template <class Run>
void for_each_chunk(const pole_list& poles, Run run) {
  for (std::int64_t first = 1; first <= poles.count(); first += poles_per_chunk)
    if (!run(chunk{first, std::min(poles.count(), first + poles_per_chunk - 1)})) return;
}

// The poles of chunk c, in order.
std::vector<double> chunk_poles(const pole_list& poles, const chunk& c) {
  std::vector<double> w;
  w.reserve(static_cast<std::size_t>(c.last - c.first + 1));
  for (std::int64_t i = c.first; i <= c.last; ++i) w.push_back(poles(i));
  return w;
}

// The exact values of the poles of chunk c, in order, on `threads` threads
// (the crew's, when given), or shared with the threads that join `team`.
// Throws std::bad_alloc.
std::vector<dispersion::exact_value> exact_values_or_throw(dispersion::exact_sums& sums, const pole_list& poles,
                                                           const chunk& c, int threads,
                                                           parallel::workers* crew = nullptr,
                                                           parallel::team* team = nullptr) {
  dispersion::exact_options options;
  options.threads = threads;
  options.crew = crew;
  options.team = team;
  return sums.values(chunk_poles(poles, c), options);
}

constexpr const char* exact_memory_use = " for the exact values of the poles";

// The same for --exact and --check, which need them: a failure to obtain
// the memory ends the run.
std::vector<dispersion::exact_value> exact_values(parallel::workers* crew, dispersion::exact_sums& sums,
                                                  const pole_list& poles, const chunk& c) {
  try {
    return exact_values_or_throw(sums, poles, c, parallel::thread_count(), crew);
  } catch (const std::bad_alloc& failure) {
    recordio::fail_run(recordio::memory_message(failure) + exact_memory_use);
  }
}

// Runs compute(w) -> R for every pole of chunk c on worker threads, a few
// poles at a time, and hands the results to emit(i, w, R&&) -> bool on this
// thread in pole order, each as soon as every pole before it is done; the
// output is therefore the same for every thread count. A result for which
// cut(R) holds ends its block (nothing after it is computed); emit returning
// false ends the loop. A write that fails in emit throws its failure: the
// loop stops and joins its workers and hands the failure on, up to
// run_program. When `side` is given, side(0) runs once beside the poles, on
// the first thread of the crew that begins (or on this thread once the
// poles are done), and side(m) for m < side_members on the next threads that
// begin, to help it; they must not throw.
template <class Compute, class Cut, class Emit, class Side>
void pole_loop(parallel::workers& crew, const pole_list& poles, const chunk& c, Compute compute, Cut cut, Emit emit,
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
    if (side != nullptr)
      parallel::ordered_for_beside(tasks, crew, crew.size() + 1, *side, side_members, task, hand_over);
    else
      parallel::ordered_for(tasks, crew, crew.size() + 1, task, hand_over);
  } catch (const std::bad_alloc& failure) {
    recordio::fail_run(recordio::memory_message(failure) + " for the pole loop");
  }
}

using dispersion::pole_result;

// The accuracy records a run has written to fort.21, for its warning.
struct accuracy_tally {
  std::int64_t records = 0;
  std::int64_t poles = 0;  // poles with at least one record
  double lowest = 0.0;     // the lowest and highest of those poles
  double highest = 0.0;
};

void tell_accuracy_records(const accuracy_tally& tally) {
  if (tally.records == 0) return;
  const std::string where = tally.poles == 1
                                ? "1 pole, w = " + recordio::real_text(tally.lowest)
                                : std::to_string(tally.poles) + " poles from w = " + recordio::real_text(tally.lowest) +
                                      " to w = " + recordio::real_text(tally.highest);
  recordio::warn("fort.21 holds " + std::to_string(tally.records) + " accuracy record" +
                 (tally.records == 1 ? "" : "s") + ", for " + where +
                 ": the quadrature reached its halving limit there (a step, a spike or a NaN in the table), and "
                 "those values carry an unresolved piece");
}

// Writes what the pole recorded, in order, then its row with `value`; a pole
// cut short by a stop or failure gets no row (its run ends after these records).
void replay(const pole_result& p, const double& column1, const double& w, const double& value, accuracy_tally& tally) {
  using dispersion::event_kind;
  bool counted = false;
  for (const dispersion::event& e : p.d.events) {
    switch (e.kind) {
      case event_kind::end_point:
        recordio::write_formatted(recordio::stdout_unit, end_point_format, {e.v1, e.v2, e.v3});
        break;
      case event_kind::accuracy:
        recordio::write_free(accuracy_unit, {accuracy_text, e.v1, e.v2, e.v3});
        ++tally.records;
        if (!counted) {
          counted = true;
          if (tally.poles == 0 || w < tally.lowest) tally.lowest = w;
          if (tally.poles == 0 || w > tally.highest) tally.highest = w;
          ++tally.poles;
        }
        break;
      case event_kind::polint_stop:
      case event_kind::polint_failure: return;
    }
  }
  if (p.d.cut) return;
  recordio::write_formatted(recordio::stdout_unit, row_format, {column1, w, value});
}

// How the run of the default mode ended: the pole whose stop or failure ends
// it (0: none) and that pole's result.
struct quadrature_end {
  std::int64_t pole = 0;
  double w = 0.0;
  pole_result result;
};

// The default run's own check against the exact values: the poles printed,
// those off by more than check_factor * (S + |x|) with S the largest |x| of
// the run, and the worst of them. S is known only after the last chunk; as it
// only grows, a pole off on the scale of the chunks so far is the only kind
// that can be off on the run's, so those poles (and only those) are kept from
// chunk to chunk and judged again on each larger scale.
struct self_check {
  bool on = false;
  dispersion::exact_table table;
  // The first pole left unchecked because its chunk's exact values could not
  // be given memory (0: none), and the message of that failure.
  std::int64_t unchecked_from = 0;
  std::string memory_failure;
  std::vector<double> ws, qs, xs;  // the poles of the chunk so far
  std::int64_t poles = 0;
  std::int64_t overflows = 0;  // poles printed whose exact value is NaN: not compared
  double scale = 0.0;          // the largest |x| so far
  // The poles off on the scale so far, in pole order.
  std::vector<double> off_w, off_q, off_x;

  // The poles of a chunk compared: the scale takes in theirs, the poles kept
  // before are judged again on it, and the chunk's off are kept beside them.
  void end_chunk() {
    scale = std::max(scale, dispersion::check_scale(xs));
    std::size_t kept = 0;
    for (std::size_t k = 0; k < off_w.size(); ++k) {
      if (!dispersion::pole_off(off_q[k], off_x[k], dispersion::check_factor, scale)) continue;
      off_w[kept] = off_w[k];
      off_q[kept] = off_q[k];
      off_x[kept] = off_x[k];
      ++kept;
    }
    off_w.resize(kept);
    off_q.resize(kept);
    off_x.resize(kept);
    std::size_t n = off_w.size();
    for (std::size_t k = 0; k < ws.size(); ++k)
      n += dispersion::pole_off(qs[k], xs[k], dispersion::check_factor, scale);
    // Throws std::bad_alloc before anything is kept.
    off_w.reserve(n);
    off_q.reserve(n);
    off_x.reserve(n);
    poles += static_cast<std::int64_t>(ws.size());
    for (std::size_t k = 0; k < ws.size(); ++k) {
      if (!dispersion::pole_off(qs[k], xs[k], dispersion::check_factor, scale)) continue;
      off_w.push_back(ws[k]);
      off_q.push_back(qs[k]);
      off_x.push_back(xs[k]);
    }
    ws.clear();
    qs.clear();
    xs.clear();
  }

  // The poles off on the run's scale, worst first, as check_poles orders them.
  dispersion::check_report report() const {
    return dispersion::check_poles_on_scale(off_w, off_q, off_x, dispersion::check_factor, scale);
  }
};

// The self-check runs where --exact would: warnings on, a table with an exact
// interpolant and nothing but finite frequencies and values in it.
bool self_check_applies(const quorvel_settings& s, const quorvel_table& t) {
  return !s.common.quiet && !t.non_finite_data &&
         dispersion::check_exact_table(dispersion::useless.ws.data(), dispersion::useless.anz).fault ==
             dispersion::table_fault::none;
}

void tell_self_check(const self_check& c) {
  if (!c.on) return;
  if (c.unchecked_from != 0)
    recordio::warn(c.memory_failure + exact_memory_use + ", so the poles from row " + std::to_string(c.unchecked_from) +
                   " on are not checked against them");
  if (c.overflows != 0) recordio::warn(dispersion::overflow_text(c.overflows, c.poles + c.overflows));
  if (c.off_w.empty()) return;
  const dispersion::check_report r = c.report();
  const std::size_t i = r.worst.front();
  recordio::warn(dispersion::off_poles_text(static_cast<std::int64_t>(r.worst.size()), c.poles, r.scale, c.off_w[i],
                                            c.off_q[i], c.off_x[i]) +
                 ". --exact prints the exact values, --check lists those poles");
}

// After the rows: the warning of the accuracy records and that of the
// self-check, then the stop or failure of the pole that ended the run, if one
// did.
void finish_quadrature(const quorvel_table& t, const accuracy_tally& tally, const self_check& check,
                       quadrature_end& end) {
  tell_accuracy_records(tally);
  tell_self_check(check);
  if (end.pole == 0) return;
  // The stop or failure is the last event of its pole; none when an event
  // could not be kept.
  const auto& events = end.result.d.events;
  if (end.result.d.out_of_memory || events.empty())
    recordio::fail_run(recordio::memory_message(end.result.d.failed_bytes) + " for the records of the pole at row " +
                       std::to_string(end.pole));
  if (events.back().kind == dispersion::event_kind::polint_stop) {
    dispersion::tell_polint_stop(t, end.w);
    recordio::stop_run("failure in polint");
  }
  recordio::fail_run(events.back().message);
}

// The quadrature's value at every pole, its records and row written as
// replay writes them, until a pole is cut. Before the poles of each chunk c,
// before_chunk(c) says whether beside(c, m) is to run beside them, for
// m < beside_members, each on a thread of the crew (m = 0 on this thread
// after the poles when no thread took it; they must not throw).
// printed(i, w, q) is called for every pole printed, with its printed value
// q, and chunk_done(c) after each chunk, once beside(c, 0) has run. The
// values printed carry the layer of --anchor and --tail.
template <class BeforeChunk, class Beside, class Printed, class ChunkDone>
quadrature_end quadrature_poles(parallel::workers& crew, const quorvel_settings& s, const quorvel_table& t,
                                const pole_list& poles, const quorvel_beyond& beyond, accuracy_tally& tally,
                                BeforeChunk before_chunk, Beside beside, int beside_members, Printed printed,
                                ChunkDone chunk_done) {
  using dispersion::useless;
  const dispersion::spectrum table(useless);
  quadrature_end end;
  for_each_chunk(poles, [&](const chunk& c) {
    auto side = [&](int member) { beside(c, member); };
    pole_loop(
        crew, poles, c, [&](const double& w) { return dispersion::quadrature_pole(table, w, s.accuracy); },
        [](const pole_result& p) { return p.d.cut; },
        [&](std::int64_t i, const double& w, pole_result&& p) {
          useless.w = w;
          const double value = beyond.value(w, -(p.r / pi));
          replay(p, t.column1, w, value, tally);
          recordio::progress_add();
          if (p.d.cut) {
            end = {i, w, std::move(p)};
            return false;
          }
          printed(i, w, value);
          return true;
        },
        before_chunk(c) ? &side : nullptr, beside_members);
    chunk_done(c);
    return end.pole == 0;
  });
  return end;
}

// The default mode: the quadrature's value at every pole, and the warning of
// the self-check when it finds poles off the exact value.
void run_quadrature(parallel::workers& crew, const quorvel_settings& s, const quorvel_table& t, const pole_list& poles,
                    const quorvel_beyond& beyond) {
  using dispersion::useless;
  accuracy_tally tally;
  self_check check;
  check.on = self_check_applies(s, t);
  if (check.on) check.table = dispersion::prepare_exact(useless.ws.data(), useless.impir.data(), useless.anz);
  dispersion::exact_sums check_sums(check.table);  // the table's side of the tree, built once for every chunk
  // The exact values of the chunk: computed before its poles when their
  // tree is large enough to take every thread, else beside the quadrature
  // on one thread of the crew, which a second one joins in the tree's
  // parallel steps (at 8 threads or more). Its poles printed and their
  // values wait in check.ws and check.qs until both are done.
  std::vector<dispersion::exact_value> xs;
  bool checking = false;  // the poles of this chunk are checked
  bool failed = false;    // memory ran out for their exact values
  std::size_t failure_bytes = 0;
  // On a thread of the crew too: nothing allocated to say that memory ran out.
  const auto record_failure = [&](const std::bad_alloc& failure) noexcept {
    failed = true;
    failure_bytes = recordio::failed_bytes(failure);
  };
  const auto before_chunk = [&](const chunk& c) {
    xs.clear();
    failed = false;
    checking = check.on && check.unchecked_from == 0;
    if (!checking) return false;
    const auto n = static_cast<std::size_t>(c.last - c.first + 1);
    try {
      // The room for the chunk's comparisons too, taken here so that the
      // pole loop never asks for it.
      check.ws.reserve(n);
      check.qs.reserve(n);
      check.xs.reserve(n);
      if (dispersion::exact_poles_take_threads(check.table, n)) {
        xs = exact_values_or_throw(check_sums, poles, c, parallel::thread_count(), &crew);
        return false;
      }
    } catch (const std::bad_alloc& failure) {
      record_failure(failure);
      return false;
    }
    return true;
  };
  std::optional<parallel::team> helpers;
  recordio::reach_side_file(accuracy_unit);
  // The tree on one thread takes about a seventh of the work of a run on one
  // thread (the example's 6000 poles): from 8 threads on it is the longer
  // part, and a helper shortens it; below that the helper's thread does
  // more for the poles.
  const int beside_members = crew.size() >= 7 ? 2 : 1;
  const auto beside_chunk = [&](const chunk& c, int member) {
    if (member > 0) {
      helpers->join();
      return;
    }
    try {
      xs = exact_values_or_throw(check_sums, poles, c, 1, nullptr, beside_members > 1 ? &*helpers : nullptr);
    } catch (const std::bad_alloc& failure) {
      record_failure(failure);
    }
    helpers->close();
  };
  quadrature_end end = quadrature_poles(
      crew, s, t, poles, beyond, tally,
      [&](const chunk& c) {
        helpers.emplace();
        return before_chunk(c);
      },
      beside_chunk, beside_members,
      [&](std::int64_t, const double& w, const double& q) {
        if (!checking) return;
        check.ws.push_back(w);
        check.qs.push_back(q);
      },
      [&](const chunk& c) {
        if (!checking) return;
        // A run that could not hold the exact values of a chunk goes on
        // unchecked.
        if (failed) {
          check.unchecked_from = c.first;
          check.memory_failure = recordio::memory_message(failure_bytes);
          check.ws.clear();
          check.qs.clear();
          return;
        }
        // The table holds finite numbers only: a NaN is a sum that
        // overflowed, not compared.
        std::size_t kept = 0;
        for (std::size_t k = 0; k < check.ws.size(); ++k) {
          const dispersion::exact_value& x = xs[k];
          if (std::isnan(x.value) || (std::isinf(x.value) && x.event == dispersion::exact_event::none)) {
            ++check.overflows;
            continue;
          }
          check.ws[kept] = check.ws[k];
          check.qs[kept] = check.qs[k];
          check.xs.push_back(beyond.checked_value(check.ws[k], x.value));
          ++kept;
        }
        check.ws.resize(kept);
        check.qs.resize(kept);
        try {
          check.end_chunk();
        } catch (const std::bad_alloc& failure) {
          check.unchecked_from = c.first;
          check.memory_failure = recordio::memory_message(failure);
          check.ws.clear();
          check.qs.clear();
          check.xs.clear();
        }
      });
  finish_quadrature(t, tally, check, end);
}

// The warning of the poles on a jump of the interpolated table, if any;
// `consequence` follows "its" or "their".
void tell_poles_on_jumps(std::int64_t n, const std::string& consequence) {
  if (n == 0) return;
  recordio::warn(std::to_string(n) + (n == 1 ? " pole falls" : " poles fall") +
                 " exactly on a jump of the interpolated table (two rows at one frequency, or ω = 0 where χ''(0) "
                 "is not 0), where the principal value diverges: " +
                 (n == 1 ? "its " : "their ") + consequence);
}

// --exact: the exact value of the interpolated table at every pole.
void run_exact(parallel::workers& crew, const quorvel_table& t, const pole_list& poles, const quorvel_beyond& beyond) {
  using dispersion::useless;
  const dispersion::exact_table table = dispersion::prepare_exact(useless.ws.data(), useless.impir.data(), useless.anz);
  dispersion::exact_sums sums(table);  // the table's side of the tree, built once for every chunk
  const double a = -table.top;
  std::int64_t on_jump = 0, overflows = 0;
  double first_overflow = 0.0;
  for_each_chunk(poles, [&](const chunk& c) {
    const std::vector<dispersion::exact_value> xs = exact_values(&crew, sums, poles, c);
    for (std::int64_t i = c.first; i <= c.last; ++i) {
      const double w = poles(i);
      const dispersion::exact_value& x = xs[static_cast<std::size_t>(i - c.first)];
      if (x.event == dispersion::exact_event::end_point)
        recordio::write_formatted(recordio::stdout_unit, end_point_format, {a, table.top, w});
      if (x.event == dispersion::exact_event::on_jump) ++on_jump;
      if (x.event == dispersion::exact_event::none && std::isinf(x.value) && overflows++ == 0) first_overflow = w;
      recordio::write_formatted(recordio::stdout_unit, row_format, {t.column1, w, beyond.value(w, x.value)});
      recordio::progress_add();
    }
    return true;
  });
  tell_poles_on_jumps(on_jump, "value is printed as Infinity with the sign of the jump");
  if (overflows != 0)
    recordio::warn(dispersion::exact_overflow_text(static_cast<std::size_t>(overflows), first_overflow));
}

// The text of --check's report: the heading and a line per listed pole (when
// any), then the summary.
std::string report_text(const dispersion::check_report& r) {
  std::string text;
  if (!r.lines.empty()) {
    text += dispersion::check_heading;
    text += '\n';
    for (const std::string& line : r.lines) text += line + '\n';
  }
  return text + r.summary + '\n';
}

// --check-report FILE, opened before the poles are computed so that a file
// that cannot be written ends the run at once.
std::FILE* open_report(const quorvel_settings& s) {
  if (s.check_report.empty()) return nullptr;
  recordio::refuse_side_file_as_output(s.check_report, "the check report");
  std::FILE* f = std::fopen(s.check_report.c_str(), "w");
  if (f == nullptr)
    recordio::fail_run("cannot create the check report " + recordio::escaped(s.check_report) + ": " +
                       std::strerror(errno));
  return f;
}

void write_report(const quorvel_settings& s, std::FILE* f, const std::string& text) {
  if (f == nullptr) {
    recordio::write_error_text(text);
    return;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  const int e = errno;
  if (std::fclose(f) != 0 || !written)
    recordio::fail_run("cannot write the check report " + recordio::escaped(s.check_report) + ": " +
                       std::strerror(written ? errno : e));
}

// --check: the default run, unchanged, with the exact value of every pole
// computed beside the quadrature's, and the report of the poles where they
// differ. Returns the exit status of a run that ends normally.
int run_check(parallel::workers& crew, const quorvel_settings& s, const quorvel_table& t, const pole_list& poles,
              const quorvel_beyond& beyond) {
  using dispersion::useless;
  const dispersion::exact_table exact = dispersion::prepare_exact(useless.ws.data(), useless.impir.data(), useless.anz);
  dispersion::exact_sums sums(exact);  // the table's side of the tree, built once for every chunk
  std::FILE* report_file = open_report(s);
  std::vector<double> ws, qs, xs;
  accuracy_tally tally;
  std::int64_t on_jump = 0;
  std::vector<dispersion::exact_value> chunk_xs;
  std::int64_t chunk_first = 1;
  recordio::reach_side_file(accuracy_unit);
  quadrature_end end = quadrature_poles(
      crew, s, t, poles, beyond, tally,
      [&](const chunk& c) {
        chunk_xs = exact_values(&crew, sums, poles, c);
        chunk_first = c.first;
        return false;
      },
      [](const chunk&, int) {}, 1,
      [&](std::int64_t i, const double& w, const double& q) {
        const dispersion::exact_value& x = chunk_xs[static_cast<std::size_t>(i - chunk_first)];
        if (x.event == dispersion::exact_event::on_jump) ++on_jump;
        ws.push_back(w);
        qs.push_back(q);
        xs.push_back(beyond.checked_value(w, x.value));
      },
      [](const chunk&) {});
  const dispersion::check_report report = dispersion::check_poles(ws, qs, xs, s.check_factor);
  write_report(s, report_file, report_text(report));
  tell_poles_on_jumps(on_jump, "exact value is infinite, and --check does not compare it with the quadrature");
  finish_quadrature(t, tally, self_check{}, end);
  return s.check_status && !report.worst.empty() ? 1 : 0;
}

int run(const quorvel_settings& s) {
  // The threads of the pole loop start while the table is read.
  parallel::workers crew(parallel::thread_count() - 1);
  const quorvel_table t = dispersion::read_quorvel_table(s);
  if (s.exact) dispersion::refuse_inexact_table(t, "--exact");
  if (s.check) dispersion::refuse_inexact_table(t, "--check");
  const pole_list poles = dispersion::make_poles(s);
  dispersion::tell_pole_coverage(s, poles, t.file);
  const quorvel_beyond beyond =
      dispersion::prepare_beyond(s, t, poles, s.check || (!s.exact && self_check_applies(s, t)));
  // The table has been read and looked at: --strict refuses nothing from here on.
  recordio::make_warnings_fail(false);
  int status = 0;
  recordio::progress_stage("poles", poles.count());
  if (s.exact) {
    run_exact(crew, t, poles, beyond);
  } else if (s.check) {
    status = run_check(crew, s, t, poles, beyond);
  } else {
    run_quadrature(crew, s, t, poles, beyond);
  }
  std::vector<double>().swap(dispersion::useless.ws);
  std::vector<double>().swap(dispersion::useless.impir);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  recordio::end_stray_failures_with(std::_Exit);
  return recordio::run_program("quorvel", [&] {
    // --help, --version and a usage error end here, before any file is touched.
    const quorvel_settings settings = dispersion::quorvel_settings_or_exit(argc, argv);
    recordio::start_run("quorvel");
    const recordio::progress_meter meter(settings.common.progress, settings.common.quiet);
    // --exact writes no accuracy records.
    if (!settings.exact) recordio::watch_side_file(accuracy_unit, "accuracy records");
    recordio::silence_warnings(settings.common.quiet);
    recordio::make_warnings_fail(settings.common.strict);
    return run(settings);
  });
}
