// marlith's command line end to end, with the built program in a scratch
// directory: the defaults, spelled out or not (--seed=1 included), reproduce
// the committed output and fort.42; each option changes the kept rows, the
// deviates, the noise and the transform as an in-process model built on the
// generator and the kernel says; usage errors are one line with exit status 2
// and touch no file (fort.42 neither created nor changed); "-" reads a pipe;
// a path elsewhere is read while fort.42 stays in the working directory;
// --help and --version write no fort.42; the warnings and --quiet.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quorvel-suite/exptransform/deviates.h>

#include "e2e.h"
#include "programs/marlith/marlith_settings.h"
#include "support/command_line_runs.h"

namespace exptransform = quorvel_suite::exptransform;
namespace cli = quorvel_suite::cli;
namespace marlith = quorvel_suite::marlith;

namespace {

namespace fs = std::filesystem;

const std::string program = "marlith";
const std::string table_name = "test_skw_av_bronze.dat";
const std::string expected_output = e2e::example_text("expected/marlith.out");
const std::string expected_side = e2e::example_text("expected/fort.42");
const std::string example_table = e2e::example_text(table_name);

// A run with its fort.42, when there is one after it.
using marlith_run = probe::program_run;

marlith_run run(const fs::path& dir, const std::vector<std::string>& args,
                const std::optional<std::string>& input = std::nullopt) {
  e2e::child_options options;
  options.input = input;
  return probe::run_keeping(MARLITH_PATH, dir, args, "fort.42", options);
}

// A run that reproduces the example: a normal end, expected/marlith.out on
// standard output and expected/fort.42 in the working directory.
void expect_the_example(const marlith_run& o) {
  probe::expect_normal_end(o.r);
  probe::expect_same_text(o.r.out, expected_output, "standard output against expected/marlith.out");
  EXPECT_TRUE(o.side.has_value()) << "no fort.42";
  probe::expect_same_text(o.side.value_or(""), expected_side, "fort.42 against expected/fort.42");
}

fs::path dir_with(const std::string& table) {
  const auto dir = e2e::scratch_dir();
  e2e::write_file(dir / table_name, table);
  return dir;
}

// What a run should give, from its settings: the kept rows (the last of each
// group), one deviate each from the generator started as --seed says, the
// noise above the threshold, the statistics and the transform of the kept rows.
struct model_settings {
  std::int32_t thin = 10;
  std::optional<std::int32_t> seed;  // --seed N, or the program's own start
  double count_scale = 1e6;
  double wlo = -5.0, whi = 5.0;
  exptransform::tau_grid grid{};
  double fwhm = 10.0;
};

struct model_result {
  std::vector<double> w, see, nrn;  // the records of fort.42
  float av = 0.0f, sd = 0.0f;
  std::string transform;
};

// The binary32 value nearest to 1/s, from a quotient of 64 significant bits
// (x86 long double), which is never exactly halfway between two binary32 values
// for the scales used here.
float single_reciprocal(double s) { return static_cast<float>(1.0L / static_cast<long double>(s)); }

model_result model(const probe::two_columns& table, const model_settings& s) {
  model_result m;
  const std::int64_t n = static_cast<std::int64_t>(table.w.size());
  const std::int64_t kept = n / s.thin;
  const double threshold = static_cast<double>(single_reciprocal(s.count_scale));
  std::int32_t seed = s.seed ? -*s.seed : 1024;
  exptransform::deviate_state state;
  for (std::int64_t i = 1; i <= kept; ++i) {
    const std::size_t row = static_cast<std::size_t>(i * s.thin - 1);
    const double nrn = static_cast<double>(exptransform::gasdev(seed, 32.0f, 0.0f, state));
    const double v = table.see[row];
    m.w.push_back(table.w[row]);
    m.see.push_back(v >= threshold ? v + (std::sqrt(v / s.count_scale) * nrn) : 0.0);
    m.nrn.push_back(nrn);
  }
  double s1 = 0.0;
  for (double d : m.nrn) s1 = s1 + d;
  const double k = s.thin, rows = static_cast<double>(n);
  m.av = static_cast<float>(k * (s1 / rows));
  double s2 = 0.0;
  for (double d : m.nrn) s2 = s2 + ((d - m.av) * (d - m.av));
  m.sd = static_cast<float>(std::sqrt(k * (s2 / rows)));
  m.transform = probe::transform_text(m.w, m.see, s.wlo, s.whi, s.grid, s.fwhm);
  return m;
}

// Compares a run with the model: fort.42 value by value, the statistics
// record, and every byte of the transform rows.
void expect_model(const marlith_run& o, const model_result& m) {
  ASSERT_TRUE(o.side.has_value()) << "no fort.42";
  const auto records = e2e::records(*o.side);
  ASSERT_EQ(records.size(), m.w.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto f = probe::fields_of(records[i]);
    ASSERT_EQ(f.size(), 3u) << records[i];
    EXPECT_EQ(probe::number(f[0]), m.w[i]) << "record " << i + 1;
    EXPECT_EQ(probe::number(f[1]), m.see[i]) << "record " << i + 1;
    EXPECT_EQ(probe::number(f[2]), m.nrn[i]) << "record " << i + 1;
  }
  const auto newline = o.r.out.find('\n');
  ASSERT_NE(newline, std::string::npos);
  const auto stats = probe::fields_of(o.r.out.substr(0, newline));
  ASSERT_EQ(stats.size(), 5u);
  EXPECT_EQ(stats[0], "!av=");
  EXPECT_EQ(static_cast<float>(probe::number(stats[1])), m.av);
  EXPECT_EQ(static_cast<float>(probe::number(stats[4])), m.sd);
  {
    SCOPED_TRACE("transform rows against the kernel's");
    probe::expect_same_text(o.r.out.substr(newline + 1), m.transform);
  }
}

TEST(MarlithCommandLine, DefaultsSpelledOutOrNotReproduceTheExample) {
  const std::vector<std::vector<std::string>> lines = {
      {},
      {table_name},
      {"--quiet"},
      // The default stream is the one of state 1.
      {"--seed=1"},
      {"--seed", "1", table_name},
      {"--count-scale=1000000"},
      {"--count-scale=1e6", "--thin=10"},
      // Every default as --help prints it.
      {"--thin=10", "--seed=1", "--count-scale=1000000", "--window=-5,5", "--tau-step=0.009999999776482582",
       "--tau-offset=0.30000001192092896", "--tau-count=1000", "--fwhm=10"},
  };
  for (const auto& args : lines) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const auto dir = dir_with(example_table);
    const auto o = run(dir, args);
    expect_the_example(o);
    EXPECT_EQ(probe::files_in(dir).size(), 2u);
  }
}

TEST(MarlithCommandLine, EachOptionChangesWhatTheModelSays) {
  const auto table = probe::columns_of(example_table);
  ASSERT_EQ(table.w.size(), 6007u);
  // A scale whose 1/s in binary64 lies exactly halfway between two binary32
  // values, while 1/s itself lies below that midpoint: the threshold must be
  // the binary32 value below, not the even one that a second rounding of the
  // binary64 quotient gives.
  const double halfway_scale = 0.99999600650474818;
  ASSERT_NE(single_reciprocal(halfway_scale), static_cast<float>(1.0 / halfway_scale));
  const exptransform::tau_grid grid{};
  struct option_case {
    std::vector<std::string> args;
    model_settings s;
  };
  const auto with = [](auto change) {
    model_settings s;
    change(s);
    return s;
  };
  const std::vector<option_case> cases = {
      {{}, {}},
      {{"--seed=2"}, with([](model_settings& s) { s.seed = 2; })},
      {{"--seed", "17"}, with([](model_settings& s) { s.seed = 17; })},
      {{"--seed=2147483646"}, with([](model_settings& s) { s.seed = 2147483646; })},
      {{"--thin=1"}, with([](model_settings& s) { s.thin = 1; })},
      {{"--thin", "7"}, with([](model_settings& s) { s.thin = 7; })},
      {{"--thin=3000"}, with([](model_settings& s) { s.thin = 3000; })},
      {{"--count-scale=1e4"}, with([](model_settings& s) { s.count_scale = 1e4; })},
      {{"--count-scale=3"}, with([](model_settings& s) { s.count_scale = 3.0; })},
      {{"--count-scale=0.99999600650474818"}, with([&](model_settings& s) { s.count_scale = halfway_scale; })},
      {{"--window=-3,3"}, with([](model_settings& s) {
         s.wlo = -3.0;
         s.whi = 3.0;
       })},
      {{"--window=-inf,0"}, with([](model_settings& s) {
         s.wlo = -INFINITY;
         s.whi = 0.0;
       })},
      {{"--tau-step=0.01", "--tau-offset=0.3"}, with([&](model_settings& s) {
         s.grid = {0.01, 0.3, grid.count};
       })},
      {{"--tau-count=12"}, with([&](model_settings& s) {
         s.grid = {grid.step, grid.offset, 12};
       })},
      {{"--fwhm=0"}, with([](model_settings& s) { s.fwhm = 0.0; })},
      {{"--seed=5", "--thin=4", "--count-scale=250", "--window=-6,2.5", "--tau-step=0.02", "--tau-offset=-1",
        "--tau-count=30", "--fwhm=1.5", table_name},
       {4, 5, 250.0, -6.0, 2.5, {0.02, -1.0, 30}, 1.5}},
  };
  std::vector<std::string> seen;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const auto dir = dir_with(example_table);
    const auto o = run(dir, c.args);
    EXPECT_EQ(o.r.status, 0);
    // A count scale far below the table's sets most of its small values to
    // 0, a narrow window leaves out most of its weight: said, and nothing else.
    const bool zeroes = c.s.count_scale < 1e4;
    const bool narrow = c.s.wlo > -5.0 || c.s.whi < 5.0;
    const std::string noise_line = "marlith: warning: test_skw_av_bronze.dat: the noise model sets ";
    const std::string window_line = "marlith: warning: test_skw_av_bronze.dat: the window ";
    const auto lines = e2e::records(o.r.err);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(zeroes) + static_cast<std::size_t>(narrow)) << o.r.err;
    if (zeroes) {
      EXPECT_EQ(lines.front().rfind(noise_line, 0), 0u) << o.r.err;
    }
    if (narrow) {
      EXPECT_EQ(lines.back().rfind(window_line, 0), 0u) << o.r.err;
    }
    expect_model(o, model(table, c.s));
    // Each option changes the output: no two cases agree.
    for (const auto& other : seen) EXPECT_TRUE(o.r.out != other) << "the same output as an earlier case";
    seen.push_back(o.r.out);
  }
}

TEST(MarlithCommandLine, UsageErrorsAreOneLineWithStatus2AndTouchNoFile) {
  auto cases = probe::shared_usage_cases();
  const std::vector<probe::usage_case> own = {
      {{"--rows=10"}, "'--rows': unknown option"},
      {{"--seed"}, "--seed: missing value (--seed=N)"},
      {{"--seed=0"}, "--seed: '0' is not a seed from 1 to 2147483646"},
      {{"--seed=-4"}, "--seed: '-4' is not a seed from 1 to 2147483646"},
      {{"--seed=2147483647"}, "--seed: '2147483647' is not a seed from 1 to 2147483646"},
      {{"--seed=one"}, "--seed: 'one' is not a seed from 1 to 2147483646"},
      {{"--thin=0"}, "--thin: '0' is not a count of 1 or more"},
      {{"--thin", "2.5"}, "--thin: '2.5' is not a count of 1 or more"},
      {{"--count-scale=0"}, "--count-scale: '0' is not a positive number"},
      {{"--count-scale=-1e6"}, "--count-scale: '-1e6' is not a positive number"},
      {{"--count-scale=lots"}, "--count-scale: 'lots' is not a number"},
      {{table_name, "other.dat"},
       "'other.dat': a second input file; only one may be given (the first was 'test_skw_av_bronze.dat')"},
  };
  cases.insert(cases.end(), own.begin(), own.end());
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    for (const bool earlier_side_file : {false, true}) {
      const auto dir = dir_with(example_table);
      if (earlier_side_file) e2e::write_file(dir / "fort.42", " 1.0 2.0 3.0\n");
      const auto before = probe::files_in(dir);
      probe::expect_usage_error(run(dir, c.args, example_table).r, program, c.message, before, dir);
    }
  }
}

TEST(MarlithCommandLine, StandardInputGivesTheBytesOfTheFile) {
  // Counted, rewound and read again: the pipe is kept for the second pass.
  const auto dir = e2e::scratch_dir();
  const auto o = run(dir, {"-"}, example_table);
  expect_the_example(o);
  EXPECT_EQ(probe::files_in(dir).size(), 1u);

  const auto few = run(e2e::scratch_dir(), {"-"}, "1 2\n3 4\n");
  EXPECT_EQ(few.r.status, 0);
  EXPECT_EQ(few.r.err,
            "marlith: warning: standard input has 2 rows, fewer than the 10 of one group (--thin): nothing is kept "
            "and every F(τ) is 0\n");
}

TEST(MarlithCommandLine, APathElsewhereIsReadAndFort42StaysInTheWorkingDirectory) {
  const auto [root, run_dir, other] = probe::elsewhere();
  // A local table of the same name with too few rows to keep one.
  e2e::write_file(run_dir / table_name, "1 2\n3 4\n");
  e2e::write_file(other / table_name, example_table);
  for (const std::string& path : {"../other/" + table_name, (other / table_name).string()}) {
    SCOPED_TRACE(path);
    fs::remove(run_dir / "fort.42");
    const auto o = run(run_dir, {path});
    expect_the_example(o);  // fort.42 read from the working directory
    EXPECT_EQ(probe::files_in(other).size(), 1u) << "a file was written beside the table";
    EXPECT_EQ(e2e::read_file(run_dir / table_name), "1 2\n3 4\n");
  }
  const auto missing = run(run_dir, {"../nowhere/" + table_name});
  EXPECT_EQ(missing.r.status, 1);
  EXPECT_EQ(missing.r.out, "");
  EXPECT_NE(missing.r.err.find("../nowhere/" + table_name), std::string::npos) << missing.r.err;
}

TEST(MarlithCommandLine, HelpAndVersionWriteNoFort42) {
  const auto& text = marlith::marlith_command_line().text();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"--seed=3", "--help"}, {"--help", "--seed=0"}, {"--version"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    for (const bool earlier_side_file : {false, true}) {
      const auto dir = dir_with(example_table);
      if (earlier_side_file) e2e::write_file(dir / "fort.42", " 1.0 2.0 3.0\n");
      const auto before = probe::files_in(dir);
      const auto o = run(dir, args);
      EXPECT_EQ(o.r.status, 0);
      EXPECT_EQ(o.r.err, "");
      EXPECT_EQ(o.r.out, args.back() == "--version" || args.front() == "--version"
                             ? std::string("marlith (quorvel-suite) " SUITE_PROJECT_VERSION "\n")
                             : cli::help_text(text));
      EXPECT_EQ(probe::files_in(dir), before) << "a file was created or changed";
    }
  }
  const auto help = run(e2e::scratch_dir(), {"--help"}).r.out;
  EXPECT_EQ(help.rfind("Usage: marlith [OPTION]... [FILE]\n", 0), 0u) << help;
  for (const char* option :
       {"--thin=K", "--seed=N", "--count-scale=SCALE", "--window=LO,HI", "--tau-step=STEP", "--tau-offset=OFFSET",
        "--tau-count=COUNT", "--fwhm=WIDTH", "--quiet", "--help", "--version"})
    EXPECT_NE(help.find(std::string("\n  ") + option + " "), std::string::npos) << option;
  // The defaults, with the help's line breaks and indents taken as single blanks.
  std::string flowing;
  for (const auto& f : probe::fields_of(help)) flowing += f + " ";
  for (const char* fallback : {"Default: 10.", "Default: 1.",
                               "Default: 1e+06, with the noise threshold "
                               "9.999999974752427e-07 (1e-06 rounded to single precision).",
                               "Default: -5,5."})
    EXPECT_NE(flowing.find(fallback), std::string::npos) << fallback;
}

// Row i of a small table: w = -4.75 + 0.375 i, S = 0.5 + 0.03125 i.
std::string row(int i) {
  return probe::shortest_text(-4.75 + 0.375 * i) + " " + probe::shortest_text(0.5 + 0.03125 * i) + "\n";
}
std::string rows(int from, int to) {
  std::string t;
  for (int i = from; i <= to; ++i) t += row(i);
  return t;
}

TEST(MarlithCommandLine, WarningsNameTheFileAndRecordAndQuietSilencesThem) {
  const std::string head = "marlith: warning: test_skw_av_bronze.dat";
  const std::vector<probe::table_case> cases = {
      {"a row with a single number",
       rows(1, 4) + "-2.875\n" + rows(6, 21),
       {},
       head + ", record 5 holds 1 number; marlith reads 2 (ω and S) per row, so S came from record 6 and every "
              "later row is shifted: give every row both numbers\n"},
      {"a decreasing frequency in a row that is dropped",
       rows(1, 12) + "-9 1\n" + rows(14, 20),
       {},
       head + ", record 13: ω = -9 is lower than ω = -0.25 of record 12 before it; marlith expects ω to ascend (a "
              "descending table gives −F): sort the table by ω\n"},
      {"fewer rows than one group",
       rows(1, 9),
       {},
       head + " has 9 rows, fewer than the 10 of one group (--thin): nothing is kept and every F(τ) is 0\n"},
      {"fewer rows than one group of --thin",
       rows(1, 2),
       {"--thin=3"},
       head + " has 2 rows, fewer than the 3 of one group (--thin): nothing is kept and every F(τ) is 0\n"},
      {"one row",
       rows(1, 1),
       {},
       head + " has 1 row, fewer than the 10 of one group (--thin): nothing is kept and every F(τ) is 0\n"},
      {"no rows", "\n \n", {}, head + " has no rows: nothing is kept, the statistics are NaN and every F(τ) is 0\n"},
      {"enough rows for --thin", rows(1, 9), {"--thin=3"}, ""},
      {"one full group",
       rows(1, 15),
       {},
       "marlith: warning: marlith keeps 1 row of test_skw_av_bronze.dat (the last of its one group of 10 rows, "
       "--thin): a panel needs two rows, so every F(τ) is 0\n"},
      {"no kept panel in the window",
       rows(1, 20),
       {"--window=10,20"},
       head + ": no panel lies in the window 10 ≤ ω ≤ 20, where ω runs from -1 to 2.75, so every F(τ) is 0: give "
              "--window=LO,HI in the unit of the table's ω\n"},
      {"a kept panel in the window", rows(1, 20), {"--window=-1,0"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = dir_with(c.table);
    const auto o = run(dir, c.args);
    EXPECT_EQ(o.r.status, 0);
    EXPECT_EQ(o.r.err, c.err);
    fs::remove(dir / "fort.42");
    auto quiet_args = c.args;
    quiet_args.push_back("--quiet");
    const auto q = run(dir, quiet_args);
    EXPECT_EQ(q.r.status, 0);
    EXPECT_EQ(q.r.err, "");
    probe::expect_same_text(q.r.out, o.r.out, "--quiet changed standard output");
    EXPECT_EQ(q.side, o.side) << "--quiet changed fort.42";
  }
}

}  // namespace
