#include "programs/transform/temperature_report.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "cli/options.h"
#include "exptransform/table_temperature.h"
#include "exptransform/temperature_judgement.h"
#include "recordio/memory.h"
#include "recordio/units.h"
#include "recordio/write_free.h"

namespace exptransform {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

const char* verdict_name(symmetry_verdict v) {
  switch (v) {
    case symmetry_verdict::holds: return "holds";
    case symmetry_verdict::window_cuts_spectrum: return "window-cuts-spectrum";
    case symmetry_verdict::detailed_balance_fails: return "detailed-balance-fails";
    case symmetry_verdict::unknown: break;
  }
  return "unknown";
}

std::string window_text(const transform_settings& t) {
  return cli::real_text(t.wlo) + " ≤ ω ≤ " + cli::real_text(t.whi);
}

// The warning for a reading without a minimum.
void warn_no_minimum(const temperature_reading& r, const transform_settings& t, const std::string& file, const char* of,
                     bool all_zero, std::int64_t zeroed) {
  const bool interior = r.status == minimum_status::no_sign_change && t.temperature == temperature_mode::deconvolved;
  const std::string head = file + ": " + of + " has no " + (interior ? "interior " : "") + "minimum over the window " +
                           window_text(t) + ", ";
  switch (r.status) {
    case minimum_status::found: return;
    case minimum_status::no_panels: recordio::warn(head + "which holds no panel: no temperature can be read"); return;
    case minimum_status::one_sided:
      if (all_zero) {
        recordio::warn(file + ": " + of + " is 0 over the window " + window_text(t) + ": every value of S is 0" +
                       (zeroed > 0
                            ? ", the noise model having set the " + std::to_string(zeroed) + " above 0 to 0 (see above)"
                            : std::string()) +
                       ", so no temperature can be read");
        return;
      }
      recordio::warn(head + "where the spectrum lies on one side of ω = 0: " + of +
                     " is monotone, so no temperature can be read (the window must hold both sides)");
      return;
    case minimum_status::not_convex:
      recordio::warn(file + ": " + of + " has no minimum that can be trusted over the window " + window_text(t) +
                     ": its second derivative is not positive all over the bracket " + cli::real_text(r.bracket_lo) +
                     " ≤ τ ≤ " + cli::real_text(r.bracket_hi) + " around the zero of its slope" +
                     (r.negative_weights ? " (S has negative values)" : ""));
      return;
    case minimum_status::no_sign_change:
      if (t.temperature == temperature_mode::deconvolved) {
        recordio::warn(head +
                       "so no temperature can be read: its slope keeps one sign from τ = 0 on until g·F "
                       "vanishes; the window is too narrow for the resolution " +
                       (t.reading.resolution.empty() ? "of full width " + cli::real_text(t.fwhm)
                                                     : std::string("of --resolution")) +
                       " (or the table is not a spectrum broadened by it): widen --window" +
                       (t.reading.resolution.empty() ? " or give --fwhm" : ""));
      } else {
        recordio::warn(head +
                       "so no temperature can be read: its slope keeps one sign from τ = 0 until the exponentials "
                       "leave the range of "
                       "double precision" +
                       (r.negative_weights ? " (S has negative values)" : ""));
      }
      return;
  }
}

// The warning of a window whose beta differs from the whole table's by more
// than `allowed`, while its asymmetry is small.
void warn_beta_differs(const temperature_reading& r, const temperature_reading& whole, double allowed,
                       const transform_settings& t, const std::string& file, const char* of) {
  const double apart = std::fabs(r.beta - whole.beta);
  recordio::warn(file + ": the window " + window_text(t) +
                 " cuts the spectrum, which reaches beyond it: over the window β = " + cli::real_text(r.beta) +
                 ", over the whole table β = " + cli::real_text(whole.beta) + ", apart by " + cli::real_text(apart) +
                 " (" + cli::real_text(apart / std::fabs(whole.beta)) + " of β), more than the " +
                 cli::real_text(allowed) + " allowed (1e-4 of β, or the shift that the window's asymmetry " +
                 cli::real_text(r.asymmetry) + " of " + of +
                 " accounts for), so the window's β is not the spectrum's: widen --window");
}

void warn_asymmetry(const temperature_reading& r, const temperature_reading* whole, symmetry_verdict v,
                    const transform_settings& t, const std::string& file, const char* of, const double* noise) {
  if (v != symmetry_verdict::window_cuts_spectrum && v != symmetry_verdict::detailed_balance_fails) return;
  std::string text = file + ": " + of + " is not symmetric about τ = β/2 = " + cli::real_text(r.tau_min) +
                     ": the asymmetry |" + of + "(τ) − " + of + "(β − τ)|/" + of + "(τ) over 0 ≤ τ ≤ β reaches " +
                     cli::real_text(r.asymmetry) + " (above " + cli::real_text(large_asymmetry) + "): ";
  if (v == symmetry_verdict::window_cuts_spectrum) {
    text += "the window " + window_text(t) +
            " cuts the spectrum, which reaches beyond it (over the whole table β = " + cli::real_text(whole->beta) +
            " and the asymmetry is " + cli::real_text(whole->asymmetry) + "): widen --window";
  } else {
    text += "detailed balance S(−ω) = e^(−βω)·S(ω) does not hold";
    if (noise != nullptr)
      text += " (the asymmetry is more than " + cli::real_text(noise_margin) +
              " times the one the counting noise gives by itself, about " + cli::real_text(*noise) + ")";
    if (whole != nullptr && whole->status == minimum_status::found)
      text += ", over the whole table too (asymmetry " + cli::real_text(whole->asymmetry) + ")";
    else if (whole != nullptr)
      text += " (and over the whole table there is no minimum)";
    else
      text += " in the window (or the table is cut where it ends)";
  }
  recordio::warn(text);
}

}  // namespace

minimised minimised_for(temperature_mode mode) {
  return mode == temperature_mode::deconvolved ? minimised::deconvolved : minimised::transform;
}

const char* reason_name(minimum_status status) {
  switch (status) {
    case minimum_status::found: return "found";
    case minimum_status::no_panels: return "no-panels";
    case minimum_status::one_sided: return "one-sided";
    case minimum_status::not_convex: return "not-convex";
    case minimum_status::no_sign_change: break;
  }
  return "no-turn";
}

void write_report_value(const char* name, double value) { recordio::write_free(recordio::stdout_unit, {name, value}); }

void write_temperature_report(const double* w, const double* see, const int& m, const transform_settings& t,
                              const std::string& file, const reading_inputs& in, const noisy_rows* noisy) {
  const reading_setup setup = setup_of(t, in);
  const char* of = minimised_words(setup);
  const counting_noise* noise = noisy != nullptr ? &noisy->noise : nullptr;
  table_temperature reading;
  measured_reading measured;
  try {
    measured_temperature mt = measured_temperature_of_rows(w, see, m, t.wlo, t.whi, setup, in.threads);
    reading = std::move(mt.table);
    measured = mt.extra;
    // The asymmetry that marlith's noise gives by itself: a broken balance
    // within it is the noise's, not the spectrum's.
    if (noise != nullptr && !reads_quotient(setup))
      weigh_noise(reading, w, see, m, t.wlo, t.whi, t.fwhm, setup.what, *noise);
    else if (noise != nullptr)
      weigh_quotient_noise(reading, w, see, m, t.wlo, t.whi, setup, *noise, measured.beta_uncertainty);
  } catch (const no_memory& e) {
    recordio::fail_run(recordio::memory_message(static_cast<std::size_t>(e.bytes)));
  } catch (const std::bad_alloc& failure) {
    recordio::fail_run(recordio::memory_message(failure) + " for the temperature");
  }
  const temperature_reading& r = reading.reading;
  const temperature_reading whole_reading = reading.whole_table.value_or(temperature_reading{});
  const temperature_reading* whole = whole_table_of(reading);
  const bool beyond = reading.table_beyond_window;
  const symmetry_verdict verdict = reading.verdict;
  const bool found = r.status == minimum_status::found;
  const int out = recordio::stdout_unit;
  recordio::write_free(out, {"minimised", minimised_record(setup)});
  recordio::write_free(out, {"window", t.wlo, t.whi});
  recordio::write_free(out, {"fwhm", t.fwhm});
  recordio::write_free(out, {"minimum", reason_name(r.status)});
  write_report_value("tau_min", found ? r.tau_min : nan);
  write_report_value("beta", found ? r.beta : nan);
  write_report_value("T", found ? r.temperature : nan);
  write_report_value("value_min", found ? r.value_min : nan);
  write_report_value("asymmetry", found ? r.asymmetry : nan);
  recordio::write_free(out, {"symmetry", reading.within_noise ? "within-noise" : verdict_name(verdict)});
  recordio::write_free(out, {"table_beyond_window", beyond ? "yes" : "no"});
  const bool whole_found = whole_reading.status == minimum_status::found;
  write_report_value("table_beta", whole_found ? whole_reading.beta : nan);
  write_report_value("table_asymmetry", whole_found ? whole_reading.asymmetry : nan);
  recordio::write_free(out, {"bracket", found ? r.bracket_lo : nan, found ? r.bracket_hi : nan});
  write_reading_records(measured, setup, file, in);
  if (noise != nullptr) write_report_value("noise_asymmetry", reading.noise_asymmetry);
  const bool all_zero = std::all_of(see, see + m, [](const double& v) { return v == 0.0; });
  warn_no_minimum(r, t, file, of, all_zero, noisy != nullptr ? noisy->zeroed : 0);
  if (!reading.within_noise) {
    if (reading.beta_differs && verdict == symmetry_verdict::window_cuts_spectrum && r.asymmetry <= large_asymmetry)
      warn_beta_differs(r, *whole, reading.beta_allowed, t, file, of);
    else
      warn_asymmetry(r, whole, verdict, t, file, of,
                     noise != nullptr && std::isfinite(reading.noise_asymmetry) ? &reading.noise_asymmetry : nullptr);
  }
  if (t.reading.scan) write_window_scan(w, see, m, t, in, file, noise);
}

}  // namespace exptransform
