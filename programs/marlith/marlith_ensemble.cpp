/*
 * Runs the noise realisations of the kept rows over a run of consecutive seeds and prints their
 * statistics on standard output. write_ensemble gathers settings and tables into one
 * ensemble_problem, has it realised, and then takes one of two paths. Without a temperature mode
 * it prints the means and spreads of F and g·F per tau. With one it prints the beta report and,
 * when asked, a window scan, both working from that same problem. Memory failures in the ensemble
 * calculations end the run through fail_run.
 */
#include "programs/marlith/marlith_ensemble.h"

#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include <quorvel-suite/exptransform/ensemble.h>
#include <quorvel-suite/exptransform/measured_temperature.h>
#include <quorvel-suite/exptransform/table_temperature.h>
#include <quorvel-suite/exptransform/temperature_judgement.h>
#include <quorvel-suite/exptransform/window_scan.h>

#include "programs/transform/temperature_report.h"
#include "recordio/memory.h"
#include "recordio/progress.h"
#include "recordio/units.h"
#include "recordio/write_formatted.h"
#include "recordio/write_free.h"
#include "words/transform_words.h"

namespace quorvel_suite::marlith {

namespace {

// Printed in place of a mean that has no realisation behind it, so the record or column stays in
// the output.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The report of beta over the realisations, one reading per seed in order.
void write_beta_report(const marlith_settings& s, const std::vector<exptransform::temperature_reading>& readings,
                       const transform::reading_inputs& in, const exptransform::ensemble_problem& p) {
  const transform::transform_settings& t = s.transform;
  const exptransform::beta_summary summary = summarise_betas(readings);
  const exptransform::running_spread& beta = summary.beta;
  const exptransform::running_spread& asymmetry = summary.asymmetry;
  // An index into readings, not a seed. Indices start at 0, so -1 is free to mean that every
  // realisation has a minimum.
  const std::int64_t first_without = summary.first_without ? static_cast<std::int64_t>(*summary.first_without) : -1;
  const int out = recordio::stdout_unit;
  // Widened before the addition so that the sum is formed in 64 bits. Seed 5 with 100 realisations
  // ends at 5 + 100 - 1 = 104.
  const std::int64_t last_seed = static_cast<std::int64_t>(s.seed_state) + s.ensemble - 1;
  recordio::write_free(out, {"minimised", words::minimised_record(transform::setup_of(t, in))});
  recordio::write_free(out, {"window", t.wlo, t.whi});
  recordio::write_free(out, {"fwhm", t.fwhm});
  recordio::write_free(out, {"realisations", static_cast<double>(s.ensemble)});
  recordio::write_free(out, {"seeds", static_cast<double>(s.seed_state), static_cast<double>(last_seed)});
  // The number of realisations that gave a beta, which can be smaller than s.ensemble; the beta
  // statistics below rest on these alone.
  recordio::write_free(out, {"minima", static_cast<double>(beta.count)});
  transform::write_report_value("beta_mean", beta.count > 0 ? beta.mean : nan);
  transform::write_report_value("beta_sd", beta.sd());
  transform::write_report_value("beta_se", beta.standard_error());
  // The reciprocal of the mean beta, not the mean of the reciprocals: betas 1 and 3 give 1/2 here,
  // while averaging 1 and 1/3 would give 2/3.
  transform::write_report_value("T_of_beta_mean", beta.count > 0 ? 1.0 / beta.mean : nan);
  transform::write_report_value("asymmetry_mean", asymmetry.count > 0 ? asymmetry.mean : nan);
  // What the noise gives by itself, at the mean beta, from the kept rows as
  // the noise finds them.
  double noise = nan;
  // The noise is evaluated at the mean beta, so with no minimum there is nothing to evaluate and
  // the record below reads NaN.
  if (beta.count > 0) {
    try {
      noise = exptransform::noise_asymmetry_of_ensemble(p, beta.mean);
    } catch (const exptransform::no_memory& e) {
      recordio::fail_run(recordio::memory_message(static_cast<std::size_t>(e.bytes)));
    } catch (const std::bad_alloc& failure) {
      recordio::fail_run(recordio::memory_message(failure) + " for the noise of the ensemble");
    }
  }
  transform::write_report_value("noise_asymmetry", noise);
  // Position k belongs to seed seed_state + k, so readings must stay in seed order. With
  // seed_state 5, readings[2] is written as seed 7.
  for (std::size_t k = 0; k < readings.size(); ++k) {
    const exptransform::temperature_reading& r = readings[k];
    recordio::write_free(
        out, {"seed", static_cast<double>(s.seed_state + static_cast<std::int64_t>(k)), "beta",
              r.status == exptransform::minimum_status::found ? r.beta : nan, words::minimum_name(r.status)});
  }
  // Warnings come after the whole report. The asymmetry is judged only when some realisation has a
  // minimum, since otherwise both numbers compared are without meaning.
  const char* of = words::minimised_words(setup_of(t, in));
  if (beta.count > 0 && exptransform::asymmetry_beyond_noise(asymmetry.mean, noise))
    recordio::warn(words::program_ensemble_asymmetry(of, asymmetry.mean, noise, t.wlo, t.whi, cli::real_text));
  // With 100 realisations and 97 minima the warning counts 100 - 97 = 3, and names the seed and
  // status of the first of them.
  if (first_without >= 0)
    recordio::warn(words::program_realisations_without_minimum(
        s.ensemble - beta.count, s.ensemble, of, s.seed_state + first_without,
        readings[static_cast<std::size_t>(first_without)].status, beta.count > 0));
}

// The realisations; memory that cannot be obtained ends the run, `what` saying what it was for.
exptransform::ensemble_spreads realise_or_end(const exptransform::ensemble_problem& p, const marlith_settings& s,
                                              int threads, const char* what,
                                              std::atomic<std::int64_t>* done = nullptr) {
  try {
    return exptransform::realise_ensemble(p, s.seed_state, s.ensemble, threads, done);
  } catch (const exptransform::no_memory& e) {
    // Handlers are tried in order, so the one that can state the number of bytes stands first.
    // fail_run must not return here, as nothing after it gives the function a value.
    recordio::fail_run(recordio::memory_message(static_cast<std::size_t>(e.bytes)));
  } catch (const std::bad_alloc& failure) {
    recordio::fail_run(recordio::memory_message(failure) + what);
  }
}

// The rows of --window-scan over the realisations, and the warning when beta
// has not settled.
void write_ensemble_scan(const marlith_settings& s, const exptransform::ensemble_problem& p,
                         const transform::reading_inputs& in, int threads) {
  // Dereferenced without a test: the caller must have checked that a scan was asked for.
  const transform::window_scan& scan = *s.transform.reading.scan;
  recordio::write_free(recordio::stdout_unit, {words::record_body(words::scan_record(scan.x1, scan.x2, scan.n))});
  const auto write_row = [](double x, const exptransform::beta_summary& b) {
    // One test guards the three means of a window without minima; its row is still written, so the
    // scan keeps its line for that x.
    const bool any = b.beta.count > 0;
    recordio::write_formatted(recordio::stdout_unit, "(6Es19.10E3)",
                              {x, any ? b.beta.mean : nan, any ? 1.0 / b.beta.mean : nan, any ? b.asymmetry.mean : nan,
                               b.beta.sd(), b.beta.standard_error()});
  };
  // Declared outside the try block because the warning after it still needs the result.
  exptransform::settling settled;
  try {
    settled = exptransform::scan_ensemble_windows(p, s.seed_state, s.ensemble, {scan.x1, scan.x2, scan.n}, threads,
                                                  write_row);
  } catch (const exptransform::no_memory& e) {
    recordio::fail_run(recordio::memory_message(static_cast<std::size_t>(e.bytes)));
  } catch (const std::bad_alloc& failure) {
    recordio::fail_run(recordio::memory_message(failure) + " for the window scan");
  }
  transform::warn_unsettled(settled, scan, cli::table_name(s.common), words::minimised_words(setup_of(s.transform, in)),
                            "2 standard errors of the mean β of the widest window");
}

}  // namespace

void write_ensemble(const marlith_settings& s, const double* w, const double* clean, const std::int64_t& m, int threads,
                    const transform::reading_inputs& in, const double* clean2, std::int64_t m2) {
  const transform::transform_settings& t = s.transform;
  // Filled by position, so the initialisers must follow the member order of ensemble_problem. The
  // threshold must belong to the count scale beside it; the option that sets the scale sets both.
  exptransform::ensemble_problem p{w,
                                   clean,
                                   m,
                                   {exptransform::noise_spread, s.noise_threshold, s.count_scale},
                                   t.wlo,
                                   t.whi,
                                   {t.tau_step, t.tau_offset, t.ntau},
                                   t.fwhm,
                                   std::nullopt};
  // From here on, whether p.temperature holds a value decides both if g is computed and which
  // output is printed.
  if (t.temperature != transform::temperature_mode::none) p.temperature = transform::minimised_for(t.temperature);
  p.resolution = in.resolution;
  if (in.w2 != nullptr) {
    p.w2 = in.w2;
    p.clean2 = clean2;
    p.m2 = m2;
  }
  std::vector<double> g;
  // g is needed only for the tau rows. The vector is declared outside this block because p keeps a
  // pointer to it, which the realisations use later.
  if (in.resolution != nullptr && !p.temperature) {
    g = exptransform::resolution_factors(*in.resolution, p.grid, threads);
    p.g = &g;
  }

  recordio::progress_stage("realisations", s.ensemble);
  const exptransform::ensemble_spreads r =
      realise_or_end(p, s, threads, " for the realisations of the ensemble", &recordio::progress_counter());

  if (p.temperature) {
    write_beta_report(s, r.readings, in, p);
    // The scan is reached only in a temperature mode and follows the report, so its rows come last
    // on standard output.
    if (t.reading.scan) write_ensemble_scan(s, p, in, threads);
    return;
  }
  // ft and gft run in parallel, one entry per tau. tau_at counts from 1, so entry 0 belongs to tau
  // number 1.
  for (std::size_t j = 0; j < r.ft.size(); ++j) {
    const double tau = exptransform::tau_at(p.grid, static_cast<int>(j) + 1);
    recordio::write_formatted(recordio::stdout_unit, "(5Es19.10E3)",
                              {tau, r.ft[j].mean, r.ft[j].sd(), r.gft[j].mean, r.gft[j].sd()});
  }
}

}  // namespace quorvel_suite::marlith
