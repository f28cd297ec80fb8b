/*
 * Parses, checks and documents the three options that refine the temperature reading. The option
 * rows store each value in reading_options as it is met, with the scan's three-part value going
 * through its own parser. Conflicts between options are left to a separate check that looks at the
 * completed settings, since options may come in either order. The report text describes the output
 * that these options add, and it is meant to follow the temperature report.
 */
#include "programs/transform/reading_options.h"

namespace quorvel_suite::transform {

// Splits the text at its commas and reads the three parts in turn, returning the first problem or
// nullopt on success. For "5,40,8" the commas are at 1 and 4, which gives X1 = 5, X2 = 40 and N =
// 8.
cli::problem read_window_scan(std::string_view text, std::optional<window_scan>& out) {
  const std::size_t first = text.find(',');
  // Without a first comma the search is not repeated: npos + 1 would wrap round to 0.
  const std::size_t second = first == std::string_view::npos ? first : text.find(',', first + 1);
  // Exactly two commas are accepted: "5,40" fails the first test, "5,40,8,1" the second.
  if (second == std::string_view::npos || text.find(',', second + 1) != std::string_view::npos)
    return recordio::quoted(text) + " is not X1,X2,N (two numbers and a count, separated by commas)";
  // The values are gathered in a local, so a refused text leaves `out` as it was.
  window_scan s;
  using cli::real_range;
  if (auto e = cli::read_real(text.substr(0, first), real_range::positive, s.x1))
    return "in " + recordio::quoted(text) + ", X1: " + *e;
  // The length leaves out both commas: in "5,40,8" it is 4 - 1 - 1 = 2, the text "40".
  if (auto e = cli::read_real(text.substr(first + 1, second - first - 1), real_range::positive, s.x2))
    return "in " + recordio::quoted(text) + ", X2: " + *e;
  // N is at least 2, as the scan has to hold both of its end windows.
  if (auto e = cli::read_count(text.substr(second + 1), 2, s.n)) return "in " + recordio::quoted(text) + ", N: " + *e;
  // The negated comparison refuses equal ends as well as a reversed pair such as 40,5,8.
  if (!(s.x1 < s.x2)) return recordio::quoted(text) + " is not a scan outward: X1 must be less than X2";
  out = s;
  return std::nullopt;
}

// Each setter looks only at its own value and returns a problem or nothing; whether the options
// fit together cannot be told until all have been read.
std::vector<cli::option_row<reading_options>> reading_option_rows() {
  return {
      {{"resolution", "FILE",
        "A measured resolution (instrument) function R(ω) in place of the Gaussian of --fwhm: a table of rows of "
        "ω and R(ω), read as the spectrum is (--skip-comments applies), normalised to unit area by the trapezoid "
        "over its rows. Its transform F_R(τ), by the trapezoid over all its rows, gives field 3 g(τ) = 1/F_R(τ) "
        "and field 4 g·F, and --temperature=deconvolved minimises F/F_R. It excludes --fwhm. A table with fewer "
        "than two rows, a NaN or infinite value, or an area that is not positive ends the run.",
        ""},
       [](reading_options& r, std::string_view v) { return cli::read_path(v, r.resolution); }},
      {{"window-scan", "X1,X2,N",
        "With --temperature: after the report, the temperature read over each of the N symmetric windows "
        "−x ≤ ω ≤ x, x = X1, …, X2 in equal steps (0 < X1 < X2, N ≥ 2), one row each (see the output), and a "
        "warning when β has not settled over the last quarter of the scan.",
        ""},
       [](reading_options& r, std::string_view v) { return read_window_scan(v, r.scan); }},
      {{"ratio", "FILE2",
        "With --temperature: β from the stationary point of F_1/F_2, the transforms of FILE (F_1) and FILE2 (F_2), "
        "read alike over the same window: two spectra in detailed balance at one temperature taken with the same "
        "instrument, whose resolution cancels in the ratio (so it excludes =deconvolved and --resolution). F_1/F_2 "
        "is symmetric about β/2, where it has a minimum or a maximum.",
        ""},
       [](reading_options& r, std::string_view v) { return cli::read_path(v, r.ratio); }},
  };
}

// Returns the first conflict found, so a command line with several faults is told of one at a
// time. The order of the tests therefore decides which message appears.
std::optional<cli::usage_error> check_reading_options(const reading_options& r, bool temperature, bool deconvolved) {
  // The test uses the flag and not the width, so that a --fwhm equal to the default still counts
  // as given.
  if (!r.resolution.empty() && r.fwhm_given)
    return cli::option_conflict(
        "--resolution",
        "--resolution and --fwhm exclude each other: g is that of the resolution table, or that of "
        "the Gaussian of full width WIDTH");
  if (r.scan && !temperature)
    return cli::option_conflict("--window-scan", "the scan reads the temperature: give --temperature as well");
  if (!r.ratio.empty() && !temperature)
    return cli::option_conflict("--ratio", "the ratio reads the temperature: give --temperature as well");
  // The test above has already returned for a ratio without --temperature, so the advice here can
  // assume it was given. When both =deconvolved and --resolution are present, the message names
  // =deconvolved.
  if (!r.ratio.empty() && (deconvolved || !r.resolution.empty()))
    return cli::option_conflict("--ratio",
                                std::string("the resolution cancels in F_1/F_2: give --temperature without ") +
                                    (deconvolved ? "=deconvolved" : "--resolution"));
  return std::nullopt;
}

// Items with an empty name are paragraphs, the others name a record of the output. As an example
// of the contrast, variances 4 and 4.004 give 0.004/8.004, about 5e-04, which is below the 1e-03
// limit and brings the warning.
std::vector<cli::text_item> reading_report() {
  return {
      {"", "After the records above, the moments of V (for the normalisation that follows the temperature):"},
      {"area", "V(0), the area of the spectrum (with --ratio, F_1(0))."},
      {"first_moment", "−V'(0), its first moment, which the f-sum rule fixes (with --ratio, −F_1'(0))."},
      {"",
       "With --resolution and --temperature=deconvolved, V is F/F_R and the record minimised reads F/FR. With "
       "--ratio, V is F_1/F_2, minimised reads F1/F2, minimum found means a stationary point (its kind in "
       "stationary), and four more records follow:"},
      {"stationary", "minimum or maximum (NaN where there is none)."},
      {"contrast",
       "|var_1 − var_2|/(var_1 + var_2) at τ* (at τ = 0 where there is no stationary point), var_k the variance in ω "
       "of S_k(ω)e^(−τ*ω): below 1e-03 the "
       "ratio is nearly flat, the two spectra too alike to tell β, which a warning says."},
      {"area2", "F_2(0)."},
      {"first_moment2", "−F_2'(0)."},
      {"",
       "With --window-scan, then the record scan X1 X2 N and N rows, the last lines of standard output, one per "
       "window in increasing x, in the format (4Es19.10E3): x, β, T = 1/β and the asymmetry (NaN where there is "
       "no minimum); with marlith --ensemble, (6Es19.10E3): x, the mean of β, 1/mean, the mean asymmetry, the "
       "standard deviation and the standard error of β. β has not settled, and a warning says so, when over "
       "the last quarter of the windows (at least the last two) it spans more than max(1e-06·β, the uncertainty "
       "of β that the asymmetry of the widest window implies, asymmetry·V(0)/|V'(0)|; with --ensemble, 2 "
       "standard errors of the widest window), or when the widest window's asymmetry is above 1e-04 (it still "
       "cuts the spectrum; not with --ensemble)."},
  };
}

}  // namespace quorvel_suite::transform
