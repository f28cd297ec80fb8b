/*
 * Turns findings of the dispersion kernels into sentences, one wording for the program and one for
 * the Python module. The form passed in picks the vocabulary through its program flag and writes
 * most numbers through its number pointer, which must be set before a text with such a number is
 * asked for. The routines keep no state and decide nothing about the numbers: the caller has
 * already classified the finding. Some texts are fragments meant to be set inside another
 * sentence, so they carry no capital or full stop.
 */
#include "words/quorvel_words.h"

#include <quorvel-suite/core/es_field.h>
#include <quorvel-suite/core/shortest_real.h>
#include <quorvel-suite/dispersion/check.h>

namespace core = quorvel_suite::core;
namespace dispersion = quorvel_suite::dispersion;

namespace quorvel_suite::words {

namespace {

// Only 1 takes the singular, so 0 reads as a plural. The two strings may be bare endings ("" and
// "s") or whole phrases with their leading blank.
std::string plural(std::int64_t n, const char* one, const char* many) { return n == 1 ? one : many; }

// The range [-W, W] as the speaker writes it.
std::string range_text(const form& f, double top) {
  // The program's label has the typographic minus, the module's the ASCII one; the signs of the
  // bounds themselves are left to the form's writer.
  return std::string(f.program ? "[−W, W]" : "[-W, W]") + " = [" + f.number(-top) + ", " + f.number(top) + "]";
}

}  // namespace

// Has the signature of form::number, so it can serve as a form's writer.
std::string shortest(double x) {
  std::string text;
  core::append_shortest(text, x);
  return text;
}

// Records and poles are counted apart, as one pole may leave several records: {5, 3, -6, 2} gives
// 5 records for 3 poles from -6 to 2. With a single pole only the lowest is read.
std::string accuracy_records(const form& f, const dispersion::accuracy_tally& t) {
  const std::string records = std::to_string(t.records) + " accuracy record" + plural(t.records, "", "s");
  const std::string where = t.poles == 1 ? "1 pole, w = " + f.number(t.lowest)
                                         : std::to_string(t.poles) + " poles from w = " + f.number(t.lowest) +
                                               " to w = " + f.number(t.highest);
  return (f.program ? "fort.21 holds " + records : records + " (accuracy_poles; quorvel writes them to fort.21)") +
         ", for " + where +
         ": the quadrature reached its halving limit there (a step, a spike or a NaN in the table), and those "
         "values carry an unresolved piece";
}

// The kernel's own text comes first and takes no form, so its numbers do not pass through
// f.number; the form chooses only the closing advice.
std::string poles_off(const form& f, std::int64_t off, std::int64_t poles, double scale, double w, double q, double x) {
  return dispersion::off_poles_text(off, poles, scale, w, q, x) +
         (f.program ? ". --exact prints the exact values, --check lists those poles"
                    : ". method='exact' gives the exact values; the result's check lists those poles");
}

// `memory` opens the sentence and must come without end punctuation. The module's wording ignores
// `from`.
std::string poles_unchecked(const form& f, const std::string& memory, std::int64_t from) {
  if (f.program)
    return memory + " for the exact values of the poles, so the poles from row " + std::to_string(from) +
           " on are not checked against them";
  return memory + ", so the values are not checked against them";
}

// Also set in parentheses by first_decrease, so it must stay a clause without a full stop.
std::string decrease_effect(const form& f) {
  return f.program
             ? "a table out of order is interpolated between the wrong rows; a descending one gives −0 on every row"
             : "a table out of order is interpolated between the wrong rows; a descending one gives -0 at every "
               "pole";
}

// `row` must be at least 1: row - 1 is unsigned and would wrap at 0. The name omega is written out
// here whatever the form.
std::string first_decrease(const form& f, std::size_t row, double w, double before) {
  return "omega[" + std::to_string(row) + "] = " + f.number(w) + " is lower than omega[" + std::to_string(row - 1) +
         "] = " + f.number(before) + " before it; quorvel expects omega to ascend (" + decrease_effect(f) +
         "): sort the table by omega";
}

// Without polint the failure's message passes through unchanged and w is not used; with it the
// message is dropped for this explanation.
std::string stop_reason(const form& f, bool polint, double w, const std::string& failure) {
  if (!polint) return failure;
  return "two rows at one frequency bracket a node of the pole w = " + f.number(w) +
         " (failure in polint): values holds the poles before it";
}

std::string stopped_at(const form&, std::size_t pole, const std::string& reason) {
  return "the quadrature stopped at pole " + std::to_string(pole) + ": " + reason;
}

// The check wording is the same for both forms, since --check belongs to the program. Quadrature
// leaves the switch for the return below it.
std::string non_finite_effect(const form& f, mode m) {
  switch (m) {
    case mode::exact:
      return f.program ? "every pole's exact value is NaN, so --exact prints NaN on every row"
                       : "every pole's exact value is NaN";
    case mode::check:
      return "every pole's exact value is NaN, so --check lists every pole whose quadrature's value is not NaN";
    case mode::quadrature: break;
  }
  return f.program
             ? "the poles whose quadrature meets such a row print NaN or ±Infinity, or a value it has spoilt, and "
               "no exact value can check them"
             : "the poles whose quadrature meets such a row have NaN or infinite values, or values it has "
               "spoilt, and no exact value can check them";
}

// `where` is joined on with nothing between, so it must bring its own separator, as in "t.dat,
// record 14: ", or be empty.
std::string starts_above_zero(const form& f, const std::string& where, double w0) {
  const std::string omega = f.omega();
  return where + "the table starts at " + omega + " = " + f.number(w0) +
         ", above 0; quorvel extends the line through " + (f.program ? "rows 1 and 2" : "its first two rows") +
         " down to " + omega + " = 0: add a row at " + omega + " = 0 (where " + f.chi() +
         " of a response function is 0) if that is not what you mean";
}

// A covered range gives an empty string, so there is nothing to report.
std::string pole_coverage(const form& f, const dispersion::pole_coverage& c, std::int64_t count, double lowest,
                          double highest, double top, const std::string& table) {
  switch (c.kind) {
    case dispersion::pole_coverage::covered: break;
    case dispersion::pole_coverage::narrow_grid:
      // The tenth is stated here, not computed, and must agree with how the kind was chosen. Poles
      // from -8 to 8 against W = 100 span 16 of 200, or 0.08.
      return "the poles from w = " + f.number(lowest) + " to " + f.number(highest) +
             " cover less than a tenth of the range " + range_text(f, top) + " of " + table +
             ": if its frequencies are in another unit than the poles, give " +
             (f.program ? "--pole-range" : "the poles") + " in theirs";
    case dispersion::pole_coverage::mostly_beyond:
      // The verb follows the total, not the number beyond: 4000 of 6000 poles lie, 1 of 1 pole
      // lies.
      return std::to_string(c.beyond) + " of " + std::to_string(count) + plural(count, " pole lies", " poles lie") +
             " beyond the range " + range_text(f, top) + " of " + table + ", where " + (f.program ? "χ'" : "chi'") +
             " holds only the tail of the table's integral: if the poles are in another unit than the frequencies, "
             "give the poles in theirs";
  }
  return {};
}

std::string poles_on_jumps(const form& f, std::int64_t n, bool check) {
  const std::string head = std::to_string(n) + plural(n, " pole falls", " poles fall") +
                           " exactly on a jump of the interpolated table (two rows at one frequency, or " + f.omega() +
                           " = 0 where " + f.chi() + "(0) is not 0), where the principal value diverges";
  // The module returns before `check` is looked at, so that flag changes only the program's words.
  if (!f.program) return head + " (on_jump): the value is an infinity with the sign of the jump";
  return head + ": " + plural(n, "its ", "their ") +
         (check ? "exact value is infinite, and --check does not compare it with the quadrature"
                : "value is printed as Infinity with the sign of the jump");
}

std::string exact_overflow(const form&, std::size_t count, double w) {
  std::string at;
  // The number is written in a fixed-width field as the rows have it, not by the form's writer;
  // the leading blanks are cut off below so that it sits in the sentence.
  core::append_es(at, w, 15, 7, 0);
  return "the exact transform of the interpolated table overflows double precision at " + std::to_string(count) +
         (count == 1 ? " of the poles (w = " : " of the poles (the first at w = ") +
         at.substr(at.find_first_not_of(' ')) +
         (count == 1 ? "): its value is infinite, with its sign" : "): their values are infinite, with their sign");
}

std::string check_report_text(const dispersion::check_report& r) {
  std::string text;
  // The heading appears only with listed poles, while the summary closes the text in either case.
  // Lines and summary get their newline here and should not bring one.
  if (!r.lines.empty()) {
    text += dispersion::check_heading;
    text += '\n';
    for (const std::string& line : r.lines) text += line + '\n';
  }
  return text + r.summary + '\n';
}

// The module's text leaves out `anchor` and `w`, so its `times` should be the total over all
// anchors; the program's speaks of the one anchor named.
std::string anchor_halving(const form& f, std::size_t anchor, double w, std::size_t times) {
  const std::string at = f.program ? "the quadrature at anchor " + std::to_string(anchor) + " (w = " + f.number(w) + ")"
                                   : std::string("the quadrature at the anchors");
  return at + " reached its halving limit " + std::to_string(times) + (times == 1 ? " time" : " times") +
         " (a step, a spike or a NaN in the table): every value fitted to the anchors carries its unresolved piece; " +
         (f.program ? "--exact" : "method='exact'") + " avoids it";
}

}  // namespace quorvel_suite::words
