/*
 * Defines quorvel's command line: the options, the tests on their values and combinations, and the
 * text of its help. Each row of option_table pairs an option's description with a function that
 * stores its value in quorvel_settings. A reader tests one value by itself, while
 * check_combination judges the settings as a whole, since its tests need several options together.
 * Tests that need the table's contents, such as an anchor's distance from the last frequency, are
 * left to the code that runs after the table is read. quorvel_command_line joins these parts into
 * one object that main_of hands to the runner.
 */
#include "programs/quorvel/quorvel_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <quorvel-suite/dispersion/kramers_kronig.h>

#include "recordio/header_records.h"

namespace quorvel_suite::quorvel {

namespace {

using row = cli::option_row<quorvel_settings>;
using cli::problem;

// --columns=W,X: two different columns from 1 to most_columns.
problem read_columns(std::string_view v, quorvel_settings& s) {
  // The second search starts after the first comma, so exactly one comma is accepted: "2,5" passes
  // with the comma at index 1, while "2,5,7" is refused for the comma at index 3.
  const std::size_t comma = v.find(',');
  if (comma == std::string_view::npos || v.find(',', comma + 1) != std::string_view::npos)
    return recordio::quoted(v) + " is not a pair W,X (two column numbers and a comma)";
  const std::string what = "a column number from 1 to " + std::to_string(most_columns);
  // Both numbers are read into locals and stored together at the end, so a refused pair leaves the
  // columns in the settings as they were.
  std::int32_t w = 0;
  std::int32_t x = 0;
  if (auto e = cli::read_integer(v.substr(0, comma), 1, most_columns, what, w))
    return "in " + recordio::quoted(v) + ", " + *e;
  if (auto e = cli::read_integer(v.substr(comma + 1), 1, most_columns, what, x))
    return "in " + recordio::quoted(v) + ", " + *e;
  // The test compares the numbers and not their text, so it also catches one column written in two
  // ways.
  if (w == x) return recordio::quoted(v) + " names one column for both ω and χ''";
  s.omega_column = w;
  s.chi_column = x;
  return std::nullopt;
}

// --accuracy=EPS: a positive number, not below lowest_accuracy.
problem read_accuracy(std::string_view v, quorvel_settings& s) {
  double eps = 0.0;
  // Zero and negative numbers are refused by the range given here, so the test below only has to
  // deal with small positive ones.
  if (auto e = cli::read_real(v, cli::real_range::positive, eps)) return e;
  // The limit is about 1.49e-8 and is itself accepted, as the comparison is strict: 1.5e-8 passes
  // and 1e-8 is refused. Without this test a smaller value would keep the quadrature halving its
  // pieces without ever accepting one.
  if (eps < dispersion::lowest_accuracy)
    return recordio::quoted(v) + " is below 2^-26 = " + cli::real_text(dispersion::lowest_accuracy) +
           ", the smallest accuracy the quadrature can reach: the weights of its 8-point rule sum to 1 - 2^-26 "
           "of the 16-point rule's, so no piece would ever pass its acceptance test and the run would not end";
  s.accuracy = eps;
  return std::nullopt;
}

// --anchor=W0:X0: two finite numbers, the pole and chi' there.
problem read_anchor(std::string_view v, quorvel_settings& s) {
  // As with the columns, exactly one separator is allowed. In "0:2.25" the colon is at index 1,
  // which gives w = 0 and x = 2.25; a colon at either end leaves an empty piece for read_real to
  // judge.
  const std::size_t colon = v.find(':');
  if (colon == std::string_view::npos || v.find(':', colon + 1) != std::string_view::npos)
    return recordio::quoted(v) + " is not a pair W0:X0 (a pole, a colon and the value of χ' there)";
  dispersion::anchor a;
  if (auto e = cli::read_real(v.substr(0, colon), cli::real_range::finite, a.w))
    return "in " + recordio::quoted(v) + ", " + *e;
  if (auto e = cli::read_real(v.substr(colon + 1), cli::real_range::finite, a.x))
    return "in " + recordio::quoted(v) + ", " + *e;
  // Appended and not assigned, because the option may be repeated; the anchors keep the order of
  // the command line. The list as a whole is tested in check_combination, once every anchor is
  // known.
  s.beyond.anchors.push_back(a);
  return std::nullopt;
}

// --tail=P|fit|none.
problem read_tail(std::string_view v, quorvel_settings& s) {
  // The two words are tried before the number, since read_real would refuse them. Each accepted
  // form sets the kind, so when the option is given twice the later one decides.
  if (v == "none") {
    s.beyond.tail = dispersion::tail_kind::none;
    return std::nullopt;
  }
  if (v == "fit") {
    s.beyond.tail = dispersion::tail_kind::fit;
    return std::nullopt;
  }
  // The exponent goes straight into the settings, but the kind becomes `power` only after the
  // upper bound is tested too. The added hint tells a user who mistyped a word that words are
  // possible here.
  if (auto e = cli::read_real(v, cli::real_range::positive, s.beyond.p)) return *e + " (or fit, or none)";
  // The comparison is strict, so the steepest exponent itself is accepted.
  if (s.beyond.p > dispersion::steepest_tail)
    return recordio::quoted(v) + " is above " + cli::real_text(dispersion::steepest_tail) +
           ", the steepest tail: χ'' falling that fast is gone within a few percent of W";
  s.beyond.tail = dispersion::tail_kind::power;
  return std::nullopt;
}

std::vector<row> option_table() {
  // A settings object with nothing set supplies the defaults shown in the rows below, so that the
  // help follows the values the program really starts with. A default changed in quorvel_settings
  // needs no change in these rows.
  const quorvel_settings d{};
  return {
      cli::header_records_row<quorvel_settings>(),
      {{"pole-range", "LO,HI",
        "The poles run from LO, the first pole, towards HI, which is never itself a pole: pole i is "
        "LO + (i − 1)·(HI − LO)/N for i = 1..N. LO and HI are finite, LO < HI, HI − LO does not overflow, "
        "and the N poles are distinct numbers.",
        cli::real_text(d.lowest_pole) + "," + cli::real_text(d.highest_pole)},
       [](quorvel_settings& s, std::string_view v) {
         // Records that the user chose a grid, whatever its numbers: even a range equal to the
         // default counts. check_combination uses it to refuse a second source of poles, and
         // tell_pole_coverage to tell the default grid from a chosen one.
         s.pole_grid_given = true;
         return cli::read_range(v, false, s.lowest_pole, s.highest_pole);
       }},
      {{"poles", "N", "The number N of poles, one output row each.", std::to_string(d.poles)},
       [](quorvel_settings& s, std::string_view v) {
         // The count alone also makes the grid a chosen one, even while the range keeps its
         // defaults. The lower bound of 1 keeps make_poles from dividing the width by zero.
         s.pole_grid_given = true;
         return cli::read_count(v, 1, s.poles);
       }},
      cli::flag<quorvel_settings>(
          "poles-at-rows",
          "Instead of the pole grid, one pole at each distinct frequency of the table, in ascending order, so "
          "that χ' comes out on χ''’s own grid. Every pole then lies on a row; the last one lies on W, the end "
          "of the range, and gets the end-point line and the value −0.",
          [](quorvel_settings& s) { s.poles_at_rows = true; }),
      {{"poles-file", "FILE",
        "Instead of the pole grid, the poles in FILE: the first number of each non-blank record is a pole "
        "(--skip-comments skips its comment lines too), in the file's order, duplicates allowed (- reads standard "
        "input when the table does not). A NaN, "
        "an infinite or a malformed value, or a file without poles, ends the run with exit status 1.",
        ""},
       [](quorvel_settings& s, std::string_view v) { return cli::read_path(v, s.poles_file); }},
      {{"columns", "W,X",
        "The columns of the frequency ω and of χ'' (from 1, two different columns up to " +
            std::to_string(most_columns) +
            "); every row then needs at least max(W, X) numbers. Field 1 of the output is still column 1 "
            "of the last row, whatever these columns are.",
        std::to_string(d.omega_column) + "," + std::to_string(d.chi_column)},
       [](quorvel_settings& s, std::string_view v) { return read_columns(v, s); }},
      {{"accuracy", "EPS",
        "The relative accuracy asked of the adaptive quadrature, a number of at least 2^−26 = " +
            cli::real_text(dispersion::lowest_accuracy) +
            " (below it the 8- and 16-point sums can never agree closely enough, and no pole would end). A "
            "smaller value costs more integrand evaluations per pole, and accuracies near the limit cost "
            "much more: 1e-7 about 17 times the default, 1.5e-8 about 100 times.",
        cli::real_text(d.accuracy)},
       [](quorvel_settings& s, std::string_view v) { return read_accuracy(v, s); }},
      cli::flag<quorvel_settings>(
          "exact",
          "Print the exact principal value of the table as quorvel interpolates it (linear between rows, "
          "extended as an odd function) instead of the quadrature's value: the same rows, format and poles. "
          "The table's frequencies must not decrease. A pole exactly on a jump of the interpolated table (two "
          "rows at one frequency, or ω = 0 when χ''(0) is not 0) gets the value +Infinity or −Infinity, the sign "
          "of the jump, and one warning gives the count of such poles.",
          [](quorvel_settings& s) { s.exact = true; }),
      cli::flag<quorvel_settings>(
          "check",
          "Make the default run, unchanged on standard output and in fort.21, and report on standard error every "
          "pole where the quadrature's value q differs from the exact value x by more than "
          "FACTOR·(S + |x|), S the largest |x| of the run's poles (the scale of the transform, so that the verdict "
          "is the same in any unit of χ''), worst first, with the pole, both values and the difference, then one "
          "summary line. "
          "The table's frequencies must not decrease.",
          [](quorvel_settings& s) { s.check = true; }),
      {{"check-factor", "FACTOR", "The factor of --check's test, a positive number; implies --check.",
        cli::real_text(d.check_factor)},
       [](quorvel_settings& s, std::string_view v) {
         // Set here so that the factor works without --check beside it. It also makes
         // check_combination refuse the factor together with --exact, although the user never
         // wrote --check.
         s.check = true;
         return cli::read_real(v, cli::real_range::positive, s.check_factor);
       }},
      {{"check-report", "FILE",
        "Write --check's report to FILE instead of standard error; implies --check. FILE may not be the "
        "table, the poles file or fort.21.",
        ""},
       [](quorvel_settings& s, std::string_view v) {
         // A report file asks for the check as well; report_problem later compares the path with
         // the files the run reads or writes.
         s.check = true;
         return cli::read_path(v, s.check_report);
       }},
      cli::flag<quorvel_settings>(
          "check-status", "End with exit status 1 when --check's report lists any pole (for scripts); implies --check.",
          [](quorvel_settings& s) {
            // The status needs a report to judge, so the check is switched on with it. run_check
            // returns 1 only when this flag is set and the report lists at least one pole; without
            // the flag, listed poles leave the status at 0.
            s.check = true;
            s.check_status = true;
          }),
      {{"anchor", "W0:X0",
        "An anchor: χ'(W0) = X0 is known (a measured refractive index, a static value at 0), in the unit of χ''. "
        "Repeatable, at most 8, distinct in |W0| (χ' is even: ±W0 are one point), |W0| below W, the last "
        "frequency. The values become the multiply subtractive transform: the transform of the table plus the "
        "polynomial in w² of degree n − 1 that makes it equal X0 at the n anchors (a pole on ±W0 prints X0). It "
        "assumes that what the table "
        "leaves out beyond W is smooth and even in w for |w| < W, as it is when W lies well beyond the features "
        "of χ''; it helps most between and near the anchors, and makes things worse far from them (beyond the "
        "last anchor, and most of all for |w| > W) and with values that are not the table's own χ'. Works in "
        "every mode; --check compares like with like (both sides fitted to the anchors). One line on standard "
        "error says what was added at the first and last pole.",
        ""},
       [](quorvel_settings& s, std::string_view v) { return read_anchor(v, s); }},
      {{"tail", "P|fit|none",
        "Add the transform of a power-law tail χ''(W)·(W/ω)^P for ω > W, at every pole (for |w| > W its own "
        "principal value): 0 < P ≤ 100, or fit, which fits P in log–log to the last 5% of the rows, at least 10 "
        "(one line on standard error gives the P found, to be given again with --tail=P). P = 3 is the wing "
        "of a damped oscillator and of a Drude metal's ε''; P = 1 that of a Debye relaxation. It assumes that χ'' "
        "goes on beyond W as that power law, from its value at W; a wrong P, or a table that ends before "
        "its last feature, makes things worse. At w = ±W the end-point line and the default mode's value 0 "
        "stay; --exact prints there the finite value that the table and its tail have together at W (they "
        "join continuously, so the divergence of each cancels). Works with --anchor (the anchors are then "
        "fitted to table plus tail).",
        "none"},
       [](quorvel_settings& s, std::string_view v) { return read_tail(v, s); }},
  };
}

// What makes the grid of --pole-range and --poles no list of distinct
// finite poles, or nothing.
problem grid_problem(const quorvel_settings& s) {
  // Made before the test because two of the messages below quote the range.
  const std::string range = cli::real_text(s.lowest_pole) + "," + cli::real_text(s.highest_pole);
  // The test gets the count as well as the ends, since a range can be fine for a few poles and too
  // narrow for many.
  const dispersion::pole_grid_fault fault = dispersion::check_pole_grid(s.poles, s.lowest_pole, s.highest_pole);
  switch (fault.kind) {
    case dispersion::pole_grid_fault::none: return std::nullopt;
    // Finite ends are not enough: from -1e308 to 1e308 the width would be 2e308, above the largest
    // double of about 1.8e308, and the step made from it would be infinite.
    case dispersion::pole_grid_fault::width_overflows:
      return "the ends of " + range +
             " lie too far apart: HI - LO overflows double precision; give a range whose width is finite";
    // Rounding can merge neighbours. With LO = 1, HI = 1 + 2^-52 and two poles the step is 2^-53,
    // and 1 + 2^-53 rounds back to 1, so poles 1 and 2 are both 1.
    case dispersion::pole_grid_fault::poles_coincide:
      // fault.pole is the first of two neighbours and counts from 1 as the rows do, hence the + 1
      // for the second.
      return std::to_string(s.poles) + " poles on " + range + " are not distinct numbers: poles " +
             std::to_string(fault.pole) + " and " + std::to_string(fault.pole + 1) + " are both " +
             cli::real_text(fault.value) + "; give fewer poles or a wider range";
  }
  return std::nullopt;
}

// Whether two paths name one file: the same file now (a link, another
// spelling), or the same place once made.
bool same_file(const std::string& a, const std::string& b) {
  // The overloads that take an error code are used so that a path that cannot be examined gives an
  // answer and not an exception.
  std::error_code e;
  // This finds links and other spellings, but it needs files that exist. For a report not yet made
  // it fails, and its error is passed over on purpose, since the comparison of places below covers
  // that case.
  if (std::filesystem::equivalent(a, b, e)) return true;
  // Absolute first: a relative path of which nothing exists stays relative.
  const std::filesystem::path pa = std::filesystem::weakly_canonical(std::filesystem::absolute(a, e), e);
  if (e) return false;
  const std::filesystem::path pb = std::filesystem::weakly_canonical(std::filesystem::absolute(b, e), e);
  // A path that cannot be resolved counts as a different file, so the option is not refused here;
  // open_report then meets the problem when it creates the file.
  return !e && pa == pb;
}

// What the check report would take the place of: the table, the poles file
// or fort.21 (the report is written after the table is read, and fort.21 is
// put in place after the report).
problem report_problem(const quorvel_settings& s) {
  // An empty path means that the report goes to standard error, where it can replace nothing.
  if (s.check_report.empty()) return std::nullopt;
  const std::string named = recordio::quoted(s.check_report);
  // A table from standard input has no path to compare, so the flag is tested before common.input
  // is used.
  if (!s.common.standard_input && same_file(s.check_report, s.common.input))
    return named + " is the table the run reads; name another file for the report";
  // The name "-" stands for standard input here and not for a file, so it is left out of the
  // comparison.
  if (!s.poles_file.empty() && s.poles_file != "-" && same_file(s.check_report, s.poles_file))
    return named + " is the poles file the run reads; name another file for the report";
  // The name belongs to unit 21, which quorvel.cpp uses for the accuracy records; another unit
  // there would need another name here. It is relative, so it is looked for in the working
  // directory.
  if (same_file(s.check_report, "fort.21"))
    return named + " is fort.21, where the run writes its accuracy records; name another file for the report";
  return std::nullopt;
}

// --check prints the quadrature's values and compares them with the exact
// ones, --exact prints the exact ones: the two exclude each other.
std::optional<cli::usage_error> check_combination(const quorvel_settings& s) {
  // The check options switch s.check on themselves, so this one test also covers --check-factor,
  // --check-report and --check-status. The tests run in order and the first conflict found is the
  // only one reported.
  if (s.exact && s.check) return cli::option_conflict("--exact", "cannot be combined with --check or its options");
  // The poles come from one place: the grid, the table's rows or a file.
  if (s.poles_at_rows && !s.poles_file.empty())
    return cli::option_conflict("--poles-at-rows", "cannot be combined with --poles-file");
  // Depends on whether a grid option was given and not on its numbers, because the settings hold a
  // default grid in any case. Without the flag, --poles-at-rows could not be told from a real
  // conflict.
  if (s.poles_at_rows && s.pole_grid_given)
    return cli::option_conflict("--poles-at-rows", "cannot be combined with --poles or --pole-range");
  if (!s.poles_file.empty() && s.pole_grid_given)
    return cli::option_conflict("--poles-file", "cannot be combined with --poles or --pole-range");
  // One stream cannot serve both: whichever was read first would use up the records meant for the
  // other.
  if (s.poles_file == "-" && s.common.standard_input)
    return cli::option_conflict("--poles-file", "cannot read standard input when the table does");
  // The grid is tested only when it will be used, so that a list of poles is not refused for a
  // grid that plays no part. The message is filed under --pole-range even when the count given
  // with --poles is what makes the poles coincide.
  if (!s.poles_at_rows && s.poles_file.empty())
    if (auto e = grid_problem(s)) return cli::option_conflict("--pole-range", *e);
  // Two paths must be resolved for this test, so it looks at the file system, but it opens
  // nothing.
  if (auto e = report_problem(s)) return cli::option_conflict("--check-report", *e);
  // Here an empty string means that the anchors are accepted, unlike the tests above, which return
  // nothing in that case. Whether an anchor lies inside the table's range can only be judged in
  // prepare_beyond, after the table is read.
  if (std::string e = dispersion::anchors_problem(s.beyond.anchors); !e.empty())
    return cli::option_conflict("--anchor", e);
  return std::nullopt;
}

// Unlike the rows of option_table, this text has its numbers written out: the 6000 poles, the 13
// header records, columns 2 and 5 and the factor 0.001. When a default or a limit changes, the
// text here has to be changed by hand.
cli::program_text make_text() {
  cli::program_text t;
  t.name = "quorvel";
  t.summary = "the Kramers-Kronig transform of a tabulated imaginary part";  // ASCII: whatis reads it
  t.synopsis = "[OPTION]... [FILE]";
  t.first_steps = {
      {"quorvel > chi1.txt",
       "χ' of test.dat in the working directory (13 header records, ω in column 2, χ'' in column 5) on 6000 "
       "poles from −8 to 8."},
      {"quorvel --header-records=1 --columns=1,2 chi2.csv > chi1.txt",
       "A CSV of ω and χ'' under one header line; --pole-range=LO,HI in the unit of ω."},
      {"quorvel --exact --header-records=1 --columns=1,2 chi2.csv > chi1.txt",
       "The exact transform of the interpolated table, for the numbers you keep."},
  };
  // The odd extension means χ''(−ω) = −χ''(ω), so a table that starts with χ''(0) = 0.5 jumps from
  // −0.5 to 0.5 at ω = 0. That is why the pole 0 can count as lying on a jump.
  t.description = {
      {"",
       "quorvel computes the Kramers–Kronig partner χ' of the imaginary part χ''(ω) of a response "
       "function, tabulated for ω ≥ 0. It extends χ'' to negative frequencies as an odd function, "
       "interpolates it linearly between rows, and for each pole w prints "
       "χ'(w) = −(1/π) P∫ χ''(x)/(w − x) dx over [−W, W], W the last frequency of the table."},
      {"",
       "The principal value is taken by adaptive 8- and 16-point Gauss–Legendre quadrature, with the "
       "interval around the pole folded onto itself so that the singular parts cancel. Its tolerance is "
       "partly absolute (ACCURACY in the unit of χ'') and it accepts wide pieces by chance, so its errors "
       "depend on the table's unit and range: on the example 57 of the 6000 poles are off (worst 3.5% of "
       "the peak of χ'), on the same table scaled by 1e−4 4058 (worst 10%), on a wide range (W = 1000, "
       "20001 rows) 458 (worst 94%), and at W = 4000 every pole misses the resonance. Every default run "
       "therefore also computes the exact values of its poles and warns when some printed values are off by "
       "more than 0.001·(S + |x|), S the largest |x|: --check lists them; --exact (the transform of the "
       "interpolated table, for any number you keep) or an ACCURACY in the unit of χ'' avoids them."},
  };
  // Entries with an empty label are paragraphs; the others describe the item they name. The five
  // numbers asked of a row are the larger of the default columns 2 and 5, so --columns=1,2 lowers
  // the need to two.
  t.input = {
      {"",
       "FILE, or test.dat in the working directory when no FILE is given; - reads standard input. The "
       "first N non-blank records (--header-records, default 13) are a header whose text is not "
       "interpreted; blank records anywhere are skipped and not counted. Every further non-blank record is "
       "one data row of at least five numbers, separated by blanks, tabs or a comma:"},
      {"column 1", "a label: every output row shows the label of the last data row"},
      {"column 2", "the frequency ω, from 0 upwards, increasing"},
      {"columns 3, 4", "read and ignored, as is everything after column 5"},
      {"column 5", "χ''(ω)"},
      {"",
       "--columns=W,X takes ω from column W and χ'' from column X instead; a row then needs max(W, X) "
       "numbers, and the label is still column 1 (with --columns=1,2, the frequency of the last row)."},
      {"",
       "The frequencies and the poles share one unit, whatever it is; χ' comes out in the unit of χ''. The "
       "table needs at least two data rows."},
  };
  // The widths must agree with row_format in quorvel.cpp: three fields of 15 make 45 characters. A
  // pole at −8 is written as -8.0000000E+00, which takes 14 of them, so a blank still parts it
  // from the field before.
  t.output = {
      {"",
       "One row per pole on standard output, in the format (3Es15.7): three fields of 15 characters, each "
       "a number with one digit before the point and seven after it, 45 characters in all:"},
      {"field 1", "the label (column 1 of the last data row)"},
      {"field 2", "the pole w"},
      {"field 3", "χ'(w)"},
      {"",
       "A pole on an end of the range (w = −W or W) is preceded by a line that begins with *****ZOLK R104 "
       "RCAUCH ... SINGULARITY AT END POINT and gives the range and the pole, and its value is printed as −0. Poles "
       "with |w| > W lie outside the range and are integrated as an ordinary integral."},
      {"",
       "Side file fort.21 in the working directory: one record ZOLK R104 RCAUCH ... TOO HIGH ACCURACY "
       "REQUIRED, with the piece and the pole, each time the folded integral around a pole "
       "reaches its halving limit (a pole on a step of the table, for instance); that pole's value then "
       "carries the unresolved piece. The file is created or replaced only by a run that writes such a "
       "record."},
      {"",
       "--check's report: a heading, then one line per listed pole, worst first, with the pole, the "
       "quadrature's value, the exact value and their difference in fields like those of the rows, then one "
       "summary line (how many poles, the largest difference and where); the summary alone when no pole is "
       "listed."},
      {"",
       "Warnings on standard error, one line each, name the file and the record of what is almost surely a "
       "mistake, and say what to do: a header record of numbers only, a row short of its numbers (every later "
       "row is shifted), the first decreasing frequency, a table that starts above ω = 0, the rows with a NaN "
       "or an infinity (also a number too large for double precision) in the label, ω or χ'', poles that "
       "hardly meet the table's range (the default poles spanning less than a tenth of [−W, W], or more "
       "than half of the poles beyond W), the accuracy records written to fort.21, and why polint stops. "
       "--quiet silences them; the rows do not change."},
      {"",
       "The self-check of the default mode: where --exact would accept the table and it holds only finite "
       "numbers, the exact value of every pole printed is computed beside the quadrature's, and one warning "
       "gives how many poles differ from it by more than 0.001·(S + |exact|), S the largest |exact| of the "
       "poles printed, the worst of them with both "
       "values, and what to do. It comes after the warning of fort.21, and before the stop line of polint, "
       "counting the poles printed until then. --check prints its report instead, and --quiet skips the "
       "check."},
  };
  // The statuses come from several places: run_check returns the 1 of --check-status, and the
  // layer beyond the table ends the run with the 2 held by `refused` in quorvel_beyond.cpp. A new
  // way to fail has to be listed here under the status it really gives.
  t.exit_status = {
      {"0",
       "A normal run; also the stop \"STOP failure in polint\" on standard error (rows 1 and 2 of the "
       "table share a frequency and a lookup falls at or below it), after which the rows printed so far "
       "are kept."},
      {"1",
       "A failure, with a message on standard error: a missing or unreadable table, a short header, a "
       "malformed number, a row with fewer than five numbers (or those --columns asks for), fewer than two "
       "data rows, a poles file that is missing or empty or holds a malformed, NaN or infinite pole, output "
       "that cannot be written. With --check-status: --check's report lists a pole."},
      {"2",
       "A usage error: an unknown option, a missing value or one that makes no sense (an accuracy below "
       "2^−26, a pole range whose width overflows or whose poles would not be distinct, a check report in "
       "the place of the table, the poles file or fort.21); nothing is read "
       "or written. With --exact, --check, --anchor or --tail: a table whose frequencies decrease, whose last "
       "frequency is not above 0, or whose rows 1 and 2 share a frequency above 0; with --anchor or --tail "
       "also an anchor outside (−W, W) or on a jump of the table, a tail that cannot be fitted (fewer than 10 "
       "rows, rows not all of one sign, a p not above 0 or above 100); nothing is written."},
  };
  // These commands have to pass check_combination as they stand. The last two with --exact do,
  // because neither uses an option of --check and the one with --poles-at-rows gives no grid.
  t.examples = {
      {"quorvel --header-records=1 --pole-range=-30,30 data.csv > chi1.txt",
       "A table with one header line, in meV, on poles from −30 to 30."},
      {"generate-table | quorvel - > chi1.txt", "Reads the table from standard input."},
      {"quorvel --check-report=spikes.txt table.dat > chi1.txt",
       "The default run, and a list of the poles where the quadrature is off."},
      {"quorvel --header-records=0 --columns=1,2 xy.dat > chi1.txt",
       "A table of two columns, ω and χ'', without a header."},
      {"quorvel --skip-comments --header-records=0 --columns=1,2 chi2.csv > chi1.txt",
       "The same with the lines that start with # skipped wherever they stand."},
      {"quorvel --exact --poles-at-rows table.dat > chi1.txt", "The exact χ' at the table's own frequencies."},
      {"quorvel --exact --tail=3 --anchor=0:2.25 oscillator.dat > chi1.txt",
       "The exact χ' with the wing beyond the table's end and the static value χ'(0) = 2.25."},
  };
  // fort.21 is named here, in report_problem and through accuracy_unit in quorvel.cpp; the three
  // have to stay in step.
  t.files = {
      {"test.dat", "The table read when no FILE is given."},
      {"fort.21",
       "The accuracy records of the quadrature, in the working directory, written only when there are some. "
       "It replaces the fort.21 there whole when the run ends (two runs at once: the one that ends last); a run "
       "that writes none leaves an earlier one, with a warning."},
  };
  return t;
}

}  // namespace

// The line is built on the first call and kept, so the returned reference stays good while the
// program runs. option_table is called at that moment, whereas check_combination and make_text are
// handed over as functions: the first needs settings that have been filled in, and the second is
// left for the command line to call.
const cli::command_line<quorvel_settings>& quorvel_command_line() {
  static const cli::command_line<quorvel_settings> line("quorvel", option_table(), check_combination, make_text);
  return line;
}

}  // namespace quorvel_suite::quorvel
