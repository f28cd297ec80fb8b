// quorvel: the Kramers-Kronig partner of the imaginary part tabulated in a
// table ("test.dat" by default), by default on 6000 poles from -8 to 8
// (exclusive), one "(3Es15.7)" row each; the command line names another
// table, its columns, the header count, the poles and the accuracy. --exact
// prints the exact transform of the interpolated table instead of the
// quadrature's value; --check makes the default run and reports the poles
// where the two differ; the default run compares them too and warns when
// some poles are off.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <quorvel-suite/dispersion/check.h>
#include <quorvel-suite/dispersion/exact.h>
#include <quorvel-suite/dispersion/kk_run.h>
#include <quorvel-suite/dispersion/kramers_kronig.h>
#include <quorvel-suite/parallel/workers.h>

#include "cli/options.h"
#include "cli/run_main.h"
#include "programs/quorvel/quorvel_beyond.h"
#include "programs/quorvel/quorvel_poles.h"
#include "programs/quorvel/quorvel_settings.h"
#include "programs/quorvel/quorvel_table.h"
#include "programs/quorvel/useless.h"
#include "recordio/escape.h"
#include "recordio/memory.h"
#include "recordio/progress.h"
#include "recordio/units.h"
#include "recordio/write_formatted.h"
#include "recordio/write_free.h"
#include "words/quorvel_words.h"

namespace quorvel_suite::quorvel {
namespace {

constexpr const char* row_format = "(3Es15.7)";
constexpr int accuracy_unit = 21;
const words::form said{true, cli::real_text};
constexpr const char* exact_memory_use = " for the exact values of the poles";

// The run's lines on their units: the end-point line on standard output and
// the accuracy records on fort.21 as the pole recorded them, then its row.
class unit_sink : public dispersion::kk_sink {
 public:
  explicit unit_sink(const double& column1) : column1_(column1) {}
  void end_point(std::int64_t, const double& a, const double& b, const double& w) override {
    recordio::write_free(recordio::stdout_unit, {words::end_point_record, a, b, w});
  }
  void accuracy(std::int64_t, const double& lo, const double& centre, const double& w) override {
    recordio::write_free(accuracy_unit, {words::accuracy_record, lo, centre, w});
  }
  void value(std::int64_t, const double& w, const double& v, const double&) override {
    recordio::write_formatted(recordio::stdout_unit, row_format, {column1_, w, v});
    recordio::progress_add();
  }
  void stopped(std::int64_t, const double&) override { recordio::progress_add(); }

 private:
  double column1_;
};

// A failure of the run to obtain memory ends it, saying what for.
template <class Run>
auto or_fail(Run run) {
  try {
    return run();
  } catch (const dispersion::kk_out_of_memory& failure) {
    recordio::fail_run(
        recordio::memory_message(failure.bytes()) +
        (failure.what_for() == dispersion::kk_out_of_memory::pole_loop ? " for the pole loop" : exact_memory_use));
  }
}

// The self-check runs where --exact would: warnings on, a table with an exact
// interpolant and nothing but finite frequencies and values in it.
bool self_check_applies(const quorvel_settings& s, const quorvel_table& t) {
  return !s.common.quiet && !t.non_finite_data &&
         dispersion::check_exact_table(useless.ws.data(), useless.anz).fault == dispersion::table_fault::none;
}

void tell_self_check(const dispersion::self_check_finding& c) {
  if (!c.made) return;
  if (c.unchecked_from != 0)
    recordio::warn(words::poles_unchecked(said, recordio::memory_message(c.failed_bytes), c.unchecked_from));
  if (c.overflows != 0) recordio::warn(dispersion::overflow_text(c.overflows, c.poles + c.overflows));
  if (c.off_w.empty()) return;
  const std::size_t i = c.worst();
  recordio::warn(words::poles_off(said, static_cast<std::int64_t>(c.off_w.size()), c.poles, c.scale, c.off_w[i],
                                  c.off_q[i], c.off_x[i]));
}

// After the rows: the warning of the accuracy records and that of the
// self-check, then the stop or failure of the pole that ended the run, if one
// did.
void finish_quadrature(const quorvel_table& t, const dispersion::quadrature_findings& f) {
  if (f.tally.records != 0) recordio::warn(words::accuracy_records(said, f.tally));
  tell_self_check(f.check);
  switch (f.stop.kind) {
    case dispersion::run_stop::none: return;
    case dispersion::run_stop::out_of_memory:
      recordio::fail_run(recordio::memory_message(f.stop.failed_bytes) + " for the records of the pole at row " +
                         std::to_string(f.stop.pole));
    case dispersion::run_stop::polint_stop: tell_polint_stop(t, f.stop.w); recordio::stop_run("failure in polint");
    case dispersion::run_stop::polint_failure: recordio::fail_run(f.stop.message);
  }
}

// The quadrature run of the default mode and --check, on the table in `useless`.
dispersion::quadrature_findings quadrature_poles(parallel::workers& crew, const quorvel_settings& s,
                                                 const pole_list& poles, const quorvel_beyond& beyond,
                                                 dispersion::run_check check, const dispersion::exact_table* exact,
                                                 dispersion::kk_sink& sink) {
  const dispersion::spectrum table(useless.ws.data(), useless.impir.data(), useless.anz);
  dispersion::quadrature_run run;
  run.table = &table;
  run.accuracy = s.accuracy;
  run.check = check;
  run.exact = exact;
  run.layer = &beyond;
  recordio::reach_side_file(accuracy_unit);
  return or_fail([&] { return dispersion::run_quadrature(run, poles.run(), {&crew}, sink); });
}

// The default mode: the quadrature's value at every pole, and the warning of
// the self-check when it finds poles off the exact value.
void run_quadrature(parallel::workers& crew, const quorvel_settings& s, const quorvel_table& t, const pole_list& poles,
                    const quorvel_beyond& beyond) {
  const bool check = self_check_applies(s, t);
  dispersion::exact_table exact;
  if (check) exact = dispersion::prepare_exact(useless.ws.data(), useless.impir.data(), useless.anz);
  unit_sink sink(t.column1);
  finish_quadrature(
      t, quadrature_poles(crew, s, poles, beyond, check ? dispersion::run_check::self : dispersion::run_check::none,
                          &exact, sink));
}

// --exact: the exact value of the interpolated table at every pole.
void run_exact(parallel::workers& crew, const quorvel_table& t, const pole_list& poles, const quorvel_beyond& beyond) {
  const dispersion::exact_table table = dispersion::prepare_exact(useless.ws.data(), useless.impir.data(), useless.anz);
  unit_sink sink(t.column1);
  const dispersion::exact_findings f =
      or_fail([&] { return dispersion::run_exact(table, &beyond, poles.run(), {&crew}, sink); });
  if (f.on_jump != 0) recordio::warn(words::poles_on_jumps(said, f.on_jump, false));
  if (f.overflows != 0)
    recordio::warn(words::exact_overflow(said, static_cast<std::size_t>(f.overflows), f.first_overflow));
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
  const dispersion::exact_table exact = dispersion::prepare_exact(useless.ws.data(), useless.impir.data(), useless.anz);
  std::FILE* report_file = open_report(s);
  // The rows as the default run writes them, and every pole's values kept
  // for the report.
  struct check_sink final : unit_sink {
    using unit_sink::unit_sink;
    std::vector<double> ws, qs, xs;
    std::int64_t on_jump = 0;
    void value(std::int64_t i, const double& w, const double& v, const double& raw) override {
      unit_sink::value(i, w, v, raw);
      qs.push_back(v);
    }
    void exact(std::int64_t, const double& w, const dispersion::exact_value& x, const double& checked) override {
      if (x.event == dispersion::exact_event::on_jump) ++on_jump;
      ws.push_back(w);
      xs.push_back(checked);
    }
  } sink(t.column1);
  const dispersion::quadrature_findings f =
      quadrature_poles(crew, s, poles, beyond, dispersion::run_check::every, &exact, sink);
  const dispersion::check_report report = dispersion::check_poles(sink.ws, sink.qs, sink.xs, s.check_factor);
  write_report(s, report_file, words::check_report_text(report));
  if (sink.on_jump != 0) recordio::warn(words::poles_on_jumps(said, sink.on_jump, true));
  dispersion::quadrature_findings after = f;
  after.check = {};
  finish_quadrature(t, after);
  return s.check_status && !report.worst.empty() ? 1 : 0;
}

int run(const quorvel_settings& s) {
  // The threads of the pole loop start while the table is read.
  parallel::workers crew(s.common.threads - 1);
  const quorvel_table t = read_quorvel_table(s);
  if (s.exact) refuse_inexact_table(t, "--exact");
  if (s.check) refuse_inexact_table(t, "--check");
  const pole_list poles = make_poles(s);
  tell_pole_coverage(s, poles, t.file);
  const quorvel_beyond beyond = prepare_beyond(s, t, poles, s.check || (!s.exact && self_check_applies(s, t)));
  // The table has been read and looked at: --strict refuses nothing from here on.
  recordio::inputs_read();
  int status = 0;
  recordio::progress_stage("poles", poles.count());
  if (s.exact) {
    run_exact(crew, t, poles, beyond);
  } else if (s.check) {
    status = run_check(crew, s, t, poles, beyond);
  } else {
    run_quadrature(crew, s, t, poles, beyond);
  }
  std::vector<double>().swap(useless.ws);
  std::vector<double>().swap(useless.impir);
  return status;
}

int main_of(int argc, char** argv) {
  return cli::run_main(quorvel_command_line(), argc, argv, std::_Exit, [](const quorvel_settings& settings) {
    // --exact writes no accuracy records.
    if (!settings.exact) recordio::watch_side_file(accuracy_unit, "accuracy records");
    return run(settings);
  });
}

}  // namespace
}  // namespace quorvel_suite::quorvel

int main(int argc, char** argv) { return quorvel_suite::quorvel::main_of(argc, argv); }
