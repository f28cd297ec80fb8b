// quorvel's command line end to end: each option changes what it should, the
// defaults given explicitly reproduce the committed output, "-" reads a pipe,
// --help and --version touch no file, bad values are usage errors that touch
// no file; and each warning, triggered by a small table, absent on the
// example and under --quiet.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/options.h"
#include "e2e.h"
#include "programs/quorvel/quorvel_settings.h"
#include "support/oscillator_table.h"
#include "support/printed.h"
#include "support/quorvel_run.h"

namespace cli = quorvel_suite::cli;
namespace quorvel = quorvel_suite::quorvel;

namespace {

namespace fs = std::filesystem;
using quorvel_run::run;

// The committed output for the example under default options, 6000 rows. It is read while the test
// program starts, before any test runs, and is the reference for each case whose options should
// change nothing.
const std::string expected = e2e::example_text("expected/quorvel.out");
// The example's standard error: the self-check's warning of its 59 poles.
const std::string expected_err = e2e::example_text("expected/quorvel.err");

// A standard error that is nothing but the self-check's warning, or nothing.
bool at_most_self_check(const std::string& err) {
  // Passes on no record, or on exactly one that both starts as a warning and contains the
  // self-check's phrase. A second line of whatever kind fails it, so an unexpected warning beside
  // the self-check's is caught.
  const auto lines = e2e::records(err);
  return lines.empty() || (lines.size() == 1 && lines[0].rfind("quorvel: warning: ", 0) == 0 &&
                           lines[0].find(" poles printed differ from the exact transform") != std::string::npos);
}

// The example's data rows under a header of `header` records.
std::string example_with_header(int header) {
  // The header lines are made of words and commas, unlike the example's own "#" lines, which are
  // dropped together with empty ones. With header = 0 the result is the bare data rows, which
  // example_fields uses as its source.
  std::string text;
  for (int i = 0; i < header; ++i) text += "label,w,chi1,abs,chi2\n";
  for (const std::string& line : e2e::records(e2e::example_text("test.dat")))
    if (!line.empty() && line[0] != '#') text += line + "\n";
  return text;
}

// The example's data rows with their fields rearranged by `pick` (from the
// fields of a row, the fields to write), under a header of `header` records.
std::string example_fields(int header,
                           const std::function<std::vector<std::string>(const std::vector<std::string>&)>& pick) {
  // Rebuilds each row from the strings `pick` returns, joined by one blank. The number texts are
  // carried over unchanged, so the program reads the same values from their new columns and its
  // output can be compared with the committed one.
  std::string text;
  for (int i = 0; i < header; ++i) text += "# header\n";
  for (const std::string& line : e2e::records(example_with_header(0))) {
    std::string row;
    for (const std::string& f : pick(probe::fields_of(line))) row += (row.empty() ? "" : " ") + f;
    text += row + "\n";
  }
  return text;
}

// Every second record of a text, from the first.
std::string odd_records(const std::string& text) {
  std::string out;
  const auto lines = e2e::records(text);
  // Takes indices 0, 2, 4, ..., so 6000 records become 3000, beginning with the first pole.
  for (std::size_t i = 0; i < lines.size(); i += 2) out += lines[i] + "\n";
  return out;
}

// Table-driven: each case writes its own test.dat, runs the program there with 3 threads, checks
// status, standard error and fort.21 in one common way, and leaves the judgement of standard
// output to its `expect`.
TEST(QuorvelOptions, EachOptionChangesWhatItShould) {
  struct option_case {
    const char* name;
    std::vector<std::string> args;
    std::string table;  // test.dat in the working directory
    std::string other;  // sub/table.dat, when not empty
    std::function<void(const std::string& out)> expect;
  };
  const std::string example = e2e::example_text("test.dat");
  // A case's name is also the name of its directory, so names must differ and hold no "/". In the
  // last case test.dat is deliberately no table, so that reading it instead of sub/table.dat would
  // show.
  const std::vector<option_case> cases = {
      {"the defaults given explicitly",
       {"--header-records=13", "--pole-range=-8,8", "--poles=6000", "--accuracy=0.001", "test.dat"},
       example,
       "",
       [](const std::string& out) { probe::expect_same_text(out, expected); }},
      {"the defaults given as separate values",
       {"--poles", "6000", "--pole-range", "-8,8", "--", "test.dat"},
       example,
       "",
       [](const std::string& out) { probe::expect_same_text(out, expected); }},
      // 16/3000 is twice 16/6000 exactly, so pole k of 3000 is pole 2k - 1 of 6000.
      {"--poles=3000 gives every second pole",
       {"--poles=3000"},
       example,
       "",
       [](const std::string& out) { probe::expect_same_text(out, odd_records(expected)); }},
      {"--pole-range and --poles set the grid",
       {"--pole-range=-1,1", "--poles=4"},
       example,
       "",
       [](const std::string& out) {
         // The grid includes its lower end and leaves out the upper: the step is (1 - (-1))/4 =
         // 0.5, giving -1, -0.5, 0 and 0.5 but not 1.
         const auto rows = e2e::records(out);
         ASSERT_EQ(rows.size(), 4u);
         EXPECT_EQ(probe::field(rows[0], 2, 15), " -1.0000000E+00");
         EXPECT_EQ(probe::field(rows[1], 2, 15), " -5.0000000E-01");
         EXPECT_EQ(probe::field(rows[2], 2, 15), "  0.0000000E+00");
         EXPECT_EQ(probe::field(rows[3], 2, 15), "  5.0000000E-01");
         // The pole 0 is row 3001 of the default grid.
         EXPECT_EQ(rows[2], e2e::records(expected)[3000]);
       }},
      {"--accuracy changes the values, not the grid",
       {"--accuracy=1e-7"},
       example,
       "",
       [](const std::string& out) {
         // The first 30 characters of a row are the label and the pole, 15 each; they must stay
         // equal while the value after them may differ. At least one row has to change, or the
         // option would have had no effect.
         const auto rows = e2e::records(out), defaults = e2e::records(expected);
         // Guards the indexing below. Inside this lambda a failed ASSERT leaves only the lambda,
         // so the remaining cases still run.
         ASSERT_EQ(rows.size(), 6000u);
         int changed = 0;
         for (std::size_t i = 0; i < rows.size(); ++i) {
           ASSERT_EQ(rows[i].substr(0, 30), defaults[i].substr(0, 30));
           changed += rows[i] != defaults[i];
         }
         EXPECT_GT(changed, 0);
       }},
      {"--header-records=1 on a table with one header line",
       {"--header-records=1"},
       example_with_header(1),
       "",
       [](const std::string& out) { probe::expect_same_text(out, expected); }},
      {"--header-records=0 on a table without a header",
       {"--header-records=0"},
       example_with_header(0),
       "",
       [](const std::string& out) { probe::expect_same_text(out, expected); }},
      // The label is column 1 whatever --columns says: here the frequency of
      // the last row, W = 10.
      {"--columns=1,2 on a table of ω and χ'' alone",
       {"--header-records=0", "--columns=1,2"},
       example_fields(0,
                      [](const std::vector<std::string>& f) {
                        // Keeps only ω and χ'', now columns 1 and 2, so the label the program
                        // prints becomes a frequency.
                        return std::vector<std::string>{f[1], f[4]};
                      }),
       "",
       [](const std::string& out) {
         // The first field is compared with 10 and the rest of the row, from character 15 on, with
         // the committed output: the new label must not disturb the pole or the value.
         const auto rows = e2e::records(out), defaults = e2e::records(expected);
         ASSERT_EQ(rows.size(), 6000u);
         for (std::size_t i = 0; i < rows.size(); ++i) {
           ASSERT_EQ(probe::field(rows[i], 1, 15), quorvel_run::es15(10.0)) << rows[i];
           ASSERT_EQ(rows[i].substr(15), defaults[i].substr(15)) << "row " << i + 1;
         }
       }},
      {"--columns=7,3 on seven columns",
       {"--columns=7,3"},
       example_fields(13,
                      [](const std::vector<std::string>& f) {
                        // χ'' moves to column 3 and ω to column 7, the label stays first. The nan
                        // and inf put into columns 5 and 6 must pass unnoticed because neither
                        // column is used; the output is then the committed one in full.
                        return std::vector<std::string>{f[0], "9", f[4], "-1", "nan", "inf", f[1]};
                      }),
       "",
       [](const std::string& out) { probe::expect_same_text(out, expected); }},
      {"FILE in another directory, not test.dat here",
       {"sub/table.dat"},
       "not a table\n",
       example,
       [](const std::string& out) { probe::expect_same_text(out, expected); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A directory for each case keeps one table from being read by another, and keeps a fort.21
    // from one run out of the next run's result.
    const fs::path dir = e2e::scratch_dir() / c.name;
    fs::create_directories(dir / "sub");
    e2e::write_file(dir / "test.dat", c.table);
    if (!c.other.empty()) e2e::write_file(dir / "sub" / "table.dat", c.other);
    const auto r = run(dir, c.args, 3);
    EXPECT_EQ(r.r.status, 0);
    // The example's own warning where its output is the committed one.
    if (r.r.out == expected)
      EXPECT_EQ(r.r.err, expected_err);
    else
      EXPECT_TRUE(at_most_self_check(r.r.err)) << r.r.err;
    // Holds for each case here because the example has no step that would drive the quadrature to
    // its halving limit; the tables that do are in the warning tests.
    EXPECT_FALSE(r.side) << "fort.21 was written";
    c.expect(r.r.out);
  }
}

// The directory never receives a test.dat, so the data can only have come from the pipe, and a
// file found there at the end must have been written by the program. One and eight threads must
// give the same text.
TEST(QuorvelOptions, DashReadsStandardInputFromAPipe) {
  const fs::path dir = e2e::scratch_dir();
  e2e::child_options options;
  options.input = e2e::example_text("test.dat");
  for (const int threads : {1, 8}) {
    const auto r = run(dir, {"-"}, threads, options);
    EXPECT_EQ(r.r.status, 0);
    EXPECT_EQ(r.r.err, expected_err);
    probe::expect_same_text(r.r.out, expected);
  }
  // Messages name it "standard input".
  options.input = "# one header record\n1 0 0 0 0\n";
  // The piped text is one header record and a single data row, one short of the two the transform
  // needs. It is a failure of the data, hence status 1 and not the 2 of a usage error.
  const auto r = run(dir, {"--header-records=1", "-"}, 1, options);
  EXPECT_EQ(r.r.status, 1);
  EXPECT_EQ(r.r.err,
            "quorvel: standard input holds 1 data row after its 1 header records; the transform needs at least 2\n");
  EXPECT_TRUE(probe::files_in(dir).empty()) << "a file was written";
}

// The runs take place in a directory without test.dat, so --help and --version must succeed before
// the program looks for its default input.
TEST(QuorvelOptions, HelpAndVersionTouchNoFile) {
  const fs::path dir = e2e::scratch_dir();
  const auto help = run(dir, {"--help"});
  EXPECT_EQ(help.r.status, 0);
  EXPECT_EQ(help.r.err, "");
  // rfind with position 0 can match only at the start, so this tests that the help begins with the
  // usage line.
  EXPECT_EQ(help.r.out.rfind("Usage: quorvel [OPTION]... [FILE]\n", 0), 0u) << help.r.out;
  // The names come from the program's own option list and, below, from the common one, so an
  // option added to either list must also turn up in the help text.
  for (const auto& option : quorvel::quorvel_command_line().text().options)
    EXPECT_NE(help.r.out.find("--" + option.name), std::string::npos) << option.name;
  for (const auto& option : cli::common_options())
    EXPECT_NE(help.r.out.find("--" + option.name), std::string::npos) << option.name;
  EXPECT_NE(help.r.out.find("Infinity"), std::string::npos) << "--exact's value on a jump";
  // Help wins over what follows it, even a table that would fail.
  const auto later = run(dir, {"--help", "--poles=0", "missing.dat"});
  EXPECT_EQ(later.r.status, 0);
  EXPECT_EQ(later.r.out, help.r.out);
  const auto version = run(dir, {"--version"});
  EXPECT_EQ(version.r.status, 0);
  EXPECT_EQ(version.r.out.rfind("quorvel (", 0), 0u) << version.r.out;
  EXPECT_TRUE(probe::files_in(dir).empty()) << "a file was written";
}

// Each case runs twice on the same table: once with good arguments to prove that a run leaves
// fort.21 behind, then with the bad ones, after which the directory must hold test.dat alone.
TEST(QuorvelOptions, BadArgumentsAreUsageErrorsThatTouchNoFile) {
  // A table whose run would write fort.21 (a step at w = 1): a run that went
  // ahead would leave it.
  std::string step = "# step\n";
  // Builds 82 rows: 81 from w = 0 to 4 in steps of 0.05, plus an extra one at i = 20. At w = 1 the
  // table then has χ'' = 0.1 followed by 0.1*1 + 0.5 = 0.6, a jump of 0.5 at one frequency.
  for (int i = 0; i <= 80; ++i) {
    const double w = i * 0.05;
    if (i == 20) step += "0 1 0 0 0.1\n";
    step += "0 " + std::to_string(w) + " 0 0 " + std::to_string(i < 20 ? 0.1 * w : 0.1 * w + 0.5) + "\n";
  }
  struct bad_case {
    std::vector<std::string> args;
    std::string option;  // named in the message
  };
  // `option` is what the message has to contain. Where two options exclude each other it fixes
  // which one is blamed, such as --exact for --exact with --check; with two files it is the
  // second. The cases also cover malformed numbers, values out of range, an empty or reversed pole
  // range, equal columns and a missing value.
  const std::vector<bad_case> cases = {
      {{"--poles=0"}, "--poles"},
      {{"--poles=12x"}, "--poles"},
      {{"--poles=3000000000"}, "--poles"},
      {{"--poles"}, "--poles"},
      {{"--pole-range=1,1"}, "--pole-range"},
      {{"--pole-range=2,1"}, "--pole-range"},
      {{"--pole-range=-inf,1"}, "--pole-range"},
      {{"--pole-range=1"}, "--pole-range"},
      {{"--accuracy=0"}, "--accuracy"},
      {{"--accuracy=-1e-3"}, "--accuracy"},
      {{"--accuracy=nan"}, "--accuracy"},
      {{"--header-records=-1"}, "--header-records"},
      {{"--header-records=1.5"}, "--header-records"},
      {{"--check-factor=0"}, "--check-factor"},
      {{"--check-report="}, "--check-report"},
      {{"--accuracy=1.49e-8"}, "--accuracy"},
      {{"--pole-range=-1e308,1e308"}, "--pole-range"},
      {{"--pole-range=1,1.000000000001"}, "--pole-range"},
      {{"--poles-at-rows", "--poles=4"}, "--poles-at-rows"},
      {{"--poles-file=test.dat", "--pole-range=-1,1"}, "--poles-file"},
      {{"--columns=5,5"}, "--columns"},
      {{"--columns=2,65"}, "--columns"},
      {{"--exact", "--check"}, "--exact"},
      {{"--exact", "--check-report=r.txt"}, "--exact"},
      // The report may not take the place of a file the run reads or writes.
      {{"--check", "--check-report=test.dat"}, "--check-report"},
      {{"--check", "--check-report=./test.dat", "test.dat"}, "--check-report"},
      {{"--check", "--check-report=fort.21"}, "--check-report"},
      {{"--check", "--check-report=poles.txt", "--poles-file=./poles.txt"}, "--check-report"},
      {{"--quiet=yes"}, "--quiet"},
      {{"--bogus"}, "--bogus"},
      {{"-x"}, "-x"},
      {{"a.dat", "b.dat"}, "b.dat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    // The index of the case names its directory, found from the address of c; this works only
    // while c is a reference into the vector, not a copy.
    const fs::path dir = e2e::scratch_dir() / std::to_string(&c - cases.data());
    fs::create_directories(dir);
    // `step` already starts with one "#" record, so the file has two header records, which the
    // control run below has to state.
    e2e::write_file(dir / "test.dat", "# header\n" + step);
    const auto r = run(dir, {"--header-records=2"});
    // Without this the test could pass for the wrong reason: if the table no longer wrote fort.21,
    // its absence after the bad run would prove nothing.
    ASSERT_TRUE(r.side) << "the table is meant to write fort.21";
    // The control run's file has to go before the bad run, or the listing at the end would find
    // it.
    fs::remove(dir / "fort.21");
    // No --header-records=2 is given here. The default of 13 would also skip the 11 rows from w =
    // 0 to 0.5, but the step at w = 1 would still be in what remains.
    const auto bad = run(dir, c.args);
    EXPECT_EQ(bad.r.status, 2);
    EXPECT_EQ(bad.r.out, "");
    const auto lines = e2e::records(bad.r.err);
    // Exactly one line: a usage error is told once, with no warning beside it. The check also
    // guards lines[0] below.
    ASSERT_EQ(lines.size(), 1u) << bad.r.err;
    EXPECT_EQ(lines[0].rfind("quorvel: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.option), std::string::npos) << lines[0];
    // Compares names and contents, so it catches a new file as well as a test.dat overwritten by a
    // report, which the --check-report cases try in two spellings.
    EXPECT_EQ(probe::files_in(dir), (std::map<std::string, std::string>{{"test.dat", "# header\n" + step}}));
  }
}

// The warnings: one line each, naming the file, the record and what to do;
// --quiet leaves only the lines that are not warnings.
TEST(QuorvelWarnings, EachMistakeInATableIsToldOnce) {
  // Each table is run with and without --quiet, and standard error is compared in full, so a
  // warning that is missing, repeated, reordered or unexpected fails the case. Status 0 or 1
  // depends on whether the run could finish, not on the warnings.
  const fs::path fixtures = fs::path(FIXTURES_DIR) / "quorvel";
  struct warning_case {
    const char* table;  // under tests/fixtures/quorvel
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // Starts at the colon because the case puts the file name and record number in front of it.
  const std::string above_zero =
      ": the table starts at ω = 0.5, above 0; quorvel extends the line through rows 1 and 2 down to ω = 0: add a "
      "row at ω = 0 (where χ'' of a response function is 0) if that is not what you mean\n";
  // With --poles=4 the default range gives the poles -8, -4, 0 and 4, so three of four lie beyond
  // W = 1.75 or 2.25. In the step.dat case the worst pole differs by 1.4132874 - 1.3899174 =
  // 0.02337, against an allowance of 0.001*(2.0965188 + 1.3899174), about 0.0035.
  const std::vector<warning_case> cases = {
      {"warnings/one_header_line.dat",
       {"--poles=4"},
       0,
       "quorvel: warning: one_header_line.dat, record 2 is header record 2 of 13 but holds only numbers, probably "
       "the first data row: if the header has 1 record, give --header-records=1\n"
       "quorvel: warning: one_header_line.dat, record 14: the table starts at ω = 3, above 0; quorvel extends the "
       "line through rows 1 and 2 down to ω = 0: add a row at ω = 0 (where χ'' of a response function is 0) if "
       "that is not what you mean\n"},
      {"warnings/one_header_line.dat", {"--poles=4", "--header-records=1"}, 0, ""},
      {"warnings/short_row.dat",
       {"--poles=4"},
       1,
       "quorvel: warning: short_row.dat, record 16 holds 4 numbers; quorvel reads 5 (column 2 frequency, column 5 "
       "χ'') per row, so χ'' came from record 17 and every later row is shifted: give every row at least five "
       "numbers\n"
       "quorvel: end of file on unit 42 (short_row.dat) after its last record, 21, while reading item 1 of 5; the "
       "likely cause is record 16, which holds 4 numbers, so that every later row is shifted: give every row at "
       "least five numbers\n"},
      // --columns sets how many numbers a row needs and what the warning names.
      {"warnings/short_row.dat",
       {"--poles=4", "--columns=2,4"},
       0,
       "quorvel: warning: 3 of 4 poles lie beyond the range [−W, W] = [-1.75, 1.75] of short_row.dat, where χ' "
       "holds only the tail of the table's integral: if the poles are in another unit than the frequencies, give "
       "the poles in theirs\n"},
      {"warnings/short_row.dat",
       {"--poles=4", "--columns=5,1"},
       1,
       "quorvel: warning: short_row.dat, record 16 holds 4 numbers; quorvel reads 5 (column 5 frequency, column 1 "
       "χ'') per row, so ω came from record 17 and every later row is shifted: give every row at least five "
       "numbers\n"
       "quorvel: warning: short_row.dat, record 18: ω = 0.5 is lower than ω = 4 of record 16 before it; quorvel "
       "expects ω to ascend (a table out of order is interpolated between the wrong rows; a descending one gives "
       "−0 on every row): sort the table by ω\n"
       "quorvel: end of file on unit 42 (short_row.dat) after its last record, 21, while reading item 1 of 5; the "
       "likely cause is record 16, which holds 4 numbers, so that every later row is shifted: give every row at "
       "least five numbers\n"},
      {"warnings/decreasing.dat",
       {"--poles=4"},
       0,
       "quorvel: warning: decreasing.dat, record 18: ω = 0.6 is lower than ω = 0.75 of record 17 before it; "
       "quorvel expects ω to ascend (a table out of order is interpolated between the wrong rows; a descending one "
       "gives −0 on every row): sort the table by ω\n"
       "quorvel: warning: 3 of 4 poles lie beyond the range [−W, W] = [-1.75, 1.75] of decreasing.dat, where χ' "
       "holds only the tail of the table's integral: if the poles are in another unit than the frequencies, give "
       "the poles in theirs\n"},
      // Descending: it starts at its top, and only the decrease is told.
      {"warnings/descending.dat",
       {"--poles=4"},
       0,
       "quorvel: warning: descending.dat, record 15: ω = 1.5 is lower than ω = 1.75 of record 14 before it; "
       "quorvel expects ω to ascend (a table out of order is interpolated between the wrong rows; a descending one "
       "gives −0 on every row): sort the table by ω\n"},
      {"warnings/above_zero.dat",
       {"--poles=4"},
       0,
       "quorvel: warning: above_zero.dat, record 14" + above_zero +
           "quorvel: warning: 3 of 4 poles lie beyond the range [−W, W] = [-2.25, 2.25] of above_zero.dat, where "
           "χ' holds only the tail of the table's integral: if the poles are in another unit than the frequencies, "
           "give the poles in theirs\n"},
      {"step.dat",
       {},
       0,
       "quorvel: warning: fort.21 holds 2 accuracy records, for 2 poles from w = -1 to w = 1: the quadrature "
       "reached its halving limit there (a step, a spike or a NaN in the table), and those values carry an "
       "unresolved piece\n"
       "quorvel: warning: 1500 of 6000 poles printed differ from the exact transform of the interpolated table by "
       "more than 0.001*(S+|exact|), S = 2.0965188E+00 the largest |exact|; the worst at w = -1.2000000E+00: "
       "1.4132874E+00 against the exact "
       "1.3899174E+00. --exact prints the exact values, --check lists those poles\n"},
      {"records_then_stop.dat",
       {},
       0,
       "quorvel: warning: records_then_stop.dat, record 14: the table starts at ω = 1e-05, above 0; quorvel "
       "extends the line through rows 1 and 2 down to ω = 0: add a row at ω = 0 (where χ'' of a response function "
       "is 0) if that is not what you mean\n"
       "quorvel: warning: fort.21 holds 1 accuracy record, for 1 pole, w = -6: the quadrature reached its halving "
       "limit there (a step, a spike or a NaN in the table), and those values carry an unresolved piece\n"
       "quorvel: warning: records_then_stop.dat, records 14 and 15: rows 1 and 2 share the frequency ω = 1e-05, so "
       "the line through them, which quorvel extends down to ω = 0, is undefined, and the pole "
       "w = -4.714666666666666 needs it there: give rows 1 and 2 different frequencies\n"
       "STOP failure in polint\n"},
  };
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const warning_case& c = cases[n];
    for (const bool quiet : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.table << " " << testing::PrintToString(c.args) << (quiet ? " --quiet" : ""));
      // The case number and the mode both go into the path: several cases share a table, so the
      // table's name would not keep the runs apart.
      const fs::path dir = e2e::scratch_dir() / std::to_string(n) / (quiet ? "quiet" : "warned");
      fs::create_directories(dir);
      // The table is copied under its bare file name and passed that way, because the expected
      // messages name it without a directory.
      const std::string name = fs::path(c.table).filename().string();
      fs::copy_file(fixtures / c.table, dir / name);
      std::vector<std::string> args = c.args;
      if (quiet) args.push_back("--quiet");
      args.push_back(name);
      const auto r = quorvel_run::run_everywhere(dir, args);
      EXPECT_EQ(r.r.status, c.status);
      std::string err = c.err;
      if (quiet) {
        // The text expected under --quiet is derived from the full one by dropping the lines that
        // begin as warnings. For short_row.dat with default columns that leaves the "end of file"
        // line, and for records_then_stop.dat the STOP line: errors must survive --quiet.
        err.clear();
        for (const std::string& line : e2e::records(c.err))
          if (line.rfind("quorvel: warning: ", 0) != 0) err += line + "\n";
      }
      EXPECT_EQ(r.r.err, err);
    }
  }
}

// A NaN or an infinity in a column the run uses, also from a number too
// large for double precision, is named once with its first record and the
// count of such rows, in every mode, with what it does there; a value outside
// the columns used is not. The example's oscillator on w = 0, 0.05, ..., 5
// under one header record (record i + 2 holds w = 0.05 i), with `bad`
// written over some fields: {record, column, text}.
TEST(QuorvelWarnings, NonFiniteValuesAreNamedWithTheirFirstRecord) {
  // One field to overwrite, with record and column both counted from 1 as the program's messages
  // count them, the header record included. The text is written as it stands, so it can be a
  // number no double holds, such as 1e400.
  struct field_change {
    int record;
    int column;
    const char* text;
  };
  // Makes 101 data rows, records 2 to 102, so record 42 is i = 40 with w = 2, and record 102 is
  // the last row, whose label is the one printed. Several changes may fall on the same record.
  const auto table = [](const std::vector<field_change>& bad) {
    std::string text = "# header\n";
    for (int i = 0; i <= 100; ++i) {
      const double w = i * 0.05;
      std::vector<std::string> f = {std::to_string(i + 1), probe::shortest_text(w), "0", "0",
                                    probe::shortest_text(oscillator::chi2(w))};
      for (const auto& b : bad)
        if (b.record == i + 2) f[static_cast<std::size_t>(b.column - 1)] = b.text;
      text += f[0] + " " + f[1] + " " + f[2] + " " + f[3] + " " + f[4] + "\n";
    }
    return text;
  };
  const std::string prefix = "quorvel: warning: test.dat, record ";
  // Used in two ways: as the middle of each expected warning, after "row holds" or "rows hold",
  // and further down as the mark by which a second copy of the warning is recognised.
  const std::string rows_hold =
      " a NaN or an infinity (or a number too large for double precision) in the label, ω or χ'': ";
  // The three endings differ by mode because the harm does: the default quadrature spoils only the
  // poles that meet such a row, while the exact transform is NaN at each pole.
  const std::string in_default =
      "the poles whose quadrature meets such a row print NaN or ±Infinity, or a value it has spoilt, and no exact "
      "value can check them; mend or remove ";
  const std::string in_exact = "every pole's exact value is NaN, so --exact prints NaN on every row; mend or remove ";
  const std::string in_check =
      "every pole's exact value is NaN, so --check lists every pole whose quadrature's value is not NaN; mend or "
      "remove ";
  // The first three cases list record 60 before 42 and 70, yet 42 must be named: the order in the
  // file counts, not the kind of fault. Three rows are counted though each is bad in a different
  // column. An empty `warning` means that standard error has to be empty.
  const struct {
    const char* name;
    std::vector<field_change> bad;
    std::vector<std::string> args;
    std::string warning;  // the first line of standard error
  } cases[] = {
      {"NaN ω, overflowing χ'' and an infinite label",
       {{60, 5, "1e400"}, {42, 2, "nan"}, {70, 1, "-inf"}},
       {},
       prefix + "42: ω (column 2) is NaN; 3 rows hold" + rows_hold + in_default + "those rows"},
      {"the same, --exact",
       {{60, 5, "1e400"}, {42, 2, "nan"}, {70, 1, "-inf"}},
       {"--exact"},
       prefix + "42: ω (column 2) is NaN; 3 rows hold" + rows_hold + in_exact + "those rows"},
      {"the same, --check",
       {{60, 5, "1e400"}, {42, 2, "nan"}, {70, 1, "-inf"}},
       {"--check"},
       prefix + "42: ω (column 2) is NaN; 3 rows hold" + rows_hold + in_check + "those rows"},
      {"a χ'' too large for double precision",
       {{60, 5, "-1e400"}},
       {"--exact"},
       prefix + "60: χ'' (column 5) is −Infinity; 1 row holds" + rows_hold + in_exact + "that row"},
      {"a NaN and an infinity in one row: ω named first",
       {{30, 5, "inf"}, {30, 2, "nan"}},
       {"--exact"},
       prefix + "30: ω (column 2) is NaN; 1 row holds" + rows_hold + in_exact + "that row"},
      {"an infinite label before the last row changes no row",
       {{50, 1, "inf"}},
       {"--exact"},
       prefix + "50: the label (column 1) is +Infinity; 1 row holds" + rows_hold +
           "only the last row's label is printed (field 1), so no row changes; mend or remove that row"},
      {"a NaN label on the last row is printed",
       {{102, 1, "nan"}},
       {"--exact"},
       prefix + "102: the label (column 1) is NaN; 1 row holds" + rows_hold +
           "field 1 of every row prints the last row's label; mend or remove that row"},
      {"values outside the columns used", {{40, 3, "nan"}, {41, 4, "-inf"}}, {"--exact"}, ""},
      {"--columns elsewhere",
       {{40, 3, "nan"}},
       {"--exact", "--columns=2,3"},
       prefix + "40: χ'' (column 3) is NaN; 1 row holds" + rows_hold + in_exact + "that row"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = e2e::scratch_dir() / c.name;
    fs::create_directories(dir);
    e2e::write_file(dir / "test.dat", table(c.bad));
    // Five poles over [-4, 4) are -4, -2.4, -0.8, 0.8 and 2.4, all within W = 5, so no warning
    // about poles beyond the table mixes with the one under test.
    std::vector<std::string> args = {"--header-records=1", "--poles=5", "--pole-range=-4,4"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = quorvel_run::run_everywhere(dir, args);
    const auto lines = e2e::records(r.r.err);
    const std::vector<std::string> rows = e2e::records(r.r.out);
    // --check's report may list poles; every other mode and case ends normally.
    EXPECT_EQ(r.r.status, 0);
    // Even with spoilt data one row is printed for each pole. The count is asserted because a
    // shorter output would let the loop over the rows below pass without checking them.
    ASSERT_EQ(rows.size(), 5u) << r.r.out;
    if (c.warning.empty()) {
      EXPECT_EQ(r.r.err, "");
    } else {
      ASSERT_FALSE(lines.empty());
      // The warning has to be the first line; others may follow it, such as those about fort.21 or
      // the report of --check.
      EXPECT_EQ(lines[0], c.warning);
      // Once, and no self-check where the data are not finite.
      for (std::size_t k = 1; k < lines.size(); ++k) {
        EXPECT_EQ(lines[k].find(rows_hold), std::string::npos) << lines[k];
        EXPECT_EQ(lines[k].find("differ from the exact transform"), std::string::npos) << lines[k];
      }
    }
    // With --exact, every value is NaN when ω or χ'' is not finite.
    const bool data = c.warning.find("ω (") != std::string::npos || c.warning.find("χ'' (") != std::string::npos;
    // `data` is read off the expected warning: "ω (" or "χ'' (" occurs only where that column is
    // named as the first fault, as the shared text says "ω or χ'':" without a bracket. A bad label
    // alone leaves it false, and then the values in field 3 must not be NaN.
    if (std::find(c.args.begin(), c.args.end(), "--exact") != c.args.end()) {
      for (const auto& row : rows) EXPECT_EQ(std::isnan(probe::field_value(row, 3, 15)), data) << row;
    }
    // --quiet says nothing of it, and changes no row.
    args.push_back("--quiet");
    // Runs the same table again with --quiet. Only the word "warning" is excluded from standard
    // error, so lines of another kind may remain, while the rows must be identical to the last
    // character.
    const auto quiet = run(dir, args);
    EXPECT_EQ(quiet.r.out, r.r.out);
    EXPECT_EQ(quiet.r.err.find("warning"), std::string::npos) << quiet.r.err;
  }
}

// The counterpart of the tests above: a sound table must give no warning but the self-check's.
// Each case also compares standard output, so neither --quiet nor a report file may alter the
// rows.
TEST(QuorvelWarnings, OnlyTheSelfCheckOnTheExample) {
  // Also with the default values spelled out; under --check, whose report is
  // in a file here, and under --quiet, none at all.
  const fs::path dir = e2e::scratch_dir();
  e2e::copy_example("test.dat", dir);
  // --check-report is given without --check and still empties standard error. The cases share one
  // directory, so report.txt stays there for the last run; this does no harm, as the files are not
  // listed here.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{}, expected_err},
      {{"test.dat", "--header-records=13", "--columns=2,5"}, expected_err},
      {{"--check-report=report.txt"}, ""},
      {{"--quiet"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto r = run(dir, c.args, 2);
    EXPECT_EQ(r.r.status, 0);
    EXPECT_EQ(r.r.err, c.err);
    probe::expect_same_text(r.r.out, expected);
    EXPECT_FALSE(r.side) << "fort.21 was written";
  }
}

}  // namespace
