#include "programs/transform/reading_report.h"

#include <new>
#include <vector>

#include "exptransform/table_temperature.h"
#include "exptransform/temperature_judgement.h"
#include "recordio/memory.h"
#include "recordio/units.h"
#include "recordio/write_formatted.h"
#include "recordio/write_free.h"

namespace exptransform {

cli::common_settings second_table(const cli::common_settings& common, const std::string& path) {
  cli::common_settings c = common;
  c.input = path;
  c.input_given = true;
  c.standard_input = path == "-";
  return c;
}

reading_setup setup_of(const transform_settings& t, const reading_inputs& in) {
  reading_setup s;
  s.what = t.temperature == temperature_mode::deconvolved ? minimised::deconvolved : minimised::transform;
  s.fwhm = t.fwhm;
  s.resolution = in.resolution;
  s.w2 = in.w2;
  s.see2 = in.see2;
  s.m2 = in.m2;
  return s;
}

const char* minimised_record(const reading_setup& s) {
  if (s.w2 != nullptr) return "F1/F2";
  if (s.what == minimised::transform) return "F";
  return s.resolution != nullptr ? "F/FR" : "gF";
}

const char* minimised_words(const reading_setup& s) {
  if (s.w2 != nullptr) return "F_1/F_2";
  if (s.what == minimised::transform) return "F";
  return s.resolution != nullptr ? "F/F_R" : "g·F";
}

void write_reading_records(const measured_reading& r, const reading_setup& s, const std::string& file,
                           const reading_inputs& in) {
  const int out = recordio::stdout_unit;
  recordio::write_free(out, {"area", r.area});
  recordio::write_free(out, {"first_moment", r.first_moment});
  if (s.w2 == nullptr) return;
  const bool found = r.reading.status == minimum_status::found;
  if (found)
    recordio::write_free(out, {"stationary", r.maximum ? "maximum" : "minimum"});
  else
    recordio::write_free(out, {"stationary", no_value});
  recordio::write_free(out, {"contrast", r.contrast});
  recordio::write_free(out, {"area2", r.area2});
  recordio::write_free(out, {"first_moment2", r.first_moment2});
  if (!(r.contrast >= small_contrast))
    recordio::warn(file + " and " + in.file2 + ": F_1/F_2 is nearly flat (contrast " + cli::real_text(r.contrast) +
                   ", below " + cli::real_text(small_contrast) +
                   "): the two spectra are too alike to tell β, which any difference between their instruments or "
                   "noise moves");
}

void warn_unsettled(const settling& s, const window_scan& scan, const std::string& file, const char* of,
                    const char* tolerance_words) {
  if (s.settled) return;
  const double from = scan_x(scan.x1, scan.x2, scan.n, s.first);
  std::string text = file + ": β read from " + of +
                     " has not settled over the last quarter of the window scan, x = " + cli::real_text(from) + " to " +
                     cli::real_text(scan.x2) + ": ";
  if (s.span != s.span)
    text += "some windows there have no minimum";
  else if (s.asymmetric)
    text += "the widest window's reading is not symmetric (asymmetry above " + cli::real_text(large_asymmetry) +
            "), so it still cuts the spectrum";
  else
    text += "it spans " + cli::real_text(s.span) + ", more than " + cli::real_text(s.allowed) +
            " (the larger of 1e-06·β and " + tolerance_words + ")";
  recordio::warn(text + ": widen the scan (X2) until β stays put");
}

void write_window_scan(const double* w, const double* see, const int& m, const transform_settings& t,
                       const reading_inputs& in, const std::string& file, const counting_noise* noise) {
  const window_scan& scan = *t.reading.scan;
  const reading_setup setup = setup_of(t, in);
  const int threads = in.threads;
  std::vector<double> betas;
  double tolerance = no_value;
  double widest_asymmetry = no_value;
  recordio::write_free(recordio::stdout_unit, {"scan", scan.x1, scan.x2, static_cast<double>(scan.n)});
  for (int k = 0; k < scan.n; ++k) {
    const double x = scan_x(scan.x1, scan.x2, scan.n, k);
    measured_reading r;
    try {
      r = read_measured(w, see, m, -x, x, setup, threads);
    } catch (const no_memory& e) {
      recordio::fail_run(recordio::memory_message(static_cast<std::size_t>(e.bytes)));
    } catch (const std::bad_alloc& failure) {
      recordio::fail_run(recordio::memory_message(failure) + " for the window scan");
    }
    const bool found = r.reading.status == minimum_status::found;
    const double beta = found ? r.reading.beta : no_value;
    betas.push_back(beta);
    tolerance = r.beta_uncertainty;
    widest_asymmetry = found ? r.reading.asymmetry : no_value;
    if (found && noise != nullptr && k == scan.n - 1) {
      // The noise's own asymmetry is no sign of a cut.
      const double own =
          reads_quotient(setup)
              ? quotient_noise_asymmetry(w, see, m, -x, x, setup, r.reading.beta, *noise)
              : noise_asymmetry_of_rows(w, see, m, -x, x, setup.fwhm, setup.what, r.reading.beta, *noise);
      if (!asymmetry_beyond_noise(r.reading.asymmetry, own)) widest_asymmetry = 0.0;
    }
    recordio::write_formatted(
        recordio::stdout_unit, "(4Es19.10E3)",
        {x, beta, found ? r.reading.temperature : no_value, found ? r.reading.asymmetry : no_value});
  }
  warn_unsettled(judge_settling(betas, tolerance, widest_asymmetry), scan, file, minimised_words(setup),
                 "the uncertainty that the asymmetry of the widest window implies");
}

}  // namespace exptransform
