// tolvane's command line end to end, with the built program in a scratch
// directory: the defaults, spelled out or not, reproduce the committed
// example output; each option changes the output as the kernel computed
// in-process says; usage errors are one line with exit status 2 and touch no
// file; "-" reads a pipe; a path elsewhere is read instead of the local table;
// --help and --version; the warnings and the failure of a short table in the
// words of the options.
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e.h"
#include "programs/tolvane/tolvane_settings.h"
#include "support/command_line_runs.h"

namespace exptransform = quorvel_suite::exptransform;
namespace cli = quorvel_suite::cli;
namespace tolvane = quorvel_suite::tolvane;

namespace {

namespace fs = std::filesystem;

// Prefix of every diagnostic the child prints; the usage and short-table tests build their
// expected standard error from it.
const std::string program = "tolvane";
// Both example texts are loaded once and shared by the tests, so neither may be modified. This one
// is the reference for a run with default settings, and the proof that an option had an effect is
// that its output differs from it.
const std::string expected_output = e2e::example_text("expected/tolvane.out");
const std::string example_table = e2e::example_text("test_skw.dat");
constexpr double inf = std::numeric_limits<double>::infinity();

// Every test starts the program through this helper, with `dir` as the directory the run works in.
// Leaving `input` out keeps the option unset, which is not the same as passing an empty string:
// only a given string is handed over as the child's standard input.
e2e::run_result run(const fs::path& dir, const std::vector<std::string>& args,
                    const std::optional<std::string>& input = std::nullopt) {
  e2e::child_options options;
  options.input = input;
  return e2e::run_program_with(TOLVANE_PATH, dir, args, options);
}

// A run that reproduces the example: a normal end with expected/tolvane.out
// on standard output.
void expect_the_example(const e2e::run_result& r) {
  probe::expect_normal_end(r);
  probe::expect_same_text(r.out, expected_output, "standard output against expected/tolvane.out");
}

// A scratch directory holding `table` as test_skw.dat.
fs::path dir_with(const std::string& table) {
  const auto dir = e2e::scratch_dir();
  e2e::write_file(dir / "test_skw.dat", table);
  return dir;
}

// The first `rows` rows of a table.
probe::two_columns first_rows(const probe::two_columns& all, std::size_t rows) {
  // Requires `rows` to be no larger than the table, because the iterators are advanced without a
  // check. The callers ask for at most 5000 rows of the 12090-row example and 12090 of the
  // 20001-row table. The cast keeps the iterator arithmetic signed.
  probe::two_columns c;
  c.w.assign(all.w.begin(), all.w.begin() + static_cast<std::ptrdiff_t>(rows));
  c.see.assign(all.see.begin(), all.see.begin() + static_cast<std::ptrdiff_t>(rows));
  return c;
}

// A user's longer table: a Gaussian on 20001 rows, -8..8 in steps of
// 0.0008, so that the first 12090 rows end at w = 1.6712.
std::string long_table() {
  std::string t;
  // Both ends are included: i = 0 gives -8 and i = 20000 gives 8, hence 20001 rows. Row 12090 has
  // i = 12089, and -8 + 0.0008 * 12089 = 1.6712.
  for (int i = 0; i <= 20000; ++i) {
    // Computed from the index instead of by adding the step repeatedly, so that rounding errors do
    // not pile up over 20000 steps.
    const double w = -8.0 + 0.0008 * i;
    t += probe::shortest_text(w) + " " + probe::shortest_text(std::exp(-0.5 * w * w)) + "\n";
  }
  return t;
}

TEST(TolvaneCommandLine, DefaultsSpelledOutOrNotReproduceTheExample) {
  // Each entry is a complete argument list, and the empty one is the plain call. The lists cover
  // the positional path with and without `--`, and both ways of giving a value, `--rows=N` and
  // `--rows N`.
  const std::vector<std::vector<std::string>> lines = {
      {},
      {"test_skw.dat"},
      {"--", "test_skw.dat"},
      {"--quiet"},
      // Every default as --help prints it.
      {"--rows=12090", "--window=-8,8", "--tau-step=0.009999999776482582", "--tau-offset=0.30000001192092896",
       "--tau-count=1000", "--fwhm=10"},
      {"--rows", "12090", "--window", "-8,8", "--tau-step", "0.009999999776482582", "--tau-offset",
       "0.30000001192092896", "--tau-count", "1000", "--fwhm", "10", "test_skw.dat"},
      // The later of --all-rows and --rows counts; the example has 12090 rows.
      {"--all-rows"},
      {"--all-rows", "--rows=12090"},
  };
  for (const auto& args : lines) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const auto dir = dir_with(example_table);
    const auto r = run(dir, args);
    expect_the_example(r);
    // The one file allowed is the input table that dir_with wrote; a second one would be a side
    // file of the run.
    EXPECT_EQ(probe::files_in(dir).size(), 1u) << "a file was written";
  }
}

TEST(TolvaneCommandLine, EachOptionChangesWhatTheKernelSays) {
  // Parsed from the same text the child reads, so the kernel and the program start from identical
  // decimal values.
  const auto example = probe::columns_of(example_table);
  // Value-initialised, so it carries the kernel's own default step, offset and count. Cases that
  // change one of them copy the others from here, which keeps them right if the defaults change.
  const exptransform::tau_grid default_grid{};
  const std::string long_text = long_table();
  const auto long_rows = probe::columns_of(long_text);
  // Has to stop the test instead of just recording a failure: the case list below takes the first
  // 12090 rows, and first_rows would run past the end of a shorter table.
  ASSERT_EQ(long_rows.w.size(), 20001u);
  // One command line together with the in-process computation it must equal. The cases are filled
  // by position, so a field moved or inserted here shifts the meaning of every initialiser below.
  struct option_case {
    std::vector<std::string> args;
    // A pointer avoids copying the large texts into each case, and its address later tells whether
    // a case uses the example table.
    const std::string* table;  // as test_skw.dat
    probe::two_columns rows;   // the rows the transform must take
    // Bounds of the window handed to the kernel; infinities stand for a window without limits.
    double wlo, whi;
    exptransform::tau_grid grid;
    double fwhm;
    // The complete expected standard error, compared exactly; empty means that the run must print
    // no warning.
    std::string err;
  };
  // Fields an option does not touch hold the defaults: window -8 to 8, default_grid and fwhm 10.
  // `--rows=5 --all-rows` must take all 20001 rows, since the later option counts. Leaving out
  // part of the spectrum does not always bring a warning: -4,4 is accepted silently, while
  // -8.5,0.25 is reported with the share it drops.
  const std::vector<option_case> cases = {
      {{"--rows=5000"},
       &example_table,
       first_rows(example, 5000),
       -8.0,
       8.0,
       default_grid,
       10.0,
       "tolvane: warning: test_skw.dat has 12090 rows; tolvane reads 5000 (use --all-rows or --rows=12090)\n"},
      {{"--rows=5000", "--quiet"}, &example_table, first_rows(example, 5000), -8.0, 8.0, default_grid, 10.0, ""},
      // The long table: 12090 rows by default, with the warning; all of them on request.
      {{},
       &long_text,
       first_rows(long_rows, 12090),
       -8.0,
       8.0,
       default_grid,
       10.0,
       "tolvane: warning: test_skw.dat has 20001 rows; tolvane reads 12090 (use --all-rows or --rows=20001)\n"},
      {{"--all-rows"}, &long_text, long_rows, -8.0, 8.0, default_grid, 10.0, ""},
      {{"--rows=20001"}, &long_text, long_rows, -8.0, 8.0, default_grid, 10.0, ""},
      {{"--rows=5", "--all-rows"}, &long_text, long_rows, -8.0, 8.0, default_grid, 10.0, ""},
      {{"--window=-4,4"}, &example_table, example, -4.0, 4.0, default_grid, 10.0, ""},
      {{"--window", "-inf,inf"}, &example_table, example, -inf, inf, default_grid, 10.0, ""},
      {{"--window=-8.5,0.25"},
       &example_table,
       example,
       -8.5,
       0.25,
       default_grid,
       10.0,
       "tolvane: warning: test_skw.dat: the window -8.5 ≤ ω ≤ 0.25 leaves out 96.2% of the table's ∫|S| dω, where ω "
       "runs from -9.06675 to 9.06675: F(τ) is the transform of a part of the spectrum; give --window=LO,HI to take "
       "more of it\n"},
      // User values are taken as given in binary64: 0.01 is not the default step.
      {{"--tau-step=0.01"}, &example_table, example, -8.0, 8.0, {0.01, default_grid.offset, 1000}, 10.0, ""},
      {{"--tau-offset=0.3"}, &example_table, example, -8.0, 8.0, {default_grid.step, 0.3, 1000}, 10.0, ""},
      {{"--tau-step=0.001", "--tau-offset=0", "--tau-count=500"},
       &example_table,
       example,
       -8.0,
       8.0,
       {0.001, 0.0, 500},
       10.0,
       ""},
      {{"--tau-count", "7"}, &example_table, example, -8.0, 8.0, {default_grid.step, default_grid.offset, 7}, 10.0, ""},
      {{"--tau-offset=-2", "--tau-count=1"},
       &example_table,
       example,
       -8.0,
       8.0,
       {default_grid.step, -2.0, 1},
       10.0,
       ""},
      {{"--fwhm=0"}, &example_table, example, -8.0, 8.0, default_grid, 0.0, ""},
      {{"--fwhm=2.5"}, &example_table, example, -8.0, 8.0, default_grid, 2.5, ""},
      {{"--rows=3000", "--window=-9,-1", "--tau-step=0.05", "--tau-offset=1", "--tau-count=40", "--fwhm=0.5", "--quiet",
        "test_skw.dat"},
       &example_table,
       first_rows(example, 3000),
       -9.0,
       -1.0,
       {0.05, 1.0, 40},
       0.5,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const auto dir = dir_with(*c.table);
    const auto r = run(dir, c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.err);
    // The rows were already cut to what the option should select, so a child that reads one row
    // too many or too few shows up as different text and not only as a missing warning.
    const std::string want = probe::transform_text(c.rows.w, c.rows.see, c.wlo, c.whi, c.grid, c.fwhm);
    probe::expect_same_text(r.out, want, "output differs from the kernel's rows");
    // One record per τ whatever the number of table rows: `--tau-count=7` must give 7 records.
    EXPECT_EQ(e2e::records(r.out).size(), static_cast<std::size_t>(c.grid.count));
    // Beyond |w| = 8 the example's S is too small to change a printed digit.
    const bool whole_window = c.args.size() == 2 && c.args[1] == "-inf,inf";
    // Only cases on the example table can be compared with its committed output, hence the pointer
    // test. In the line above, the size is checked before args[1] is read because the case list
    // contains an empty argument list.
    if (c.table == &example_table && !whole_window) {
      // Written as a plain condition, since EXPECT_NE would print both complete outputs on
      // failure.
      EXPECT_TRUE(r.out != expected_output) << "the option changed nothing";
    } else if (whole_window) {
      probe::expect_same_text(r.out, expected_output);
    }
  }
}

TEST(TolvaneCommandLine, UsageErrorsAreOneLineWithStatus2AndTouchNoFile) {
  // A copy of the shared cases, extended below with those that depend on tolvane's own options and
  // its single input file.
  auto cases = probe::shared_usage_cases();
  // 2147483648 is 2^31, one more than the largest 32-bit integer, so it tests the first value out
  // of range. In `--rows -5` the second word is taken as the value and not as another option. With
  // `--rows=0 --bogus` both words are wrong, and the message must be about the first.
  const std::vector<probe::usage_case> own = {
      {{"--seed=2"}, "'--seed': unknown option"},
      {{"--rows"}, "--rows: missing value (--rows=N)"},
      {{"--rows=0"}, "--rows: '0' is not a count of 1 or more"},
      {{"--rows", "-5"}, "--rows: '-5' is not a count of 1 or more"},
      {{"--rows=2147483648"}, "--rows: '2147483648' is larger than 2147483647, the largest 32-bit integer"},
      {{"--all-rows=1"}, "--all-rows: takes no value (given '1')"},
      {{"test_skw.dat", "-"}, "'-': a second input file; only one may be given (the first was 'test_skw.dat')"},
      {{"--rows=0", "--bogus"}, "--rows: '0' is not a count of 1 or more"},
  };
  cases.insert(cases.end(), own.begin(), own.end());
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // The message must be the same with no table present, which shows that the command line is
    // judged before the input is opened.
    for (const bool with_table : {true, false}) {
      const auto dir = with_table ? dir_with(example_table) : e2e::scratch_dir();
      // Listed before the run, so that the check can compare the directory with its earlier state
      // in both variants.
      const auto before = probe::files_in(dir);
      // Every case gets a readable two-row table on the pipe, whether or not its arguments name
      // `-`.
      probe::expect_usage_error(run(dir, c.args, "1 2\n3 4\n"), program, c.message, before, dir);
    }
  }
}

TEST(TolvaneCommandLine, StandardInputGivesTheBytesOfTheFile) {
  // Left without a test_skw.dat, so the example output can only come from the pipe.
  const auto dir = e2e::scratch_dir();
  const auto r = run(dir, {"-"}, example_table);
  expect_the_example(r);
  EXPECT_TRUE(probe::files_in(dir).empty()) << "a file was written";

  // Counted first and then read again: the pipe is kept for the second pass.
  const std::string long_text = long_table();
  // The same text goes in once as a file and once as a pipe, and the file run serves as the
  // reference. The 20001 rows exceed the default of 12090, so `--all-rows` has to find the count
  // by itself.
  const auto from_file = run(dir_with(long_text), {"--all-rows"});
  const auto from_pipe = run(e2e::scratch_dir(), {"--all-rows", "-"}, long_text);
  EXPECT_EQ(from_pipe.status, 0);
  EXPECT_EQ(from_pipe.err, "");
  probe::expect_same_text(from_pipe.out, from_file.out);

  // Warnings and failures name standard input.
  const auto warned = run(e2e::scratch_dir(), {"-", "--rows=12000"}, example_table);
  EXPECT_EQ(warned.err,
            "tolvane: warning: standard input has 12090 rows; tolvane reads 12000 (use --all-rows or --rows=12090)\n");
  // Two rows against three requested: the run ends with status 1 and must not leave partial
  // results on standard output.
  const auto failed = run(e2e::scratch_dir(), {"-", "--rows=3"}, "1 2\n3 4\n");
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err,
            "tolvane: standard input has 2 rows; tolvane reads 3: end of file on unit 18 after row 2 (record 2); use "
            "--rows=2 or --all-rows to read the rows it has\n");
  // A malformed value is read again from the kept copy of the pipe for the reader's message.
  const auto malformed = run(e2e::scratch_dir(), {"-", "--rows=3"}, "1 2\n3 4\n5 6e\n");
  // The third row is `5 6e`: its first item is fine and the exponent of the second has no digits,
  // so the message must point to record 3, item 2.
  EXPECT_EQ(malformed.status, 1);
  EXPECT_EQ(malformed.out, "");
  EXPECT_EQ(
      malformed.err,
      "tolvane: malformed value '6e' in standard input, unit 18, record 3, item 2 (a real number was expected)\n");
}

TEST(TolvaneCommandLine, APathElsewhereIsReadInsteadOfTheLocalTable) {
  // The relative path `../other/` is resolved from run_dir, so the two directories have to be
  // siblings.
  const auto [root, run_dir, other] = probe::elsewhere();
  // A local table of the same name that would fail if it were read.
  e2e::write_file(run_dir / "test_skw.dat", "1 2\n");
  e2e::write_file(other / "test_skw.dat", example_table);
  // Taken after both tables are written; any file that a run adds below root makes the comparison
  // in the loop fail.
  const auto before = probe::files_in(root);
  for (const std::string& path : {std::string("../other/test_skw.dat"), (other / "test_skw.dat").string()}) {
    SCOPED_TRACE(path);
    const auto r = run(run_dir, {path});
    expect_the_example(r);
    EXPECT_EQ(probe::files_in(root), before);
  }
  // Messages name the path as given.
  const auto warned = run(run_dir, {"--rows=12000", "../other/test_skw.dat"});
  EXPECT_EQ(warned.err,
            "tolvane: warning: ../other/test_skw.dat has 12090 rows; tolvane reads 12000 (use --all-rows "
            "or --rows=12090)\n");
  const auto missing = run(run_dir, {"../nowhere/test_skw.dat"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  // Only the path is looked for, which leaves the rest of the wording for a file that cannot be
  // opened free to change.
  EXPECT_NE(missing.err.find("../nowhere/test_skw.dat"), std::string::npos) << missing.err;
}

TEST(TolvaneCommandLine, HelpAndVersionReadAndWriteNoFile) {
  // The option descriptions come from the command-line object itself, so the expected help follows
  // a changed description without an edit here.
  const auto& text = tolvane::tolvane_command_line().text();
  // `--help` wins wherever it stands: an unknown option after it is not reported, and a missing
  // file named before it does not make the run fail.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"--rows=5", "--help"}, {"--help", "--bogus"}, {"missing.dat", "--help"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    for (const bool with_table : {true, false}) {
      const auto dir = with_table ? dir_with(example_table) : e2e::scratch_dir();
      const auto before = probe::files_in(dir);
      const auto r = run(dir, args);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, cli::help_text(text));
      EXPECT_EQ(probe::files_in(dir), before);
    }
  }
  // Every option, with its default where it has one.
  const auto help = run(e2e::scratch_dir(), {"--help"}).out;
  // rfind with position 0 can match only at the start of the text, which makes this a prefix test.
  EXPECT_EQ(help.rfind("Usage: tolvane [OPTION]... [FILE]\n", 0), 0u) << help;
  // The leading line break and two spaces, with the space after the name, require each option to
  // have an entry of its own; a mention inside another option's description does not count.
  for (const char* option : {"--rows=N", "--all-rows", "--window=LO,HI", "--tau-step=STEP", "--tau-offset=OFFSET",
                             "--tau-count=COUNT", "--fwhm=WIDTH", "--quiet", "--help", "--version"})
    EXPECT_NE(help.find(std::string("\n  ") + option + " "), std::string::npos) << option;
  // Some fragments contain the line break of the wrapped help text, so rewrapping a description
  // can fail here although the default is unchanged.
  for (const char* fallback : {"Default: 12090.", "Default: -8,8.", "0.009999999776482582 (0.01\n",
                               "0.30000001192092896\n", "(0.3 rounded to single precision)", "1000.", "Default: 10."})
    EXPECT_NE(help.find(fallback), std::string::npos) << fallback;

  const auto dir = dir_with(example_table);
  const auto v = run(dir, {"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.err, "");
  // The version macro is a string literal that the compiler joins with its neighbours, so the
  // expected line always carries the version this test was built with.
  EXPECT_EQ(v.out, "tolvane (quorvel-suite) " SUITE_PROJECT_VERSION "\n");
  EXPECT_EQ(probe::files_in(dir).size(), 1u);
}

TEST(TolvaneCommandLine, WarningsNameTheFileAndRecordAndQuietSilencesThem) {
  // Blank records are not counted: the first table has seven records, one of them empty, and is
  // reported with 6 rows. A row may span records, and what is left of the last one is dropped: `0`
  // followed by `3 1 2` gives the row (0, 3), the `1 2` is skipped, and five rows use up the table
  // without an unread-rows warning. A panel needs two neighbouring rows inside the window: 0,9
  // holds only ω = 0 and warns, while -1,9 holds -1 and 0 and does not. Several warnings keep a
  // fixed order.
  const std::vector<probe::table_case> cases = {
      {"rows left unread",
       "-2 1\n-1 2\n0 3\n\n1 2\n2 1\n3 0.5\n",
       {"--rows=4"},
       "tolvane: warning: test_skw.dat has 6 rows; tolvane reads 4 (use --all-rows or --rows=6)\n"},
      {"a row with a single number",
       "-2 1\n-1 2\n0\n3 1 2\n2 1\n3 0.5\n",
       {"--rows=5"},
       "tolvane: warning: test_skw.dat, record 3 holds 1 number; tolvane reads 2 (ω and S) per row, so S came from "
       "record 4 and every later row is shifted: give every row both numbers\n"},
      {"a decreasing frequency",
       "-2 1\n-1 2\n0 3\n-0.5 2\n2 1\n",
       {"--rows=5"},
       "tolvane: warning: test_skw.dat, record 4: ω = -0.5 is lower than ω = 0 of record 3 before it; tolvane "
       "expects ω to ascend (a descending table gives −F): sort the table by ω\n"},
      {"equal neighbours are a step, not a decrease", "-2 1\n-1 2\n-1 3\n0 2\n", {"--rows=4"}, ""},
      {"no panel in the window",
       "-2 1\n-1 2\n0 3\n",
       {"--rows=3", "--window=5,9"},
       "tolvane: warning: test_skw.dat: no panel lies in the window 5 ≤ ω ≤ 9, where ω runs from -2 to 0, so every "
       "F(τ) is 0: give --window=LO,HI in the unit of the table's ω\n"},
      {"the last row alone in the window makes no panel",
       "-2 1\n-1 2\n0 3\n",
       {"--rows=3", "--window=0,9"},
       "tolvane: warning: test_skw.dat: no panel lies in the window 0 ≤ ω ≤ 9, where ω runs from -2 to 0, so every "
       "F(τ) is 0: give --window=LO,HI in the unit of the table's ω\n"},
      {"one panel in the window", "-2 1\n-1 2\n0 3\n", {"--rows=3", "--window=-1,9"}, ""},
      {"a single row",
       "0.5 2\n",
       {"--rows=1"},
       "tolvane: warning: tolvane reads 1 row of test_skw.dat: a panel needs two rows, so every F(τ) is 0\n"},
      {"three of them",
       "-2 1\n-1\n2\n-3 0.5\n1 1\n2 2\n",
       {"--rows=3", "--tau-count=3"},
       "tolvane: warning: test_skw.dat, record 2 holds 1 number; tolvane reads 2 (ω and S) per row, so S came from "
       "record 3 and every later row is shifted: give every row both numbers\n"
       "tolvane: warning: test_skw.dat, record 4: ω = -3 is lower than ω = -1 of record 2 before it; tolvane "
       "expects ω to ascend (a descending table gives −F): sort the table by ω\n"
       "tolvane: warning: test_skw.dat has 6 rows; tolvane reads 3 (use --all-rows or --rows=6)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = dir_with(c.table);
    const auto r = run(dir, c.args);
    // A warning never changes the exit status; these tables are still transformed as they were
    // read.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.err);
    // The case is const, so the option is added to a copy. It goes last, after the options that
    // provoke the warning.
    auto quiet_args = c.args;
    quiet_args.push_back("--quiet");
    const auto q = run(dir, quiet_args);
    EXPECT_EQ(q.status, 0);
    EXPECT_EQ(q.err, "");
    // Silencing must affect standard error alone, so both runs use the same directory and have to
    // print the same text.
    probe::expect_same_text(q.out, r.out, "--quiet changed standard output");
    // Keeps the comparison above from passing on two empty outputs. Even a table without a panel
    // prints its rows, with F(τ) = 0.
    EXPECT_FALSE(r.out.empty());
  }
  // A table read as given: the kernel on the rows without the warning's fault.
  const auto single = run(dir_with("0.5 2\n"), {"--rows=1", "--tau-count=2"});
  // The f suffixes matter: the default step and offset are single-precision values widened to
  // double, so 0.01f is 0.009999999776482582. A plain 0.01 would describe a slightly different
  // grid, as `--tau-step=0.01` does.
  EXPECT_EQ(single.out, probe::transform_text({0.5}, {2.0}, -8.0, 8.0, {0.01f, 0.3f, 2}, 10.0));
}

TEST(TolvaneCommandLine, AShortTableFailsInTheWordsOfTheOptions) {
  // The records come without their line ends, so the loop below puts one back after each. It
  // indexes the first 5000 unchecked, which relies on the example having 12090.
  const auto rows = e2e::records(example_table);
  std::string five_thousand;
  for (std::size_t i = 0; i < 5000; ++i) five_thousand += rows[i] + "\n";
  // The messages after "tolvane: ".
  const std::vector<probe::table_case> cases = {
      {"5000 rows",
       five_thousand + "\n\n",
       {},
       "test_skw.dat has 5000 rows; tolvane reads 12090: end of file on unit 18 after row 5000 (record 5000); use "
       "--rows=5000 or --all-rows to read the rows it has"},
      {"no rows", "\n  \n", {}, "test_skw.dat has no rows; tolvane reads 12090: end of file on unit 18 before row 1"},
      {"a last record with a single number",
       "1 2\n\n3 4\n5\n",
       {"--rows=3"},
       "test_skw.dat has 2 rows, and record 4 holds 1 number; tolvane reads 3: end of file on unit 18 while "
       "reading S of row 3 (give every row both numbers)"},
      {"the same with every row",
       "1 2\n\n3 4\n5\n",
       {"--all-rows"},
       "test_skw.dat has 2 rows, and record 4 holds 1 number; tolvane reads 3: end of file on unit 18 while "
       "reading S of row 3 (give every row both numbers)"},
      // A malformed value keeps the reader's message, with the record and the item.
      {"a malformed value",
       "1 2\n3 4x\n5 6\n",
       {"--rows=3"},
       "malformed value '4x' in test_skw.dat, unit 18, record 2, item 2 (a real number was expected)"},
  };
  // Rows and records are numbered separately. In `1 2`, blank, `3 4`, `5`, the third row begins in
  // record 4 because record 2 is empty. `--all-rows` counts that incomplete row too and therefore
  // fails just like `--rows=3`.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = dir_with(c.table);
    // Failures are not warnings: `--quiet` must leave the message and the status as they are.
    for (const bool quiet : {false, true}) {
      auto args = c.args;
      if (quiet) args.push_back("--quiet");
      const auto r = run(dir, args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      // Compared as a whole, so a warning printed before the failure would be noticed as well.
      EXPECT_EQ(r.err, program + ": " + c.err + "\n");
    }
  }
  // The rows it has, as the message says.
  const auto r = run(dir_with(five_thousand), {"--rows=5000"});
  // Following the advice of the failure message has to give a normal run with no warning, since
  // the requested count now equals the rows present.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const auto c = probe::columns_of(five_thousand);
  // The empty braces give the default τ grid, the same one the child uses when no τ option is
  // given.
  probe::expect_same_text(r.out, probe::transform_text(c.w, c.see, -8.0, 8.0, {}, 10.0));
}

}  // namespace
