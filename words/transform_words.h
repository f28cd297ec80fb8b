// The words of the exponential transform's findings, for tolvane and marlith
// and for the Python module: the names a temperature report gives, its
// records, and the texts of the warnings. The kernels hand their findings over
// as values; each text is written here once. Where the programs and the module
// word a finding differently (a file against an argument, ω against omega),
// both forms are here, side by side; numbers are written by the caller's
// `number_words` (the programs' and the module's differ in the non-finite ones).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <quorvel-suite/exptransform/measured_temperature.h>
#include <quorvel-suite/exptransform/table_temperature.h>
#include <quorvel-suite/exptransform/temperature.h>
#include <quorvel-suite/exptransform/window_weight.h>

namespace exptransform = quorvel_suite::exptransform;

namespace quorvel_suite::words {

using number_words = std::string (*)(double);

// The name in a report of why there is no minimum ("found" when there is one).
const char* minimum_name(exptransform::minimum_status status);

// The name of the symmetry verdict ("within-noise" when the noise explains a broken balance).
const char* symmetry_name(exptransform::symmetry_verdict verdict, bool within_noise);

// V as the record minimised names it (F, gF, F/FR, F1/F2; the module's name
// of V too) and as the programs' warnings do (F, g·F, F/F_R, F_1/F_2).
const char* minimised_record(const exptransform::reading_setup& s);
const char* minimised_words(const exptransform::reading_setup& s);

// What the temperature report shows: the reading's values, NaN where it has
// none (no minimum, no whole table, no ratio).
struct temperature_values {
  std::string minimised;  // F, gF, F/FR, F1/F2
  const char* minimum = "";
  const char* symmetry = "";
  double wlo = 0.0, whi = 0.0, fwhm = 0.0;
  double tau_min, beta, temperature, value_min, asymmetry;
  bool table_beyond_window = false;
  double table_beta, table_asymmetry, bracket_lo, bracket_hi;
  double area, first_moment;
  bool ratio = false;
  std::optional<std::string> stationary;  // a ratio with a minimum: "maximum" or "minimum"
  double contrast, area2, first_moment2;  // a ratio's
  bool negative_weights = false;
  double noise_asymmetry;  // the asymmetry the counting noise gives by itself
};
temperature_values temperature_values_of(const exptransform::table_temperature& t,
                                         const exptransform::measured_reading& extra, std::string minimised, bool ratio,
                                         double wlo, double whi, double fwhm);

// One free-form record of a report: texts and numbers, in order.
using record_item = std::variant<std::string, double>;
using report_record = std::vector<record_item>;

// The records of the report, up to the scan's: with `noisy` (marlith's own
// rows), the noise's asymmetry too.
std::vector<report_record> temperature_records(const temperature_values& v, bool noisy);

// The items of a record, each separated from the next by one blank, numbers
// in the shortest decimal that reads back: a free-form record without its
// leading blank.
std::string record_body(const report_record& record);

// The record that opens the rows of a window scan.
report_record scan_record(double x1, double x2, int n);

// What a program's warnings of a reading need beside the findings.
struct program_reading {
  std::string file;  // the table, as messages name it
  const char* of;    // V as warnings name it (F, g·F, F/F_R, F_1/F_2)
  double wlo, whi, fwhm;
  bool deconvolved;       // --temperature=deconvolved
  bool resolution_given;  // --resolution
  bool all_zero;          // every value of S is 0
  std::int64_t zeroed;    // kept values above 0 that the noise model set to 0
  bool noisy;             // marlith's rows, weighed against the noise that made them
  number_words number;
};

// The program's warnings of a reading, in order (none when all is well).
std::vector<std::string> program_temperature_warnings(const exptransform::table_temperature& t,
                                                      const program_reading& p);

// The program's warning of a nearly flat ratio of the tables `file` and `file2`.
std::string program_flat_ratio(const std::string& file, const std::string& file2, double contrast, number_words number);

// The module's warnings of a reading of V named `name`, in order.
std::vector<std::string> module_temperature_warnings(const exptransform::table_temperature& t,
                                                     const exptransform::measured_reading& extra,
                                                     const std::string& name, bool ratio, bool noise_weighed,
                                                     number_words number);

// A window scan whose beta has not settled: the program's warning
// (`tolerance_words` says what the allowed span is beside 1e-6 beta), and the
// module's for one table (`name` being V's) and for an ensemble.
std::string program_unsettled(const exptransform::settling& s, double from, double x2, const std::string& file,
                              const char* of, const char* tolerance_words, number_words number);
std::string module_unsettled(const std::string& name);
std::string module_ensemble_unsettled();

// The noise model sets most kept values above 0 to 0: the program's warning
// of `file` and the module's.
std::string program_zeroing(const std::string& file, const exptransform::noise_zeroing& z, double threshold,
                            double count_scale, double largest, number_words number);
std::string module_zeroing(const exptransform::noise_zeroing& z, double threshold, double count_scale,
                           number_words number);

// Realisations of an ensemble without a minimum of V (named `of`): `without`
// of `count`, the first at seed `first_seed` for the reason `first`.
std::string program_realisations_without_minimum(std::int64_t without, std::int64_t count, const char* of,
                                                 std::int64_t first_seed, exptransform::minimum_status first,
                                                 bool some_found);
std::string module_realisations_without_minimum(std::int64_t without, std::int64_t count, const std::string& of,
                                                std::int64_t first_seed, exptransform::minimum_status first,
                                                bool some_found);

// The mean asymmetry of an ensemble's readings lies beyond the noise's own.
std::string program_ensemble_asymmetry(const char* of, double asymmetry, double noise, double wlo, double whi,
                                       number_words number);
std::string module_ensemble_asymmetry(const std::string& of, double asymmetry, double noise, number_words number);

// The programs' warnings of a table too short to transform: tolvane reads
// `rows` (in words, "1 row") of `file`; marlith keeps nothing of a file of no
// rows or of `rows` rows, fewer than a group, or keeps one row.
std::string program_too_few_rows(const std::string& rows, const std::string& file);
std::string program_no_rows_kept(const std::string& file);
std::string program_fewer_than_a_group(const std::string& file, const std::string& rows, std::int32_t group);
std::string program_one_row_kept(const std::string& file, std::int32_t group);

// What a NaN or an infinity among a table's values does: to the transform
// (the programs' words and the module's), and to the module's noisy copy.
inline constexpr const char* program_non_finite_consequence = "the F(τ) that such a value reaches are NaN or infinite";
inline constexpr const char* module_non_finite_consequence = "the F(tau) that such a value reaches are NaN or infinite";
inline constexpr const char* module_noisy_non_finite_consequence =
    "a kept row keeps an infinity, and its frequency's NaN; a NaN value is kept as 0";

// The module's warnings of a table: omega[i] = wi below omega[i - 1] = before
// (the first decrease); no panel in the window, or most of the table's
// weight outside it (`left_out` of it), omega running from lowest to highest.
std::string module_descent(std::size_t i, double wi, double before, number_words number);
std::string module_no_panel_in_window(double wlo, double whi, double lowest, double highest, number_words number);
std::string module_window_leaves_out(double wlo, double whi, double left_out, double lowest, double highest,
                                     number_words number);

}  // namespace quorvel_suite::words
