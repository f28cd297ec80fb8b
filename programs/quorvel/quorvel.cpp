// quorvel: the Kramers-Kronig partner of the imaginary part tabulated in a
// table ("test.dat" by default), by default on 6000 poles from -8 to 8
// (exclusive), one "(3Es15.7)" row each; the command line names another
// table, the header count, the pole grid and the accuracy. --exact prints the
// exact transform of the interpolated table instead of the quadrature's
// value; --check makes the default run and reports the poles where the two
// differ.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "dispersion/check.h"
#include "dispersion/diagnostics.h"
#include "dispersion/exact.h"
#include "dispersion/principal.h"
#include "dispersion/quadrature_pole.h"
#include "parallel/ordered_for.h"
#include "parallel/thread_count.h"
#include "parallel/workers.h"
#include "programs/quorvel/quorvel_settings.h"
#include "programs/quorvel/quorvel_table.h"
#include "recordio/escape.h"
#include "recordio/memory.h"
#include "recordio/run_program.h"
#include "recordio/units.h"
#include "recordio/write_formatted.h"
#include "recordio/write_free.h"

namespace {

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

// The poles of a run: pole i (from 1) is (i - 1) * step + lowest, formed afresh
// for every i, never by adding the step to the previous pole.
struct pole_grid {
  std::int64_t count;
  double lowest;
  double step;
  double operator()(std::int64_t i) const { return static_cast<double>(i - 1) * step + lowest; }
};

// Runs compute(w) -> R for every pole on worker threads, a few poles at a
// time, and hands the results to emit(i, w, R&&) -> bool on this thread in
// pole order, each as soon as every pole before it is done; the output is
// therefore the same for every thread count. A result for which cut(R) holds
// ends its block (nothing after it is computed); emit returning false ends
// the loop. A write that fails in emit throws its failure: the loop stops and
// joins its workers and hands the failure on, up to run_program.
template <class Compute, class Cut, class Emit>
void pole_loop(parallel::workers& crew, const pole_grid& grid, Compute compute, Cut cut, Emit emit) {
  using result = decltype(compute(0.0));
  const std::int64_t tasks = (grid.count + poles_per_task - 1) / poles_per_task;
  try {
    parallel::ordered_for(
        tasks, crew, crew.size() + 1,
        [&](std::int64_t task) {
          std::vector<result> block;
          block.reserve(poles_per_task);
          const std::int64_t first = task * poles_per_task + 1;
          for (std::int64_t i = first; i <= grid.count && i < first + poles_per_task; ++i) {
            block.push_back(compute(grid(i)));
            if (cut(block.back())) break;
          }
          return block;
        },
        [&](std::int64_t task, std::vector<result>&& block) {
          std::int64_t i = task * poles_per_task + 1;
          for (result& r : block) {
            if (!emit(i, grid(i), std::move(r))) return false;
            ++i;
          }
          return true;
        });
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

// After the rows: the warning of the accuracy records, then the stop or
// failure of the pole that ended the run, if one did.
void finish_quadrature(const quorvel_table& t, const accuracy_tally& tally, quadrature_end& end) {
  tell_accuracy_records(tally);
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

// The default mode: the quadrature's value at every pole.
void run_quadrature(parallel::workers& crew, const quorvel_settings& s, const quorvel_table& t, const pole_grid& grid) {
  using dispersion::useless;
  const dispersion::spectrum table(useless);
  accuracy_tally tally;
  quadrature_end end;
  pole_loop(
      crew, grid, [&](const double& w) { return dispersion::quadrature_pole(table, w, s.accuracy); },
      [](const pole_result& p) { return p.d.cut; },
      [&](std::int64_t i, const double& w, pole_result&& p) {
        useless.w = w;
        replay(p, t.column1, w, -(p.r / pi), tally);
        if (!p.d.cut) return true;
        end = {i, w, std::move(p)};
        return false;
      });
  finish_quadrature(t, tally, end);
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
void run_exact(parallel::workers& crew, const quorvel_table& t, const pole_grid& grid) {
  using dispersion::useless;
  const dispersion::exact_table table = dispersion::prepare_exact(useless.ws.data(), useless.impir.data(), useless.anz);
  const double a = -table.top;
  std::int64_t on_jump = 0;
  pole_loop(
      crew, grid, [&](const double& w) { return dispersion::exact_pole(table, w); },
      [](const dispersion::exact_value&) { return false; },
      [&](std::int64_t, const double& w, dispersion::exact_value&& x) {
        if (x.event == dispersion::exact_event::end_point)
          recordio::write_formatted(recordio::stdout_unit, end_point_format, {a, table.top, w});
        if (x.event == dispersion::exact_event::on_jump) ++on_jump;
        recordio::write_formatted(recordio::stdout_unit, row_format, {t.column1, w, x.value});
        return true;
      });
  tell_poles_on_jumps(on_jump, "value is printed as Infinity with the sign of the jump");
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
int run_check(parallel::workers& crew, const quorvel_settings& s, const quorvel_table& t, const pole_grid& grid) {
  using dispersion::useless;
  const dispersion::spectrum table(useless);
  const dispersion::exact_table exact = dispersion::prepare_exact(useless.ws.data(), useless.impir.data(), useless.anz);
  std::FILE* report_file = open_report(s);
  struct both {
    pole_result q;
    dispersion::exact_value x;
  };
  std::vector<double> ws, qs, xs;
  accuracy_tally tally;
  quadrature_end end;
  std::int64_t on_jump = 0;
  pole_loop(
      crew, grid,
      [&](const double& w) {
        return both{dispersion::quadrature_pole(table, w, s.accuracy), dispersion::exact_pole(exact, w)};
      },
      [](const both& b) { return b.q.d.cut; },
      [&](std::int64_t i, const double& w, both&& b) {
        useless.w = w;
        const double value = -(b.q.r / pi);
        replay(b.q, t.column1, w, value, tally);
        if (b.q.d.cut) {
          end = {i, w, std::move(b.q)};
          return false;
        }
        if (b.x.event == dispersion::exact_event::on_jump) ++on_jump;
        ws.push_back(w);
        qs.push_back(value);
        xs.push_back(b.x.value);
        return true;
      });
  const dispersion::check_report report = dispersion::check_poles(ws, qs, xs, s.check_factor);
  write_report(s, report_file, report_text(report));
  tell_poles_on_jumps(on_jump, "exact value is infinite, and --check does not compare it with the quadrature");
  finish_quadrature(t, tally, end);
  return s.check_status && !report.worst.empty() ? 1 : 0;
}

int run(const quorvel_settings& s) {
  const pole_grid grid{s.poles, s.lowest_pole, (s.highest_pole - s.lowest_pole) / s.poles};
  // The threads of the pole loop start while the table is read.
  parallel::workers crew(parallel::thread_count() - 1);
  const quorvel_table t = dispersion::read_quorvel_table(s);
  int status = 0;
  if (s.exact) {
    dispersion::refuse_inexact_table(t, "--exact");
    run_exact(crew, t, grid);
  } else if (s.check) {
    dispersion::refuse_inexact_table(t, "--check");
    status = run_check(crew, s, t, grid);
  } else {
    run_quadrature(crew, s, t, grid);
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
    recordio::silence_warnings(settings.common.quiet);
    return run(settings);
  });
}
