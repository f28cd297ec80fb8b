/*
 * Turns one reading of the temperature into output. The kernel runs once, with a failed allocation
 * ending the run; its results are gathered into one set of values, the records are written from
 * these, and the warnings follow. A window scan, if asked for, comes last and takes the same rows
 * and noise.
 */
#include "programs/transform/temperature_report.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include <quorvel-suite/exptransform/table_temperature.h>
#include <quorvel-suite/exptransform/temperature_judgement.h>

#include "cli/options.h"
#include "recordio/memory.h"
#include "recordio/units.h"
#include "recordio/write_free.h"
#include "words/transform_words.h"

namespace quorvel_suite::transform {

// Everything but deconvolved gives F, so a caller has to rule out none beforehand.
exptransform::minimised minimised_for(temperature_mode mode) {
  return mode == temperature_mode::deconvolved ? exptransform::minimised::deconvolved
                                               : exptransform::minimised::transform;
}

void write_report_value(const char* name, double value) { recordio::write_free(recordio::stdout_unit, {name, value}); }

void write_temperature_report(const double* w, const double* see, const int& m, const transform_settings& t,
                              const std::string& file, const reading_inputs& in, const noisy_rows* noisy) {
  const exptransform::reading_setup setup = setup_of(t, in);
  const char* of = words::minimised_words(setup);
  const exptransform::counting_noise* noise = noisy != nullptr ? &noisy->noise : nullptr;
  // Declared outside the try block, since the records and warnings below read them after the
  // kernel's own result is gone.
  exptransform::table_temperature reading;
  exptransform::measured_reading measured;
  try {
    exptransform::measured_temperature mt =
        exptransform::measured_temperature_of_rows(w, see, m, t.wlo, t.whi, setup, in.threads, noise);
    reading = std::move(mt.table);
    measured = mt.extra;
  } catch (const exptransform::no_memory& e) {
    // This failure carries the bytes asked for, which go into the message.
    recordio::fail_run(recordio::memory_message(static_cast<std::size_t>(e.bytes)));
  } catch (const std::bad_alloc& failure) {
    recordio::fail_run(recordio::memory_message(failure) + " for the temperature");
  }
  // A second table in the setup is what marks a ratio; there is no flag of its own for it.
  const bool ratio = setup.w2 != nullptr;
  const words::temperature_values v =
      words::temperature_values_of(reading, measured, words::minimised_record(setup), ratio, t.wlo, t.whi, t.fwhm);
  for (const words::report_record& record : words::temperature_records(v, noise != nullptr))
    recordio::write_free(recordio::stdout_unit, {words::record_body(record)});
  // Negated so that a NaN contrast warns as well.
  if (ratio && !(measured.contrast >= exptransform::small_contrast))
    recordio::warn(words::program_flat_ratio(file, in.file2, measured.contrast, cli::real_text));
  // The fields are given by position. The test for an all-zero S is true at m = 0 too, and false
  // as soon as one S is NaN.
  const words::program_reading p{file,
                                 of,
                                 t.wlo,
                                 t.whi,
                                 t.fwhm,
                                 t.temperature == temperature_mode::deconvolved,
                                 !t.reading.resolution.empty(),
                                 std::all_of(see, see + m, [](const double& x) { return x == 0.0; }),
                                 noisy != nullptr ? noisy->zeroed : 0,
                                 noise != nullptr,
                                 cli::real_text};
  for (const std::string& text : words::program_temperature_warnings(reading, p)) recordio::warn(text);
  if (t.reading.scan) write_window_scan(w, see, m, t, in, file, noise);
}

}  // namespace quorvel_suite::transform
