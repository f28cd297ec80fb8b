// What --resolution, --ratio and --window-scan add to the temperature report
// of tolvane and marlith: the inputs of the reading, the rows of the scan (the
// last lines of standard output) and the warning of a beta that has not
// settled.
#pragma once

#include <string>

#include <quorvel-suite/exptransform/measured_temperature.h>

#include "cli/options.h"
#include "programs/transform/transform_settings.h"

namespace quorvel_suite::transform {

// What a run read besides its table: the resolution, the second table of a ratio.
struct reading_inputs {
  const exptransform::resolution_table* resolution = nullptr;
  const double* w2 = nullptr;
  const double* see2 = nullptr;
  int m2 = 0;
  std::string file2;  // as messages name it
  int threads = 1;    // the run's threads (common_settings::threads)
};

// The common settings of FILE2 of --ratio: those of FILE with FILE2 as the input.
cli::common_settings second_table(const cli::common_settings& common, const std::string& path);

// The kernel's setup for the settings and the inputs.
exptransform::reading_setup setup_of(const transform_settings& t, const reading_inputs& in);

// The scan of --window-scan: its record and rows, and the warning when beta
// has not settled. Memory that cannot be obtained ends the run through fail_run.
// With `noise` (rows made noisy by it), a widest window whose asymmetry lies
// within what the noise gives by itself does not count as cutting the spectrum.
void write_window_scan(const double* w, const double* see, const int& m, const transform_settings& t,
                       const reading_inputs& in, const std::string& file,
                       const exptransform::counting_noise* noise = nullptr);

// The warning of a scan whose beta has not settled; `tolerance_words` says
// what the allowed span is beside 1e-6 beta.
void warn_unsettled(const exptransform::settling& s, const window_scan& scan, const std::string& file, const char* of,
                    const char* tolerance_words);

}  // namespace quorvel_suite::transform
