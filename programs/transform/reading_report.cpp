/*
 * Connects the command-line settings to the library that reads the temperature, and prints the
 * window scan. The settings and the tables already read are packed into one setup, the scan hands
 * its rows back through a callback that prints them, and the settling result it returns decides
 * whether a warning follows.
 */
#include "programs/transform/reading_report.h"

#include <new>
#include <vector>

#include <quorvel-suite/exptransform/table_temperature.h>
#include <quorvel-suite/exptransform/temperature_judgement.h>
#include <quorvel-suite/exptransform/window_scan.h>

#include "recordio/memory.h"
#include "recordio/units.h"
#include "recordio/write_formatted.h"
#include "recordio/write_free.h"
#include "words/transform_words.h"

namespace quorvel_suite::transform {

// Everything but the input is kept, so FILE2 is read with the same options as FILE. The
// standard-input flag is worked out again from the path, since the copied one describes FILE.
cli::common_settings second_table(const cli::common_settings& common, const std::string& path) {
  cli::common_settings c = common;
  c.input = path;
  c.input_given = true;
  c.standard_input = path == "-";
  return c;
}

// The setup borrows the pointers of `in`, so the tables behind them must outlive it. Without
// --ratio or --resolution the corresponding pointers stay null.
exptransform::reading_setup setup_of(const transform_settings& t, const reading_inputs& in) {
  exptransform::reading_setup s;
  s.what = t.temperature == temperature_mode::deconvolved ? exptransform::minimised::deconvolved
                                                          : exptransform::minimised::transform;
  s.fwhm = t.fwhm;
  s.resolution = in.resolution;
  s.w2 = in.w2;
  s.see2 = in.see2;
  s.m2 = in.m2;
  return s;
}

void warn_unsettled(const exptransform::settling& s, const window_scan& scan, const std::string& file, const char* of,
                    const char* tolerance_words) {
  if (s.settled) return;
  // s.first is the index of a window, turned here into its x for the message.
  recordio::warn(words::program_unsettled(s, exptransform::scan_x(scan.x1, scan.x2, scan.n, s.first), scan.x2, file, of,
                                          tolerance_words, cli::real_text));
}

void write_window_scan(const double* w, const double* see, const int& m, const transform_settings& t,
                       const reading_inputs& in, const std::string& file, const exptransform::counting_noise* noise) {
  // The optional is dereferenced unchecked: call this only when --window-scan was given.
  const window_scan& scan = *t.reading.scan;
  const exptransform::reading_setup setup = setup_of(t, in);
  recordio::write_free(recordio::stdout_unit, {words::record_body(words::scan_record(scan.x1, scan.x2, scan.n))});
  const auto write_row = [](double x, const exptransform::measured_reading& r) {
    // A window without a minimum still gets its row, with no_value in the last three fields.
    const bool found = r.reading.status == exptransform::minimum_status::found;
    recordio::write_formatted(
        recordio::stdout_unit, "(4Es19.10E3)",
        {x, found ? r.reading.beta : exptransform::no_value, found ? r.reading.temperature : exptransform::no_value,
         found ? r.reading.asymmetry : exptransform::no_value});
  };
  exptransform::settling settled;
  try {
    settled = exptransform::scan_windows(w, see, m, {scan.x1, scan.x2, scan.n}, setup, in.threads, noise, write_row);
  } catch (const exptransform::no_memory& e) {
    recordio::fail_run(recordio::memory_message(static_cast<std::size_t>(e.bytes)));
  } catch (const std::bad_alloc& failure) {
    recordio::fail_run(recordio::memory_message(failure) + " for the window scan");
  }
  // Reached only after the scan has returned, so the warning cannot come between calls of
  // write_row.
  warn_unsettled(settled, scan, file, words::minimised_words(setup),
                 "the uncertainty that the asymmetry of the widest window implies");
}

}  // namespace quorvel_suite::transform
