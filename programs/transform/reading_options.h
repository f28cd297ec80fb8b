// The options of tolvane and marlith that read the temperature as
// measurements give it: --resolution (a measured instrument function in place
// of the Gaussian), --window-scan (the reading over a scan of symmetric
// windows) and --ratio (the stationary point of F_1/F_2 of two spectra).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/manual.h"
#include "cli/options.h"

namespace quorvel_suite::transform {

// --window-scan=X1,X2,N: the windows -x <= w <= x, x = X1 .. X2 in N steps.
struct window_scan {
  double x1 = 0.0;
  double x2 = 0.0;
  std::int32_t n = 0;
};

struct reading_options {
  std::string resolution;  // --resolution=FILE; empty: the Gaussian of --fwhm
  std::optional<window_scan> scan;
  std::string ratio;        // --ratio=FILE2; empty: none
  bool fwhm_given = false;  // --fwhm was given (it excludes --resolution)
};

// The values of the options.
cli::problem read_window_scan(std::string_view text, std::optional<window_scan>& out);

// The rows of --resolution, --window-scan and --ratio.
std::vector<cli::option_row<reading_options>> reading_option_rows();

// Options that exclude or need others: --resolution and --fwhm, --window-scan
// and --ratio without --temperature, --ratio with a resolution (which cancels).
// `deconvolved`: --temperature=deconvolved; `temperature`: --temperature at all.
std::optional<cli::usage_error> check_reading_options(const reading_options& r, bool temperature, bool deconvolved);

// The records that these options add to the temperature report, and the scan's rows.
std::vector<cli::text_item> reading_report();

}  // namespace quorvel_suite::transform
