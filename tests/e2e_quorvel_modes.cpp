// quorvel --exact and --check end to end: the exact rows of the example, end
// points and poles on a jump, the tables both modes refuse, the report of the
// check on the example's spikes and on a table the quadrature resolves, its
// file and exit status; every run at 1, 2, 3 and 8 threads with the same bytes.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quorvel-suite/dispersion/check.h>
#include <quorvel-suite/dispersion/exact.h>

#include "cli/options.h"
#include "e2e.h"
#include "support/oscillator_table.h"
#include "support/printed.h"
#include "support/quorvel_run.h"

namespace dispersion = quorvel_suite::dispersion;
namespace cli = quorvel_suite::cli;

namespace {

namespace fs = std::filesystem;
using quorvel_run::es15;
using quorvel_run::run;
using quorvel_run::run_everywhere;

const std::string expected = e2e::example_text("expected/quorvel.out");
const std::string end_point_line = " *****ZOLK R104 RCAUCH ... SINGULARITY AT END POINT -8 8 -8";

// A table of 13 header records and rows "label w 0 0 chi2" written as given.
std::string table(const std::vector<std::pair<std::string, std::string>>& rows) {
  std::string text;
  for (int i = 0; i < 13; ++i) text += "# header\n";
  int label = 0;
  for (const auto& [w, chi2] : rows) text += std::to_string(++label) + " " + w + " 0 0 " + chi2 + "\n";
  return text;
}

// Rows at w = i * h, i = 0 .. n, with chi'' = value(w), in shortest form.
template <class F>
std::string sampled(int n, double h, F value) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (int i = 0; i <= n; ++i) {
    const double w = i * h;
    rows.push_back({cli::real_text(w), cli::real_text(value(w))});
  }
  return table(rows);
}

fs::path dir_with(const std::string& name, const std::string& text) {
  const fs::path dir = e2e::scratch_dir() / name;
  fs::create_directories(dir);
  e2e::write_file(dir / "test.dat", text);
  return dir;
}

TEST(QuorvelExact, ExampleRowsAreTheExactTransformOfTheTable) {
  const fs::path dir = e2e::scratch_dir();
  e2e::copy_example("test.dat", dir);
  const auto r = run_everywhere(dir, {"--exact"});
  EXPECT_EQ(r.r.status, 0);
  EXPECT_EQ(r.r.err, "");
  EXPECT_FALSE(r.side) << "fort.21 was written";
  // The example's columns 2 and 5 are the generator's values.
  const oscillator::table t = oscillator::tabulated(400);
  const dispersion::exact_table prepared =
      dispersion::prepare_exact(t.ws.data(), t.impir.data(), static_cast<std::int32_t>(t.ws.size()));
  const auto rows = e2e::records(r.r.out);
  ASSERT_EQ(rows.size(), 6000u);
  const auto defaults = e2e::records(expected);
  std::vector<double> poles;
  for (int i = 1; i <= 6000; ++i) poles.push_back(oscillator::pole(i));
  const std::vector<dispersion::exact_value> values = dispersion::exact_poles(prepared, poles);
  int differ = 0;
  for (int i = 1; i <= 6000; ++i) {
    const double w = poles[static_cast<std::size_t>(i - 1)];
    const std::string row = es15(4001.0) + es15(w) + es15(values[static_cast<std::size_t>(i - 1)].value);
    ASSERT_EQ(rows[i - 1], row) << "row " << i;
    // On the example the values of all poles at once print as those of each
    // pole alone.
    ASSERT_EQ(row, es15(4001.0) + es15(w) + es15(dispersion::exact_pole(prepared, w).value)) << "row " << i;
    differ += rows[i - 1] != defaults[i - 1];
  }
  // The quadrature and the exact value agree to the 8 digits printed at few poles only.
  EXPECT_GT(differ, 5000);
}

// A table large enough for the exact values to be summed on several
// threads: the rows of every thread count are those of the kernel on one.
TEST(QuorvelExact, LargeTableRowsAreTheKernelsOnEveryThreadCount) {
  constexpr int n = 40000;
  constexpr double h = 0.00025;
  auto chi2 = [](double w) { return oscillator::chi2(w) + 0.5 * oscillator::chi2(0.5 * w); };
  const fs::path dir = dir_with("large", sampled(n, h, chi2));
  const auto r = run_everywhere(dir, {"--exact", "--poles=20000", "--pole-range=-12,12"});
  EXPECT_EQ(r.r.status, 0);
  EXPECT_EQ(r.r.err, "");
  // The table as the program reads it back from its shortest form.
  std::vector<double> ws, impir;
  for (int i = 0; i <= n; ++i) {
    ws.push_back(i * h);
    impir.push_back(chi2(i * h));
  }
  const dispersion::exact_table prepared =
      dispersion::prepare_exact(ws.data(), impir.data(), static_cast<std::int32_t>(ws.size()));
  std::vector<double> poles;
  for (int i = 1; i <= 20000; ++i) poles.push_back(static_cast<double>(i - 1) * ((12.0 - (-12.0)) / 20000) + (-12.0));
  const std::vector<dispersion::exact_value> values = dispersion::exact_poles(prepared, poles);
  const auto rows = e2e::records(r.r.out);
  ASSERT_EQ(rows.size(), 20000u);
  for (std::size_t i = 0; i < poles.size(); ++i)
    ASSERT_EQ(rows[i], es15(static_cast<double>(n + 1)) + es15(poles[i]) + es15(values[i].value)) << "row " << i + 1;
}

TEST(QuorvelExact, EndPointsAndPolesOnAJump) {
  // chi'' = 0.1 w + 0.2 on [0, 8]: the range ends on the first pole, and the
  // odd extension jumps by 0.4 at w = 0, on pole 3001.
  const fs::path dir = dir_with("jump at 0", sampled(160, 0.05, [](double w) { return 0.1 * w + 0.2; }));
  const auto exact = run_everywhere(dir, {"--exact"});
  const auto quadrature = run(dir, {});
  EXPECT_EQ(exact.r.status, 0);
  EXPECT_EQ(exact.r.err,
            "quorvel: warning: 1 pole falls exactly on a jump of the interpolated table (two rows at one frequency, "
            "or ω = 0 where χ''(0) is not 0), where the principal value diverges: its value is printed as Infinity "
            "with the sign of the jump\n");
  const auto rows = e2e::records(exact.r.out);
  const auto plain = e2e::records(quadrature.r.out);
  ASSERT_EQ(rows.size(), 6001u);
  // The end point as the default mode gives it: the same line, the value -0.
  EXPECT_EQ(rows[0], end_point_line);
  EXPECT_EQ(rows[0], plain[0]);
  EXPECT_EQ(rows[1].substr(30), " -0.0000000E+00");
  EXPECT_EQ(rows[1], plain[1]);
  EXPECT_EQ(rows[3001].substr(15), "  0.0000000E+00       Infinity");
  for (std::size_t i = 1; i < rows.size(); ++i) {
    if (i != 3001) {
      EXPECT_EQ(rows[i].find("Infinity"), std::string::npos) << rows[i];
    }
  }

  // A step of +0.5 at w = 1 (two rows there): +Infinity at w = -1 and 1.
  const fs::path step = e2e::scratch_dir() / "step";
  fs::create_directories(step);
  fs::copy_file(fs::path(FIXTURES_DIR) / "quorvel" / "step.dat", step / "test.dat");
  const auto on_step = run_everywhere(step, {"--exact"});
  EXPECT_EQ(on_step.r.status, 0);
  EXPECT_NE(on_step.r.err.find("warning: 2 poles fall exactly on a jump"), std::string::npos) << on_step.r.err;
  EXPECT_EQ(e2e::records(on_step.r.err).size(), 1u);
  EXPECT_FALSE(on_step.side) << "fort.21 was written";
  std::vector<std::string> infinite;
  for (const auto& row : e2e::records(on_step.r.out))
    if (row.find("Infinity") != std::string::npos) infinite.push_back(row.substr(15));
  EXPECT_EQ(infinite, (std::vector<std::string>{" -1.0000000E+00       Infinity", "  1.0000000E+00       Infinity"}));
}

TEST(QuorvelExact, TablesWithoutTheInterpolantAreRefusedBeforeAnyOutput) {
  struct refused_case {
    const char* name;
    std::string text;
    std::string message;  // after "quorvel: test.dat, "; MODE stands for the option
  };
  const std::string decreasing = e2e::read_file(fs::path(FIXTURES_DIR) / "quorvel" / "warnings" / "decreasing.dat");
  const std::vector<refused_case> cases = {
      {"decreasing", decreasing,
       "record 18: ω = 0.6 is lower than ω = 0.75 of record 17 before it; MODE needs frequencies that never "
       "decrease (equal neighbours are a step): sort the table by ω"},
      {"last frequency 0", table({{"-1", "0.5"}, {"-0.5", "0.25"}, {"0", "0"}}),
       "record 16: the last frequency ω = 0 is not above 0, so the range [−W, W] is empty; MODE needs a table "
       "that reaches above ω = 0"},
      {"rows 1 and 2 a step above 0", table({{"0.5", "0.1"}, {"0.5", "0.2"}, {"1", "0.3"}}),
       "records 14 and 15: rows 1 and 2 share the frequency ω = 0.5, above 0, so there is no line through them to "
       "extend down to ω = 0; MODE needs them at different frequencies"},
  };
  for (const auto& c : cases) {
    for (const std::string mode : {"--exact", "--check", "--check-report=report.txt"}) {
      SCOPED_TRACE(std::string(c.name) + " " + mode);
      const fs::path dir = dir_with(std::string(c.name) + mode, c.text);
      const auto r = run(dir, {"--quiet", mode});
      EXPECT_EQ(r.r.status, 2);
      EXPECT_EQ(r.r.out, "");
      std::string message = c.message;
      message.replace(message.find("MODE"), 4, mode == "--exact" ? "--exact" : "--check");
      EXPECT_EQ(r.r.err, "quorvel: test.dat, " + message + "\n");
      EXPECT_FALSE(fs::exists(dir / "fort.21"));
      EXPECT_FALSE(fs::exists(dir / "report.txt"));
    }
  }
  // The default mode reads the decreasing table, with its warning.
  const auto plain = run(dir_with("decreasing default", decreasing), {"--poles=4"});
  EXPECT_EQ(plain.r.status, 0);
  EXPECT_NE(plain.r.err.find("warning: test.dat, record 18"), std::string::npos) << plain.r.err;
}

TEST(QuorvelCheck, FindsTheSpikesOfTheExample) {
  const fs::path dir = e2e::scratch_dir();
  e2e::copy_example("test.dat", dir);
  const auto r = run_everywhere(dir, {"--check"});
  EXPECT_EQ(r.r.status, 0);
  probe::expect_same_text(r.r.out, expected, "standard output differs from the default run");
  EXPECT_FALSE(r.side) << "fort.21 was written";
  const auto lines = e2e::records(r.r.err);
  ASSERT_EQ(lines.size(), 59u);
  EXPECT_EQ(lines[0], dispersion::check_heading);
  EXPECT_EQ(lines[58],
            "57 of 6000 poles off the exact value by more than 0.001*(S+|exact|), S = 1.2854393E+00 the largest "
            "|exact|; largest difference 4.4484931E-02 at w = 4.5866667E-01");
  // The worst spike, at w = ±0.4587, 7.5% below the exact value.
  EXPECT_EQ(lines[1], "  4.5866667E-01  5.4682453E-01  5.9130946E-01 -4.4484931E-02");
  EXPECT_EQ(lines[2], " -4.5866667E-01  5.4682453E-01  5.9130946E-01 -4.4484931E-02");
  // Each listed pole shows the default run's value and the exact run's.
  const auto exact = e2e::records(run(dir, {"--exact"}).r.out);
  const auto defaults = e2e::records(expected);
  for (std::size_t k = 1; k < 58; ++k) {
    // Pole, quadrature, exact, difference.
    ASSERT_EQ(lines[k].size(), 60u) << lines[k];
    const std::string pole = probe::field(lines[k], 1, 15);
    const auto row = std::find_if(defaults.begin(), defaults.end(),
                                  [&](const std::string& d) { return probe::field(d, 2, 15) == pole; });
    ASSERT_NE(row, defaults.end()) << lines[k];
    const std::size_t i = static_cast<std::size_t>(row - defaults.begin());
    EXPECT_EQ(probe::field(lines[k], 2, 15), probe::field(defaults[i], 3, 15)) << lines[k];
    EXPECT_EQ(probe::field(lines[k], 3, 15), probe::field(exact[i], 3, 15)) << lines[k];
  }

  // A larger factor lists a part of them; --check-status turns the list into
  // status 1; --check-report moves the report to its file.
  const auto loose = run(dir, {"--check-factor=0.01"});
  const auto loose_lines = e2e::records(loose.r.err);
  ASSERT_GT(loose_lines.size(), 2u);
  EXPECT_LT(loose_lines.size(), 59u);
  EXPECT_EQ(loose_lines[1], lines[1]);
  EXPECT_NE(
      loose_lines.back().find(
          " of 6000 poles off the exact value by more than 0.01*(S+|exact|), S = 1.2854393E+00 the largest |exact|; "),
      std::string::npos)
      << loose_lines.back();
  const auto scripted = run(dir, {"--check-status"});
  EXPECT_EQ(scripted.r.status, 1);
  EXPECT_EQ(scripted.r.err, r.r.err);
  probe::expect_same_text(scripted.r.out, expected);
  const auto filed = run(dir, {"--check-report=spikes.txt"});
  EXPECT_EQ(filed.r.status, 0);
  EXPECT_EQ(filed.r.err, "");
  probe::expect_same_text(filed.r.out, expected);
  EXPECT_EQ(e2e::read_file(dir / "spikes.txt"), r.r.err);
  const auto unwritable = run(dir, {"--check-report=no/such/dir/report.txt"});
  EXPECT_EQ(unwritable.r.status, 1);
  EXPECT_EQ(unwritable.r.out, "");
  EXPECT_NE(unwritable.r.err.find("no/such/dir/report.txt"), std::string::npos) << unwritable.r.err;
}

TEST(QuorvelCheck, NothingToReportWhereTheQuadratureIsResolved) {
  // chi'' = w on [0, 1]: the folded integrand of a straight line through the
  // origin is constant, so every try is accepted honestly. Even at a factor of
  // 1e-6 nothing is listed (the worst pole, 5.5e-7 off, lies just outside the
  // range, beside the jump of chi'' to 0 at w = 1). The default run's own
  // check finds nothing either: its only warning is that most poles lie
  // beyond the table, in every mode.
  const fs::path dir = dir_with("line", sampled(4, 0.25, [](double w) { return w; }));
  const std::string beyond =
      "quorvel: warning: 5249 of 6000 poles lie beyond the range [−W, W] = [-1, 1] of test.dat, where χ' holds only "
      "the tail of the table's integral: if the poles are in another unit than the frequencies, give the poles in "
      "theirs\n";
  const auto plain = run(dir, {});
  EXPECT_EQ(plain.r.err, beyond);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--check"}, {"--check-status"}, {"--check-factor=1e-6"}}) {
    SCOPED_TRACE(args.front());
    const auto r = run_everywhere(dir, args);
    EXPECT_EQ(r.r.status, 0);
    probe::expect_same_text(r.r.out, plain.r.out);
    ASSERT_EQ(r.r.err.substr(0, beyond.size()), beyond);
    const std::string report = r.r.err.substr(beyond.size());
    EXPECT_EQ(report.substr(0, 18), "0 of 6000 poles of") << report;
    EXPECT_EQ(e2e::records(report).size(), 1u) << report;
  }
}

TEST(QuorvelCheck, TheDefaultRunWithItsRecordsAndWarningsOnAStep) {
  const fs::path dir = e2e::scratch_dir();
  fs::copy_file(fs::path(FIXTURES_DIR) / "quorvel" / "step.dat", dir / "test.dat");
  const auto plain = run(dir, {});
  fs::remove(dir / "fort.21");
  const auto r = run_everywhere(dir, {"--check"});
  EXPECT_EQ(r.r.status, 0);
  probe::expect_same_text(r.r.out, plain.r.out);
  EXPECT_EQ(r.side, plain.side);
  // The report, then the warning of the poles on the step (not compared), then
  // that of the accuracy records, as in the default run; the default run's
  // own check adds its warning after it, which --check leaves out.
  const auto lines = e2e::records(r.r.err);
  const auto plain_lines = e2e::records(plain.r.err);
  ASSERT_GE(lines.size(), 4u);
  ASSERT_EQ(plain_lines.size(), 2u) << plain.r.err;
  EXPECT_EQ(lines[0], dispersion::check_heading);
  EXPECT_EQ(lines[lines.size() - 3],
            "1500 of 6000 poles off the exact value by more than 0.001*(S+|exact|), S = 2.0965188E+00 the largest "
            "|exact|; largest difference 2.3369980E-02 at w = -1.2000000E+00");
  EXPECT_EQ(lines[lines.size() - 2].find("quorvel: warning: 2 poles fall exactly on a jump"), 0u);
  EXPECT_EQ(lines.back(), plain_lines[0]);
  EXPECT_EQ(plain_lines[1],
            "quorvel: warning: 1500 of 6000 poles printed differ from the exact transform of the interpolated table "
            "by more than 0.001*(S+|exact|), S = 2.0965188E+00 the largest |exact|; the worst at w = -1.2000000E+00: "
            "1.4132874E+00 against the exact "
            "1.3899174E+00. --exact prints the exact values, --check lists those poles");
  for (std::size_t k = 1; k + 3 < lines.size(); ++k) EXPECT_EQ(lines[k].find("Infinity"), std::string::npos);
}

}  // namespace
