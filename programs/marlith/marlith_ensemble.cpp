#include "programs/marlith/marlith_ensemble.h"

#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "exptransform/ensemble.h"
#include "exptransform/table_temperature.h"
#include "programs/transform/temperature_report.h"
#include "recordio/memory.h"
#include "recordio/progress.h"
#include "recordio/units.h"
#include "recordio/write_formatted.h"
#include "recordio/write_free.h"

namespace exptransform {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The report of beta over the realisations, one reading per seed in order.
void write_beta_report(const marlith_settings& s, const std::vector<temperature_reading>& readings) {
  const transform_settings& t = s.transform;
  const beta_summary summary = summarise_betas(readings);
  const running_spread& beta = summary.beta;
  const running_spread& asymmetry = summary.asymmetry;
  const std::int64_t first_without = summary.first_without ? static_cast<std::int64_t>(*summary.first_without) : -1;
  const int out = recordio::stdout_unit;
  const std::int64_t last_seed = static_cast<std::int64_t>(s.seed_state) + s.ensemble - 1;
  recordio::write_free(out, {"minimised", t.temperature == temperature_mode::deconvolved ? "gF" : "F"});
  recordio::write_free(out, {"window", t.wlo, t.whi});
  recordio::write_free(out, {"fwhm", t.fwhm});
  recordio::write_free(out, {"realisations", static_cast<double>(s.ensemble)});
  recordio::write_free(out, {"seeds", static_cast<double>(s.seed_state), static_cast<double>(last_seed)});
  recordio::write_free(out, {"minima", static_cast<double>(beta.count)});
  write_report_value("beta_mean", beta.count > 0 ? beta.mean : nan);
  write_report_value("beta_sd", beta.sd());
  write_report_value("beta_se", beta.standard_error());
  write_report_value("T_of_beta_mean", beta.count > 0 ? 1.0 / beta.mean : nan);
  write_report_value("asymmetry_mean", asymmetry.count > 0 ? asymmetry.mean : nan);
  for (std::size_t k = 0; k < readings.size(); ++k) {
    const temperature_reading& r = readings[k];
    recordio::write_free(out, {"seed", static_cast<double>(s.seed_state + static_cast<std::int64_t>(k)), "beta",
                               r.status == minimum_status::found ? r.beta : nan, reason_name(r.status)});
  }
  if (first_without >= 0) {
    const char* of = t.temperature == temperature_mode::deconvolved ? "g·F" : "F";
    recordio::warn(std::to_string(s.ensemble - beta.count) + " of the " + std::to_string(s.ensemble) +
                   " realisations have no minimum of " + of + " (the first: seed " +
                   std::to_string(s.seed_state + first_without) + ", " +
                   reason_name(readings[static_cast<std::size_t>(first_without)].status) + ")" +
                   (beta.count > 0 ? "; β over the others only" : ": no β can be given"));
  }
}

}  // namespace

void write_ensemble(const marlith_settings& s, const double* w, const double* clean, const std::int64_t& m,
                    int threads) {
  const transform_settings& t = s.transform;
  ensemble_problem p{w,
                     clean,
                     m,
                     {noise_spread, s.noise_threshold, s.count_scale},
                     t.wlo,
                     t.whi,
                     {t.tau_step, t.tau_offset, t.ntau},
                     t.fwhm,
                     std::nullopt};
  if (t.temperature != temperature_mode::none) p.temperature = minimised_for(t.temperature);

  ensemble_spreads r;
  try {
    recordio::progress_stage("realisations", s.ensemble);
    r = realise_ensemble(p, s.seed_state, s.ensemble, threads, &recordio::progress_counter());
  } catch (const no_memory& e) {
    recordio::fail_run(recordio::memory_message(static_cast<std::size_t>(e.bytes)));
  } catch (const std::bad_alloc& failure) {
    recordio::fail_run(recordio::memory_message(failure) + " for the realisations of the ensemble");
  }

  if (p.temperature) {
    write_beta_report(s, r.readings);
    return;
  }
  for (std::size_t j = 0; j < r.ft.size(); ++j) {
    const double tau = tau_at(p.grid, static_cast<int>(j) + 1);
    recordio::write_formatted(recordio::stdout_unit, "(5Es19.10E3)",
                              {tau, r.ft[j].mean, r.ft[j].sd(), r.gft[j].mean, r.gft[j].sd()});
  }
}

}  // namespace exptransform
