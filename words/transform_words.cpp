/*
 * Puts the findings of the exponential transform into words, as report records and as warning
 * sentences. For a report, temperature_values_of flattens the reading into one struct,
 * temperature_records orders that struct into records, and record_body joins a record into a line.
 * For warnings, the two functions that take a table_temperature decide from its status, verdict
 * and flags which sentences apply, while the other warning builders only word what their caller
 * has already established. No state is kept between calls, and the caller's number function writes
 * the measured values in the warnings.
 */
#include "words/transform_words.h"

#include <cmath>
#include <utility>

#include <quorvel-suite/core/shortest_real.h>
#include <quorvel-suite/exptransform/temperature_judgement.h>

namespace core = quorvel_suite::core;
namespace exptransform = quorvel_suite::exptransform;

namespace quorvel_suite::words {

using exptransform::minimum_status;
using exptransform::no_value;
using exptransform::symmetry_verdict;

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new status. no_sign_change breaks out to the return at the end, which also serves a value
// outside the enumeration: both read "no-turn".
const char* minimum_name(minimum_status status) {
  switch (status) {
    case minimum_status::found: return "found";
    case minimum_status::no_panels: return "no-panels";
    case minimum_status::one_sided: return "one-sided";
    case minimum_status::not_convex: return "not-convex";
    case minimum_status::no_sign_change: break;
  }
  return "no-turn";
}

// The noise flag is tested before the verdict and wins over each of its values, so
// detailed_balance_fails with within_noise true reads "within-noise" and the verdict itself no
// longer shows in the name.
const char* symmetry_name(symmetry_verdict verdict, bool within_noise) {
  if (within_noise) return "within-noise";
  switch (verdict) {
    case symmetry_verdict::holds: return "holds";
    case symmetry_verdict::window_cuts_spectrum: return "window-cuts-spectrum";
    case symmetry_verdict::detailed_balance_fails: return "detailed-balance-fails";
    case symmetry_verdict::unknown: break;
  }
  return "unknown";
}

// The order of the tests is the rule: a second weight w2 makes it a ratio whatever the other
// fields say, then a plain transform is F even if a resolution is set, and only what remains is
// split by whether a resolution is given.
const char* minimised_record(const exptransform::reading_setup& s) {
  if (s.w2 != nullptr) return "F1/F2";
  if (s.what == exptransform::minimised::transform) return "F";
  return s.resolution != nullptr ? "F/FR" : "gF";
}

// Must test the same fields in the same order as minimised_record, or a report and its warnings
// would name different quantities for one setup.
const char* minimised_words(const exptransform::reading_setup& s) {
  if (s.w2 != nullptr) return "F_1/F_2";
  if (s.what == exptransform::minimised::transform) return "F";
  return s.resolution != nullptr ? "F/F_R" : "g·F";
}

// Each value that rests on a minimum is copied only when its reading has status found and is
// no_value otherwise, so leftovers of a failed search never reach the report. Area, first moment,
// window, fwhm and noise asymmetry do not depend on a minimum and are copied as they come.
temperature_values temperature_values_of(const exptransform::table_temperature& t,
                                         const exptransform::measured_reading& extra, std::string minimised, bool ratio,
                                         double wlo, double whi, double fwhm) {
  const exptransform::temperature_reading& r = t.reading;
  const bool found = r.status == minimum_status::found;
  // The whole table's reading may be absent, so its presence is tested before its status. It has
  // its own flag because the window can lack a minimum where the whole table has one, and the
  // other way round.
  const bool whole_found = t.whole_table && t.whole_table->status == minimum_status::found;
  temperature_values v{};
  v.minimised = std::move(minimised);
  v.minimum = minimum_name(r.status);
  v.symmetry = symmetry_name(t.verdict, t.within_noise);
  v.wlo = wlo;
  v.whi = whi;
  v.fwhm = fwhm;
  v.tau_min = found ? r.tau_min : no_value;
  v.beta = found ? r.beta : no_value;
  v.temperature = found ? r.temperature : no_value;
  v.value_min = found ? r.value_min : no_value;
  v.asymmetry = found ? r.asymmetry : no_value;
  v.table_beyond_window = t.table_beyond_window;
  v.table_beta = whole_found ? t.whole_table->beta : no_value;
  v.table_asymmetry = whole_found ? t.whole_table->asymmetry : no_value;
  v.bracket_lo = found ? r.bracket_lo : no_value;
  v.bracket_hi = found ? r.bracket_hi : no_value;
  v.area = extra.area;
  v.first_moment = extra.first_moment;
  v.ratio = ratio;
  // Set first, so that a reading that is no ratio shows no_value here instead of the zeros that
  // the empty braces gave these members.
  v.contrast = v.area2 = v.first_moment2 = no_value;
  if (ratio) {
    // The contrast at tau = 0 without a stationary point.
    v.contrast = extra.contrast;
    v.area2 = extra.area2;
    v.first_moment2 = extra.first_moment2;
    // Needs both a ratio and a found stationary point; in any other case the optional stays empty,
    // which temperature_records turns into no_value.
    if (found) v.stationary = extra.maximum ? "maximum" : "minimum";
  }
  v.negative_weights = r.negative_weights;
  v.noise_asymmetry = t.noise_asymmetry;
  return v;
}

// The order of this list is the order of the report. Texts go in as std::string and numbers as
// double, the two alternatives of record_item, and record_body later tells them apart by that type
// alone.
std::vector<report_record> temperature_records(const temperature_values& v, bool noisy) {
  std::vector<report_record> out = {
      {"minimised", v.minimised},
      {"window", v.wlo, v.whi},
      {"fwhm", v.fwhm},
      {"minimum", std::string(v.minimum)},
      {"tau_min", v.tau_min},
      {"beta", v.beta},
      {"T", v.temperature},
      {"value_min", v.value_min},
      {"asymmetry", v.asymmetry},
      {"symmetry", std::string(v.symmetry)},
      {"table_beyond_window", std::string(v.table_beyond_window ? "yes" : "no")},
      {"table_beta", v.table_beta},
      {"table_asymmetry", v.table_asymmetry},
      {"bracket", v.bracket_lo, v.bracket_hi},
      {"area", v.area},
      {"first_moment", v.first_moment},
  };
  // The four records of a ratio appear together or not at all, so a report of a single table has
  // no empty entries for a second one.
  if (v.ratio) {
    // The item changes its type here: a word when there is a stationary point, the number no_value
    // when there is none. The record has two items either way.
    if (v.stationary)
      out.push_back({"stationary", *v.stationary});
    else
      out.push_back({"stationary", no_value});
    out.push_back({"contrast", v.contrast});
    out.push_back({"area2", v.area2});
    out.push_back({"first_moment2", v.first_moment2});
  }
  if (noisy) out.push_back({"noise_asymmetry", v.noise_asymmetry});
  return out;
}

// An empty record gives an empty string. A record such as {"bracket", lo, hi} gives three items
// with two blanks between them.
std::string record_body(const report_record& record) {
  std::string body;
  for (std::size_t k = 0; k < record.size(); ++k) {
    const record_item& item = record[k];
    // The blank goes before each item but the first, so the line neither starts nor ends with one.
    if (k > 0) body += ' ';
    // get_if gives a null pointer when the item holds a number, so the other branch can take the
    // double without a further test.
    if (const std::string* text = std::get_if<std::string>(&item))
      body += *text;
    else
      core::append_shortest(body, std::get<double>(item));
  }
  return body;
}

// The count is cast because record_item has no integer alternative and a list in braces does not
// accept the narrowing from int to double. A double holds each 32-bit count exactly.
report_record scan_record(double x1, double x2, int n) { return {"scan", x1, x2, static_cast<double>(n)}; }

namespace {

std::string window_text(const program_reading& p) { return p.number(p.wlo) + " ≤ ω ≤ " + p.number(p.whi); }

// The warning for a reading without a minimum (empty with one).
std::string no_minimum(const exptransform::temperature_reading& r, const program_reading& p) {
  const std::string& file = p.file;
  const char* of = p.of;
  // "interior" is added only for a deconvolved reading whose slope keeps its sign, where the
  // search ends because g·F vanishes and not at the limit of double precision.
  const bool interior = r.status == minimum_status::no_sign_change && p.deconvolved;
  // Common opening of most cases below. It ends in a comma and a blank, so what is appended must
  // carry on the sentence; the all-zero and not-convex cases build their own opening instead.
  const std::string head = file + ": " + of + " has no " + (interior ? "interior " : "") + "minimum over the window " +
                           window_text(p) + ", ";
  switch (r.status) {
    // The empty string is the signal for "nothing to warn of": program_temperature_warnings drops
    // it, so a new case must not return one by accident.
    case minimum_status::found: return {};
    case minimum_status::no_panels: return head + "which holds no panel: no temperature can be read";
    // A table of zeros comes under this status too, and is told apart first because widening the
    // window would not help it. If the noise model made the zeros, zeroed is above 0 and the text
    // says so.
    case minimum_status::one_sided:
      if (p.all_zero)
        return file + ": " + of + " is 0 over the window " + window_text(p) + ": every value of S is 0" +
               (p.zeroed > 0
                    ? ", the noise model having set the " + std::to_string(p.zeroed) + " above 0 to 0 (see above)"
                    : std::string()) +
               ", so no temperature can be read";
      return head + "where the spectrum lies on one side of ω = 0: " + of +
             " is monotone, so no temperature can be read (the window must hold both sides)";
    // Here the slope does have a zero, but the curvature around it is not positive throughout, so
    // the bracket is printed to show where the reading was refused.
    case minimum_status::not_convex:
      return file + ": " + of + " has no minimum that can be trusted over the window " + window_text(p) +
             ": its second derivative is not positive all over the bracket " + p.number(r.bracket_lo) + " ≤ τ ≤ " +
             p.number(r.bracket_hi) + " around the zero of its slope" +
             (r.negative_weights ? " (S has negative values)" : "");
    case minimum_status::no_sign_change:
      // The advice follows where the resolution came from. Without --resolution the text gives the
      // full width and suggests --fwhm as well; with it, that option is named and only a wider
      // window is suggested.
      if (p.deconvolved)
        return head +
               "so no temperature can be read: its slope keeps one sign from τ = 0 on until g·F "
               "vanishes; the window is too narrow for the resolution " +
               (!p.resolution_given ? "of full width " + p.number(p.fwhm) : std::string("of --resolution")) +
               " (or the table is not a spectrum broadened by it): widen --window" +
               (!p.resolution_given ? " or give --fwhm" : "");
      return head +
             "so no temperature can be read: its slope keeps one sign from τ = 0 until the exponentials "
             "leave the range of double precision" +
             (r.negative_weights ? " (S has negative values)" : "");
  }
  return {};
}

// A window whose beta differs from the whole table's by more than `allowed`,
// while its asymmetry is small.
std::string beta_differs(const exptransform::temperature_reading& r, const exptransform::temperature_reading& whole,
                         double allowed, const program_reading& p) {
  // The distance is given both as it is and relative to the whole table's β. With 1.0 over the
  // window and 1.25 over the whole table, apart is 0.25 and the relative part is 0.25 / 1.25 =
  // 0.2.
  const double apart = std::fabs(r.beta - whole.beta);
  return p.file + ": the window " + window_text(p) +
         " cuts the spectrum, which reaches beyond it: over the window β = " + p.number(r.beta) +
         ", over the whole table β = " + p.number(whole.beta) + ", apart by " + p.number(apart) + " (" +
         p.number(apart / std::fabs(whole.beta)) + " of β), more than the " + p.number(allowed) +
         " allowed (1e-4 of β, or the shift that the window's asymmetry " + p.number(r.asymmetry) + " of " + p.of +
         " accounts for), so the window's β is not the spectrum's: widen --window";
}

// Both pointers may be null, each with its meaning: no whole-table reading, and no noise to
// compare with. The exception is the verdict window_cuts_spectrum, for which whole is dereferenced
// without a test and must be present.
std::string asymmetry(const exptransform::temperature_reading& r, const exptransform::temperature_reading* whole,
                      symmetry_verdict v, const program_reading& p, const double* noise) {
  const char* of = p.of;
  std::string text = p.file + ": " + of + " is not symmetric about τ = β/2 = " + p.number(r.tau_min) +
                     ": the asymmetry |" + of + "(τ) − " + of + "(β − τ)|/" + of + "(τ) over 0 ≤ τ ≤ β reaches " +
                     p.number(r.asymmetry) + " (above " + p.number(exptransform::large_asymmetry) + "): ";
  // A cut window explains the asymmetry by itself, so this case returns before the text about
  // detailed balance and the noise.
  if (v == symmetry_verdict::window_cuts_spectrum) {
    text += "the window " + window_text(p) +
            " cuts the spectrum, which reaches beyond it (over the whole table β = " + p.number(whole->beta) +
            " and the asymmetry is " + p.number(whole->asymmetry) + "): widen --window";
    return text;
  }
  text += "detailed balance S(−ω) = e^(−βω)·S(ω) does not hold";
  if (noise != nullptr)
    text += " (the asymmetry is more than " + p.number(exptransform::noise_margin) +
            " times the one the counting noise gives by itself, about " + p.number(*noise) + ")";
  // Three endings: the whole table has a minimum and its asymmetry is quoted, it was read but has
  // no minimum, or there is no such reading and the text leaves open that the table itself ends
  // too early.
  if (whole != nullptr && whole->status == minimum_status::found)
    text += ", over the whole table too (asymmetry " + p.number(whole->asymmetry) + ")";
  else if (whole != nullptr)
    text += " (and over the whole table there is no minimum)";
  else
    text += " in the window (or the table is cut where it ends)";
  return text;
}

}  // namespace

// Gives at most two warnings: one for a missing minimum, then one about symmetry. The latter is
// either the shift of β or the asymmetry, never both, since they are branches of one choice.
std::vector<std::string> program_temperature_warnings(const exptransform::table_temperature& t,
                                                      const program_reading& p) {
  std::vector<std::string> out;
  const exptransform::temperature_reading& r = t.reading;
  if (std::string text = no_minimum(r, p); !text.empty()) out.push_back(std::move(text));
  // Comes after the missing minimum, which is reported whatever the noise is, and before the
  // symmetry warnings, which an asymmetry within the noise does not deserve.
  if (t.within_noise) return out;
  const exptransform::temperature_reading* whole = exptransform::whole_table_of(t);
  const symmetry_verdict v = t.verdict;
  // With a small asymmetry, the shift of β is what gives the cut away, so that is what gets
  // worded. A larger asymmetry, or a NaN, fails the comparison and goes to the next branch. The
  // call below dereferences whole, so a set beta_differs needs a whole-table reading.
  if (t.beta_differs && v == symmetry_verdict::window_cuts_spectrum && r.asymmetry <= exptransform::large_asymmetry) {
    out.push_back(beta_differs(r, *whole, t.beta_allowed, p));
  } else if (v == symmetry_verdict::window_cuts_spectrum || v == symmetry_verdict::detailed_balance_fails) {
    // The noise is quoted only if its asymmetry is a finite number; otherwise a null pointer
    // leaves that clause out. The pointer leads into t, which outlives the call.
    const bool weighed = p.noisy && std::isfinite(t.noise_asymmetry);
    out.push_back(asymmetry(r, whole, v, p, weighed ? &t.noise_asymmetry : nullptr));
  }
  return out;
}

// Makes no comparison itself: the text states that the contrast is below small_contrast, so call
// it only when that holds.
std::string program_flat_ratio(const std::string& file, const std::string& file2, double contrast,
                               number_words number) {
  return file + " and " + file2 + ": F_1/F_2 is nearly flat (contrast " + number(contrast) + ", below " +
         number(exptransform::small_contrast) +
         "): the two spectra are too alike to tell β, which any difference between their instruments or "
         "noise moves";
}

namespace {

// Why the module's reading has no minimum.
const char* module_reason(minimum_status status) {
  // The caller asks only for a status other than found, so the empty reason is never printed.
  // no_sign_change leaves the switch for the general reason at the end, which names both ways the
  // search can run out.
  switch (status) {
    case minimum_status::found: return "";
    case minimum_status::no_panels: return "the window holds no panel";
    case minimum_status::one_sided: return "the spectrum lies on one side of w = 0, so it is monotone";
    case minimum_status::not_convex:
      return "its second derivative is not positive all over the bracket around the zero of its slope";
    case minimum_status::no_sign_change: break;
  }
  return "its slope keeps one sign until the exponentials leave double range (or g F vanishes)";
}

}  // namespace

// Up to three groups of tests add their warnings independently: the minimum, the symmetry, and the
// flatness of a ratio. A caller may therefore get several at once, in this order.
std::vector<std::string> module_temperature_warnings(const exptransform::table_temperature& t,
                                                     const exptransform::measured_reading& extra,
                                                     const std::string& name, bool ratio, bool noise_weighed,
                                                     number_words number) {
  std::vector<std::string> out;
  const exptransform::temperature_reading& x = t.reading;
  if (x.status != minimum_status::found)
    out.push_back(name + " has no minimum over the window: " + module_reason(x.status) +
                  "; no temperature can be read");
  // Reads the whole table's β through whole_table without a test, relying on beta_differs being
  // set only when that reading exists. If β agrees or the asymmetry is large, the branch below
  // words the same verdict without numbers.
  if (t.verdict == symmetry_verdict::window_cuts_spectrum && t.beta_differs &&
      x.asymmetry <= exptransform::large_asymmetry)
    out.push_back("the window cuts the spectrum, which reaches beyond it: beta over the window (" + number(x.beta) +
                  ") and over the whole table (" + number(t.whole_table->beta) + ") differ by more than " +
                  number(t.beta_allowed));
  else if (t.verdict == symmetry_verdict::window_cuts_spectrum)
    out.push_back(name + " is not symmetric about tau = beta/2: the window cuts the spectrum, which reaches beyond it");
  // within_noise is consulted for this verdict only. The noise's figure is added when the caller
  // weighed it and it is finite.
  if (t.verdict == symmetry_verdict::detailed_balance_fails && !t.within_noise)
    out.push_back(name + " is not symmetric about tau = beta/2: detailed balance does not hold" +
                  (noise_weighed && std::isfinite(t.noise_asymmetry)
                       ? " (beyond the asymmetry the counting noise gives, " + number(t.noise_asymmetry) + ")"
                       : std::string()));
  // Written as a negated >= and not as <, so that a NaN contrast, which fails every such
  // comparison, is reported as flat too.
  if (ratio && !(extra.contrast >= exptransform::small_contrast))
    out.push_back("F1/F2 is nearly flat: the two spectra are too alike to tell beta");
  return out;
}

std::string program_unsettled(const exptransform::settling& s, double from, double x2, const std::string& file,
                              const char* of, const char* tolerance_words, number_words number) {
  std::string text = file + ": β read from " + of +
                     " has not settled over the last quarter of the window scan, x = " + number(from) + " to " +
                     number(x2) + ": ";
  // A span that differs from itself is NaN, the mark of windows without a minimum. It is tested
  // first because it has no size to print; the asymmetric case precedes the last one, since there
  // the reading still moves with the window whatever the span is.
  if (s.span != s.span)
    text += "some windows there have no minimum";
  else if (s.asymmetric)
    text += "the widest window's reading is not symmetric (asymmetry above " + number(exptransform::large_asymmetry) +
            "), so it still cuts the spectrum";
  else
    text += "it spans " + number(s.span) + ", more than " + number(s.allowed) + " (the larger of 1e-06·β and " +
            tolerance_words + ")";
  return text + ": widen the scan (X2) until β stays put";
}

// Unlike the program's form, this gives neither the cause nor the span, so a caller who needs them
// has to take them from the settling values.
std::string module_unsettled(const std::string& name) {
  return "beta read from " + name + " has not settled over the last quarter of the window scan";
}

std::string module_ensemble_unsettled() {
  return "the mean beta has not settled over the last quarter of the window scan";
}

std::string program_zeroing(const std::string& file, const exptransform::noise_zeroing& z, double threshold,
                            double count_scale, double largest, number_words number) {
  // Picks the wording in four places, which have to agree. With 12 of 12 zeroed the text says "all
  // 12" and "every one"; with 7 of 12 it says "more than half". The share is not checked here, so
  // the caller must warn only above one half.
  const bool all = z.zeroed == z.positive;
  return file + ": the noise model sets " + (all ? "all " : "") + std::to_string(z.zeroed) + " of the " +
         std::to_string(z.positive) + " kept values above 0 to 0 (" + (all ? "every one" : "more than half") +
         " lies below its threshold " + number(threshold) +
         ", one count at the count scale s = " + number(count_scale) +
         ", which takes S·s as the counts of a value; the largest kept S is " + number(largest) + "), so " +
         (all ? "every F(τ) is 0" : "F(τ) is the transform of what is left") +
         ": give --count-scale=SCALE in the unit of the table's S, SCALE·S being counts";
}

// Gives the two counts without naming a share, so the same sentence fits whether some or all of
// the values were zeroed.
std::string module_zeroing(const exptransform::noise_zeroing& z, double threshold, double count_scale,
                           number_words number) {
  return "the noise model sets " + std::to_string(z.zeroed) + " of the " + std::to_string(z.positive) +
         " kept values above 0 to 0: they lie below its threshold " + number(threshold) +
         ", one count at count_scale " + number(count_scale) +
         " (count_scale * s are the counts of a value): give count_scale in the unit of the table's s";
}

// some_found is passed in and not derived from the counts. For 3 of 20 with the first at seed 8
// and one-sided, the text reads "3 of the 20 realisations have no minimum of F (the first: seed 8,
// one-sided); β over the others only".
std::string program_realisations_without_minimum(std::int64_t without, std::int64_t count, const char* of,
                                                 std::int64_t first_seed, minimum_status first, bool some_found) {
  return std::to_string(without) + " of the " + std::to_string(count) + " realisations have no minimum of " + of +
         " (the first: seed " + std::to_string(first_seed) + ", " + minimum_name(first) + ")" +
         (some_found ? "; β over the others only" : ": no β can be given");
}

// Shares its wording with the program's form up to the closing bracket; change the two together.
std::string module_realisations_without_minimum(std::int64_t without, std::int64_t count, const std::string& of,
                                                std::int64_t first_seed, minimum_status first, bool some_found) {
  return std::to_string(without) + " of the " + std::to_string(count) + " realisations have no minimum of " + of +
         " (the first: seed " + std::to_string(first_seed) + ", " + minimum_name(first) + ")" +
         (some_found ? "; the statistics of beta are over the others" : ": no beta can be given");
}

std::string program_ensemble_asymmetry(const char* of, double asymmetry, double noise, double wlo, double whi,
                                       number_words number) {
  // The conversion to std::string is needed: two character pointers cannot be joined with +.
  return std::string(of) + " is not symmetric about τ = β/2 over the realisations: their mean asymmetry " +
         number(asymmetry) + " is above " + number(exptransform::large_asymmetry) + " and more than " +
         number(exptransform::noise_margin) + " times the one the counting noise gives by itself (about " +
         number(noise) + "): detailed balance S(−ω) = e^(−βω)·S(ω) does not hold in the kept rows over the window " +
         number(wlo) + " ≤ ω ≤ " + number(whi);
}

// Leaves out the window and the two limits that the program's form quotes, and gives only the mean
// asymmetry beside the noise's.
std::string module_ensemble_asymmetry(const std::string& of, double asymmetry, double noise, number_words number) {
  return of + " is not symmetric about tau = beta/2 over the realisations: their mean asymmetry " + number(asymmetry) +
         " lies beyond the one the counting noise gives, " + number(noise) +
         ": detailed balance does not hold in the kept rows";
}

std::string program_too_few_rows(const std::string& rows, const std::string& file) {
  return "tolvane reads " + rows + " of " + file + ": a panel needs two rows, so every F(τ) is 0";
}

std::string program_no_rows_kept(const std::string& file) {
  return file + " has no rows: nothing is kept, the statistics are NaN and every F(τ) is 0";
}

// rows arrives as words with its unit, such as "3 rows", so singular and plural are settled by the
// caller; group is a bare number.
std::string program_fewer_than_a_group(const std::string& file, const std::string& rows, std::int32_t group) {
  return file + " has " + rows + ", fewer than the " + std::to_string(group) +
         " of one group (--thin): nothing is kept and every F(τ) is 0";
}

std::string program_one_row_kept(const std::string& file, std::int32_t group) {
  return "marlith keeps 1 row of " + file + " (the last of its one group of " + std::to_string(group) +
         " rows, --thin): a panel needs two rows, so every F(τ) is 0";
}

// Needs i of at least 1: the row before is named as i - 1, which for an unsigned 0 would wrap
// round to a huge index. With i = 3 the text compares omega[3] with omega[2].
std::string module_descent(std::size_t i, double wi, double before, number_words number) {
  return "omega[" + std::to_string(i) + "] = " + number(wi) + " is lower than omega[" + std::to_string(i - 1) +
         "] = " + number(before) +
         " before it; the transform expects omega to ascend (a descending table gives -F): sort the table by omega";
}

namespace {

// Starts with a comma because it is spliced into the middle of both window warnings below. Showing
// the table's range beside the window lets a reader spot a mismatch of units.
std::string omega_range(double lowest, double highest, number_words number) {
  return ", where omega runs from " + number(lowest) + " to " + number(highest);
}

}  // namespace

std::string module_no_panel_in_window(double wlo, double whi, double lowest, double highest, number_words number) {
  return "no panel lies in the window " + number(wlo) + " <= omega <= " + number(whi) +
         omega_range(lowest, highest, number) +
         ", so every F(tau) is 0: give the window in the unit of the table's omega";
}

// left_out is printed as it comes and reads as a fraction of the integral of |s|, so pass 0.6 and
// not 60 for sixty percent.
std::string module_window_leaves_out(double wlo, double whi, double left_out, double lowest, double highest,
                                     number_words number) {
  return "the window " + number(wlo) + " <= omega <= " + number(whi) + " leaves out " + number(left_out) +
         " of the table's integral of |s| d omega" + omega_range(lowest, highest, number) +
         ": F(tau) is the transform of a part of the spectrum";
}

}  // namespace quorvel_suite::words
