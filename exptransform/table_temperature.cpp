/*
 * Reads a temperature from the rows inside a window and, where the table reaches further, a second
 * one from all rows, then settles a verdict by comparing the two. For rows that carry noise, a
 * later pass over that same result may turn a failed balance into a window that cuts the spectrum.
 * The other half runs many noisy realisations of the thinned rows and gathers either spreads per
 * tau or one temperature reading per seed. The functions that take the caller's spans of w and s
 * check them and throw, while those that take raw pointers or a ready problem leave the checks to
 * their caller.
 */
#include <quorvel-suite/exptransform/table_temperature.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include <quorvel-suite/exptransform/exponential_transform.h>
#include <quorvel-suite/exptransform/noisy_copy.h>
#include <quorvel-suite/exptransform/temperature_judgement.h>
#include <quorvel-suite/parallel/ordered_for.h>

namespace quorvel_suite::exptransform {

table_temperature read_table_temperature(std::span<const double> w, std::span<const double> s, double wlo, double whi,
                                         double fwhm, minimised what, int threads) {
  // The check has to come first, as temperature_of_rows makes none of its own.
  check_transform_input(w, s, wlo, whi, fwhm);
  return temperature_of_rows(w.data(), s.data(), static_cast<int>(w.size()), wlo, whi, fwhm, what, threads);
}

table_temperature temperature_of_rows(const double* w, const double* see, int m, double wlo, double whi, double fwhm,
                                      minimised what, int threads) {
  table_temperature out;
  const transform_plan plan = plan_transform(w, see, m, wlo, whi, fwhm);
  out.reading = read_temperature(plan, what, threads);
  out.table_beyond_window = table_reaches_beyond(plan, w, see, m);
  // The whole table tells a window that cuts the spectrum from a spectrum
  // out of balance, and shows a cut that leaves the window's F symmetric
  // (the asymmetry over [0, beta] is too short a stretch to see a tail cut
  // off when beta is small).
  if (out.table_beyond_window)
    out.whole_table = read_temperature(plan_transform(w, see, m, -INFINITY, INFINITY, fwhm), what, threads);
  // Going through whole_table_of makes a whole-table reading without panels count as no reading at
  // all.
  out.verdict = judge_symmetry(out.reading, whole_table_of(out));
  const temperature_reading* whole = whole_table_of(out);
  if (out.reading.status == minimum_status::found && whole != nullptr && whole->status == minimum_status::found) {
    out.beta_allowed = beta_allowance(plan, what, out.reading, *whole);
    // Written as a negated comparison so that a NaN beta or allowance counts as a difference. With
    // betas 0.030 and 0.034 and an allowance of 0.001 the flag is set.
    out.beta_differs = !(std::fabs(out.reading.beta - whole->beta) <= out.beta_allowed);
    // Only a verdict of holds is overruled here; a failed balance keeps its verdict even when the
    // betas differ.
    if (out.beta_differs && out.verdict == symmetry_verdict::holds)
      out.verdict = symmetry_verdict::window_cuts_spectrum;
  }
  return out;
}

double noise_asymmetry_of_rows(const double* w, const double* see, int m, double wlo, double whi, double fwhm,
                               minimised what, double beta, const counting_noise& noise) {
  return noise_asymmetry(plan_transform(w, see, m, wlo, whi, fwhm), what, beta, noise);
}

// Expects t as temperature_of_rows left it for the same rows, window, width and choice of
// function. Without a minimum there is no beta to weigh at, so t stays untouched and its noise
// asymmetry remains NaN.
void weigh_noise(table_temperature& t, const double* w, const double* see, int m, double wlo, double whi, double fwhm,
                 minimised what, const counting_noise& noise) {
  if (t.reading.status != minimum_status::found) return;
  t.noise_asymmetry = noise_asymmetry_of_rows(w, see, m, wlo, whi, fwhm, what, t.reading.beta, noise);
  t.within_noise = t.verdict == symmetry_verdict::detailed_balance_fails &&
                   !asymmetry_beyond_noise(t.reading.asymmetry, t.noise_asymmetry);
  const temperature_reading* whole = whole_table_of(t);
  if (whole == nullptr || whole->status != minimum_status::found) return;
  const double whole_noise = noise_asymmetry_of_rows(w, see, m, -INFINITY, INFINITY, fwhm, what, whole->beta, noise);
  const transform_plan window_plan = plan_transform(w, see, m, wlo, whi, fwhm);
  // beta_shift_of_asymmetry is handed a whole reading, so copies carry the noise's asymmetry in
  // place of the measured one and t.reading keeps its own.
  temperature_reading r = t.reading;
  r.asymmetry = noise_margin * t.noise_asymmetry;
  temperature_reading r_whole = *whole;
  r_whole.asymmetry = whole_spread * whole_noise;
  judge_cut_against_noise(t, whole_noise, beta_shift_of_asymmetry(window_plan, what, r),
                          beta_shift_of_asymmetry(plan_transform(w, see, m, -INFINITY, INFINITY, fwhm), what, r_whole));
}

void judge_cut_against_noise(table_temperature& t, double whole_noise, double noise_shift, double whole_shift) {
  const temperature_reading* whole = whole_table_of(t);
  if (t.verdict != symmetry_verdict::detailed_balance_fails || whole == nullptr ||
      whole->status != minimum_status::found || t.reading.status != minimum_status::found)
    return;
  // The whole table breaks the balance beyond its noise: nothing to lay to the window.
  if (asymmetry_beyond_noise(whole->asymmetry, whole_noise)) return;
  // A shift that is not finite adds nothing to the allowance.
  auto finite = [](double x) { return std::isfinite(x) ? x : 0.0; };
  // With t.beta_allowed 0.001, a noise shift of 0.003 and a whole-table shift of 0.002 the
  // allowance is 0.005, so betas 0.004 apart do not differ.
  const double allowed = std::max(t.beta_allowed, finite(noise_shift)) + finite(whole_shift);
  // Without a finite shift for the whole table its beta has no known error, so distance cannot
  // count against the window and only the asymmetry test below remains.
  const bool differs = std::isfinite(whole_shift) && !(std::fabs(t.reading.beta - whole->beta) <= allowed);
  const bool beyond =
      asymmetry_beyond_noise(t.reading.asymmetry, t.noise_asymmetry) && t.reading.asymmetry > whole_noise;
  if (!differs && !beyond) return;
  t.verdict = symmetry_verdict::window_cuts_spectrum;
  // The noise no longer explains the reading once the window does. The widened allowance is stored
  // as well, so that the fields match the test that gave the verdict; beta_differs may be false if
  // the asymmetry alone decided.
  t.within_noise = false;
  t.beta_allowed = allowed;
  t.beta_differs = differs;
}

const temperature_reading* whole_table_of(const table_temperature& t) {
  // The pointer refers into t, so it must not outlive t or a reassignment of its whole_table.
  return t.whole_table && t.whole_table->status != minimum_status::no_panels ? &*t.whole_table : nullptr;
}

ensemble_result noise_ensemble(std::span<const double> w, std::span<const double> s, std::int32_t thin,
                               std::int32_t seed, std::int32_t realisations, double count_scale, double wlo, double whi,
                               const tau_grid& grid, double fwhm, std::optional<minimised> temperature, int threads,
                               const ensemble_extras& extras, std::atomic<std::int64_t>* done) {
  ensemble_result out;
  // With thin = 4, ten rows leave the 4th and the 8th; the incomplete last group is dropped.
  out.kept = keep_last_of_groups(w, s, thin);
  const kept_rows& kept = out.kept;
  // As marlith --ensemble: a standard deviation needs two realisations.
  if (realisations < 2)
    throw std::invalid_argument("realisations: " + std::to_string(realisations) + " is not a count of 2 or more");
  check_seeds(seed, realisations);
  const counting_noise noise = marlith_noise(count_scale);
  // The thinned rows are what gets transformed, so they are checked rather than the table as
  // given.
  check_transform_input(kept.w, kept.clean, wlo, whi, fwhm);
  if (grid.count < 1)
    throw std::invalid_argument("the tau count must be at least 1, not " + std::to_string(grid.count));

  // p holds bare pointers into out.kept, and later into out.kept2, so neither may be resized
  // before the realisations are done.
  ensemble_problem p{kept.w.data(), kept.clean.data(), static_cast<std::int64_t>(kept.w.size()), noise, wlo, whi, grid,
                     fwhm,          temperature};
  kept_rows& kept2 = out.kept2;
  // One filled column is enough to ask for a ratio, so a second table that lacks the other column
  // is refused for its unequal lengths instead of being ignored.
  if (!extras.w2.empty() || !extras.s2.empty()) {
    kept2 = keep_last_of_groups(extras.w2, extras.s2, thin);
    check_transform_input(kept2.w, kept2.clean, wlo, whi, fwhm);
    p.w2 = kept2.w.data();
    p.clean2 = kept2.clean.data();
    p.m2 = static_cast<std::int64_t>(kept2.w.size());
  }
  p.resolution = extras.resolution;
  // Declared outside the branch because p.g points to it until realise_ensemble returns.
  std::vector<double> g;
  if (extras.resolution != nullptr && !temperature) {
    g = resolution_factors(*extras.resolution, grid, threads);
    p.g = &g;
  }
  ensemble_spreads spreads = realise_ensemble(p, seed, realisations, threads, done);
  out.readings = std::move(spreads.readings);
  // With a temperature the per-tau columns stay empty.
  if (temperature) return out;
  const auto ntau = static_cast<std::size_t>(grid.count);
  for (auto* column : {&out.tau, &out.ft_mean, &out.ft_sd, &out.gft_mean, &out.gft_sd}) column->resize(ntau);
  for (std::size_t j = 0; j < ntau; ++j) {
    // tau_at counts from 1, the columns from 0.
    out.tau[j] = tau_at(grid, static_cast<int>(j) + 1);
    out.ft_mean[j] = spreads.ft[j].mean;
    out.ft_sd[j] = spreads.ft[j].sd();
    out.gft_mean[j] = spreads.gft[j].mean;
    out.gft_sd[j] = spreads.gft[j].sd();
  }
  return out;
}

ensemble_spreads realise_ensemble(const ensemble_problem& p, std::int32_t seed, std::int32_t realisations, int threads,
                                  std::atomic<std::int64_t>* done) {
  const auto ntau = static_cast<std::size_t>(p.grid.count);
  ensemble_spreads out;
  if (p.temperature) {
    out.readings.reserve(static_cast<std::size_t>(realisations));
  } else {
    out.ft.resize(ntau);
    out.gft.resize(ntau);
  }
  // The callback appends and accumulates without a lock, so it relies on run_ensemble handing over
  // one realisation at a time, in seed order.
  run_ensemble(p, seed, realisations, threads, [&](std::int64_t, const realisation& r) {
    if (p.temperature) {
      out.readings.push_back(r.reading);
    } else {
      for (std::size_t j = 0; j < ntau; ++j) {
        out.ft[j].add(r.ft[j]);
        out.gft[j].add(r.gft[j]);
      }
    }
    // Relaxed order is enough for a bare progress count; a reader must not take it as a sign that
    // results can be read.
    if (done != nullptr) done->fetch_add(1, std::memory_order_relaxed);
  });
  return out;
}

double ensemble_noise_asymmetry(const ensemble_problem& p, double beta) {
  std::vector<double> found(static_cast<std::size_t>(p.m));
  // The clean values first pass through noise_free_value, so the asymmetry is weighed on the rows
  // as the noise treats them, not on the raw kept ones.
  for (std::size_t i = 0; i < found.size(); ++i) found[i] = noise_free_value(p.clean[i], p.noise);
  return noise_asymmetry_of_rows(p.w, found.data(), static_cast<int>(p.m), p.wlo, p.whi, p.fwhm,
                                 p.temperature.value_or(minimised::transform), beta, p.noise);
}

beta_summary summarise_betas(std::span<const temperature_reading> readings) {
  beta_summary out;
  for (std::size_t k = 0; k < readings.size(); ++k) {
    if (readings[k].status == minimum_status::found) {
      out.beta.add(readings[k].beta);
      out.asymmetry.add(readings[k].asymmetry);
    } else if (!out.first_without) {
      // The index counts from 0 and only the first failure is kept: found, one_sided, found gives
      // two betas and first_without = 1. It stays empty when every reading found a minimum.
      out.first_without = k;
    }
  }
  return out;
}

}  // namespace quorvel_suite::exptransform
