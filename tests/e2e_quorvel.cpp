// quorvel end to end: the example against its committed output and against the
// closed-form partner, and the variants of the table (range ending at 8 and
// below it, equal first frequencies, a step with its fort.21 records, layout
// that changes nothing, infinite values that must not hang a run, and the
// failures), at 1, 2, 3 and 8 threads: the output never depends on them.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e.h"
#include "support/oscillator_table.h"
#include "support/printed.h"
#include "support/quorvel_run.h"
#include "support/runs.h"

namespace {

namespace fs = std::filesystem;
using oscillator::pole;
using quorvel_run::es15;

constexpr double pi = 3.141592653589793;
const std::string end_point_text = " *****ZOLK R104 RCAUCH ... SINGULARITY AT END POINT";
const std::string accuracy_text = " ZOLK R104 RCAUCH ... TOO HIGH ACCURACY REQUIRED";

// Checks the result rows records[first ..] (as many as there are): 45
// characters each, column 1 of the last data row, then the pole grid.
void expect_rows(const std::vector<std::string>& records, std::size_t first, double column1) {
  const std::string label = es15(column1);
  for (std::size_t r = first; r < records.size(); ++r) {
    const int i = static_cast<int>(r - first) + 1;
    ASSERT_EQ(records[r].size(), 45u) << "row " << i;
    ASSERT_EQ(probe::field(records[r], 1, 15), label) << "row " << i;
    ASSERT_EQ(probe::field(records[r], 2, 15), es15(pole(i))) << "row " << i;
  }
}

// A normal end of a run (probe::expect_normal_end) with nothing on standard
// error but the warnings `err`, and `leading` diagnostic records followed by
// the 6000 result rows. Returns the records.
std::vector<std::string> expect_normal_run(const e2e::run_result& r, std::size_t leading, double column1,
                                           const std::string& err = "") {
  e2e::run_result without_warnings = r;
  EXPECT_EQ(r.err, err);
  without_warnings.err.clear();
  const auto out = probe::expect_normal_end(without_warnings);
  EXPECT_EQ(out.size(), leading + 6000);
  expect_rows(out, leading, column1);
  return out;
}

// A table file: `header` records, then one record per row, its numbers
// separated by blanks in shortest round-trip form.
std::string table(int header, const std::vector<std::vector<double>>& rows) {
  std::string text;
  for (int i = 0; i < header; ++i) text += "# header " + std::to_string(i + 1) + "\n";
  for (const auto& row : rows) {
    std::string line;
    for (const double x : row) {
      if (!line.empty()) line += ' ';
      line += probe::shortest_text(x);
    }
    text += line + "\n";
  }
  return text;
}

// Rows (label, w, 0, 0, chi''(w)) of the example's oscillator for w = first,
// first + h, ... (count rows).
std::vector<std::vector<double>> oscillator_rows(double first, double h, int count) {
  std::vector<std::vector<double>> rows;
  for (int i = 0; i < count; ++i) {
    const double w = first + i * h;
    rows.push_back({static_cast<double>(i + 1), w, 0.0, 0.0, oscillator::chi2(w)});
  }
  return rows;
}

// -(1/pi) times the (principal value) integral of g(x) / (w - x) over [-W, W]
// for the table's own odd, piecewise linear g, in closed form segment by
// segment (w not on a table frequency).
double transformed_interpolant(const std::vector<std::vector<double>>& rows, double w) {
  double total = 0.0;
  for (std::size_t k = 0; k + 1 < rows.size(); ++k) {
    const double x1 = rows[k][1], x2 = rows[k + 1][1];
    const double beta = (rows[k + 1][4] - rows[k][4]) / (x2 - x1);
    const double alpha = rows[k][4] - beta * x1;
    // g = alpha + beta x on [x1, x2]; -alpha + beta x on [-x2, -x1].
    total += (alpha + beta * w) * std::log(std::fabs((w - x1) / (w - x2))) - beta * (x2 - x1);
    total += (-alpha + beta * w) * std::log(std::fabs((w + x2) / (w + x1))) - beta * (x2 - x1);
  }
  return -total / pi;
}

// The self-check's warning on the example: 59 poles off.
std::string example_warnings() { return e2e::example_text("expected/quorvel.err"); }

// quorvel in dir on `text` as its test.dat, at one thread.
quorvel_run::result run_on(const fs::path& dir, const std::string& text) {
  e2e::write_file(dir / "test.dat", text);
  return quorvel_run::run(dir, {});
}

// The same at every thread count, which must leave the same status, streams
// and fort.21 (quorvel_run::run_everywhere); returns the run at one thread.
quorvel_run::result run_everywhere(const fs::path& dir, const std::string& text, double time_limit = 60.0) {
  e2e::write_file(dir / "test.dat", text);
  return quorvel_run::run_everywhere(dir, {}, time_limit);
}

// fort.21 as a run left it against the one expected: both absent, or the same bytes.
void expect_same_side(const std::optional<std::string>& side, const std::optional<std::string>& expected) {
  EXPECT_EQ(side.has_value(), expected.has_value()) << "fort.21 " << (side ? "written" : "not written");
  if (side && expected) probe::expect_same_text(*side, *expected, "fort.21");
}

TEST(Quorvel, ExampleGivesTheExpectedOutput) {
  const fs::path dir = e2e::scratch_dir();
  e2e::copy_example("test.dat", dir);
  // A run that writes no accuracy record leaves a fort.21 of an earlier run
  // alone, and says that it is not this run's.
  e2e::write_file(dir / "fort.21", "earlier run\n");
  const auto [r, side] = quorvel_run::run_everywhere(dir);
  probe::expect_same_text(r.out, e2e::example_text("expected/quorvel.out"));
  EXPECT_EQ(side, "earlier run\n");
  const auto rows = expect_normal_run(
      r, 0, 4001.0,  // column 1 of the last data row
      example_warnings() +
          "quorvel: warning: fort.21 is from an earlier run: this run wrote no accuracy records to it\n");
  ASSERT_EQ(rows.size(), 6000u);
  // The reference points of the pole grid.
  EXPECT_EQ(pole(1), -8.0);
  EXPECT_EQ(pole(2), -7.997333333333334);
  EXPECT_EQ(pole(3000), -0.002666666666667261);
  EXPECT_EQ(pole(3001), 0.0);
  EXPECT_EQ(pole(6000), 7.997333333333334);
  EXPECT_EQ(probe::field(rows[0], 2, 15), " -8.0000000E+00");
  EXPECT_EQ(probe::field(rows[1], 2, 15), " -7.9973333E+00");
  EXPECT_EQ(probe::field(rows[2999], 2, 15), " -2.6666667E-03");
  EXPECT_EQ(probe::field(rows[3000], 2, 15), "  0.0000000E+00");
  EXPECT_EQ(probe::field(rows[5999], 2, 15), "  7.9973333E+00");
}

TEST(Quorvel, ExampleAgainstTheClosedFormPartner) {
  // The error budget of a pole w:
  // - truncation at W = 10: the missing tails, with chi''(y) ~ wp2 gamma / y^3,
  //   (1/pi) int_W^inf chi''(y) 2y / (y^2 - w^2) dy
  //   = (2 wp2 gamma / (pi w^2)) (ln((W + w) / (W - w)) / (2w) - 1/W);
  // - linear interpolation at the spacing h of the table: h^2 / 8 max|g''|,
  //   g'' from second differences of chi'' at that spacing;
  // - the accuracy 0.001: the absolute tolerance of the folded walk, over pi.
  const auto rows = e2e::records(e2e::example_text("expected/quorvel.out"));
  ASSERT_EQ(rows.size(), 6000u);
  const double big_w = 10.0;
  const double h = 1.0 / 400.0;
  double max_g2 = 0.0;
  for (int i = 1; i < 4000; ++i) {
    const double w = i * h;
    max_g2 = std::max(
        max_g2, std::fabs(oscillator::chi2(w + h) - 2.0 * oscillator::chi2(w) + oscillator::chi2(w - h)) / (h * h));
  }
  const double interpolation = h * h / 8.0 * max_g2;
  const double tolerance = 0.001 / pi;
  auto truncation = [big_w](double w) {
    w = std::fabs(w);
    if (w < 1e-3) return 2.0 * oscillator::wp2 * oscillator::gamma / (3.0 * pi * big_w * big_w * big_w);
    return 2.0 * oscillator::wp2 * oscillator::gamma / (pi * w * w) *
           (std::log((big_w + w) / (big_w - w)) / (2.0 * w) - 1.0 / big_w);
  };

  std::vector<double> errors, budgets;
  int within = 0;
  int off = 0;
  double worst = 0.0;
  for (int i = 1; i <= 6000; ++i) {
    const double w = pole(i);
    const double error = std::fabs(probe::field_value(rows[i - 1], 3, 15) - oscillator::chi1(w));
    const double budget = truncation(w) + interpolation + tolerance;
    errors.push_back(error);
    budgets.push_back(budget);
    if (error <= 2.0 * budget) ++within;
    // Off by several percent: beyond twice the budget and by more than 2% of
    // the partner itself.
    if (error > 2.0 * budget && error > 0.02 * std::fabs(oscillator::chi1(w))) ++off;
    worst = std::max(worst, error);
  }
  std::nth_element(errors.begin(), errors.begin() + 3000, errors.end());
  std::nth_element(budgets.begin(), budgets.begin() + 3000, budgets.end());
  const double median_error = errors[3000];
  const double median_budget = budgets[3000];
  // The truncation alone is about 2.6e-4 at the median pole: the error cannot
  // be much smaller, and should not exceed the whole budget.
  EXPECT_GT(median_error, 0.25 * median_budget);
  EXPECT_LT(median_error, median_budget);
  EXPECT_GE(within, 5880) << "poles within twice the budget";
  // A first try spanning the whole rest of a walk that passes its test by
  // coincidence: measured on this example.
  EXPECT_EQ(off, 22);
  EXPECT_LT(worst, 0.05);
}

TEST(Quorvel, RangeEndingAtEightPutsTheEndPointLineBeforeRowOne) {
  const fs::path dir = e2e::scratch_dir();
  const auto rows = oscillator_rows(0.0, 0.05, 161);  // up to 8.0 exactly
  ASSERT_EQ(rows.back()[1], 8.0);
  const auto [run, side] = run_everywhere(dir, table(13, rows));
  const auto out = expect_normal_run(
      run, 1, 161.0,
      "quorvel: warning: 98 of 6000 poles printed differ from the exact transform of the interpolated table by "
      "more than 0.001*(S+|exact|), S = 1.2817256E+00 the largest |exact|; the worst at w = -1.1466667E+00: "
      "8.6733467E-01 against the exact 8.0101288E-01. "
      "--exact prints the exact values, --check lists those poles\n");
  ASSERT_EQ(out.size(), 6001u);
  EXPECT_EQ(probe::values_after(out[0], end_point_text), (std::vector<double>{-8.0, 8.0, -8.0}));
  EXPECT_EQ(probe::field(out[1], 3, 15), " -0.0000000E+00");
  EXPECT_FALSE(side) << "fort.21 was written";
}

TEST(Quorvel, RangeBelowEightIntegratesOuterPolesPlainly) {
  // W = 5.02 lies on no pole: poles with |w| > W lie outside the range and
  // get the plain integral, which must match the closed form of the table's
  // own interpolant to the accuracy of the walk.
  const fs::path dir = e2e::scratch_dir();
  const auto rows = oscillator_rows(0.0, 0.02, 252);
  const auto out = expect_normal_run(
      run_on(dir, table(13, rows)).r, 0, 252.0,
      "quorvel: warning: 22 of 6000 poles printed differ from the exact transform of the interpolated table by "
      "more than 0.001*(S+|exact|), S = 1.2826794E+00 the largest |exact|; the worst at w = -1.7600000E-01: "
      "5.9081354E-01 against the exact 5.6431661E-01. "
      "--exact prints the exact values, --check lists those poles\n");
  ASSERT_EQ(out.size(), 6000u);
  int outside = 0;
  for (int i = 1; i <= 6000; ++i) {
    const double w = pole(i);
    if (std::fabs(w) <= rows.back()[1]) continue;
    ++outside;
    const double expected = transformed_interpolant(rows, w);
    EXPECT_NEAR(probe::field_value(out[i - 1], 3, 15), expected, 5e-4 * std::fabs(expected) + 1e-7) << "w = " << w;
  }
  EXPECT_EQ(outside, 1118 + 1117);  // the grid holds -8 but not 8
}

TEST(Quorvel, EqualFirstFrequenciesStopTheRunWithTheRowsSoFar) {
  // Rows 1 and 2 both at 1e-5: the first node with |x| <= 1e-5 stops the run.
  // Every pole before it only looked up brackets above 1e-5, exactly as it
  // would in the same table without its first row.
  const fs::path with_pair = e2e::scratch_dir();
  const fs::path without = with_pair / "without";
  fs::create_directories(without);
  auto rows = oscillator_rows(1e-5, 0.05, 180);
  const auto single = run_on(without, table(13, rows)).r;
  rows.insert(rows.begin(), rows.front());
  const auto stopped = run_everywhere(with_pair, table(13, rows)).r;
  EXPECT_EQ(stopped.status, 0);
  // The stop line stays the last line; the warnings before it say why.
  EXPECT_EQ(stopped.err,
            "quorvel: warning: test.dat, record 14: the table starts at ω = 1e-05, above 0; quorvel extends the "
            "line through rows 1 and 2 down to ω = 0: add a row at ω = 0 (where χ'' of a response function is 0) "
            "if that is not what you mean\n"
            "quorvel: warning: test.dat, records 14 and 15: rows 1 and 2 share the frequency ω = 1e-05, so the "
            "line through them, which quorvel extends down to ω = 0, is undefined, and the pole "
            "w = -4.714666666666666 needs it there: give rows 1 and 2 different frequencies\n"
            "STOP failure in polint\n");
  bool complete = false;
  const auto out = e2e::records(stopped.out, &complete);
  EXPECT_TRUE(complete);
  EXPECT_GT(out.size(), 0u);
  EXPECT_LT(out.size(), 6000u);
  EXPECT_EQ(single.status, 0);
  probe::expect_same_text(single.out.substr(0, stopped.out.size()), stopped.out);
}

TEST(Quorvel, StepInTheTableWritesAccuracyRecords) {
  // Rows 21 and 22 share the frequency 1.0 with values 0.1 and 0.6: equal
  // frequencies inside the table never stop the run, and the poles -1 and 1
  // sit on the step, where the folded integral has a logarithmic singularity.
  // Each writes one record; fort.21 of an earlier run is replaced.
  const fs::path dir = e2e::scratch_dir();
  std::vector<std::vector<double>> rows;
  for (int i = 0; i <= 180; ++i) {
    const double w = i * 0.05;
    if (i == 20) rows.push_back({0.0, 1.0, 0.0, 0.0, 0.1});
    rows.push_back({0.0, w, 0.0, 0.0, i < 20 ? 0.1 * w : 0.1 * w + 0.5});
  }
  e2e::write_file(dir / "fort.21", "earlier run\n");
  const auto [run, side] = run_everywhere(dir, table(13, rows));
  const auto out = expect_normal_run(
      run, 0, 0.0,
      "quorvel: warning: fort.21 holds 2 accuracy records, for 2 poles from w = -1 to w = 1: the quadrature "
      "reached its halving limit there (a step, a spike or a NaN in the table), and those values carry an "
      "unresolved piece\n"
      "quorvel: warning: 1500 of 6000 poles printed differ from the exact transform of the interpolated table by "
      "more than 0.001*(S+|exact|), S = 2.0965188E+00 the largest |exact|; the worst at w = -1.2000000E+00: "
      "1.4132874E+00 against the exact 1.3899174E+00. "
      "--exact prints the exact values, --check lists those poles\n");
  for (const auto& row : out) EXPECT_TRUE(std::isfinite(probe::field_value(row, 3, 15))) << row;
  ASSERT_TRUE(side) << "no fort.21";
  const auto records = e2e::records(*side);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(probe::values_after(records[0], accuracy_text), (std::vector<double>{0.0, 0x1p-31, -1.0}));
  EXPECT_EQ(probe::values_after(records[1], accuracy_text), (std::vector<double>{0.0, 0x1p-31, 1.0}));
}

TEST(Quorvel, LayoutOfTheTableChangesNothing) {
  // Blank records among the header and the rows, numbers after the fifth,
  // commas, CR LF line ends and trailing blank lines: the same output.
  const fs::path dir = e2e::scratch_dir();
  const auto lines = e2e::records(e2e::example_text("test.dat"));
  std::string text;
  int data = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const bool is_data = !lines[i].empty() && lines[i][0] != '#';
    std::string line = lines[i];
    if (is_data) {
      ++data;
      if (data % 3 == 0) line += " 7.5 -1e300";
      if (data % 5 == 0) std::replace(line.begin(), line.end(), ' ', ',');
      if (data % 250 == 0) text += "   \r\n";
    }
    text += line + "\r\n";
  }
  text += "\n  \n\n";
  const auto r = run_on(dir, text).r;
  expect_normal_run(r, 0, 4001.0, example_warnings());
  probe::expect_same_text(r.out, e2e::example_text("expected/quorvel.out"));
}

TEST(Quorvel, NullValuesLeaveWhatTheirItemsHeld) {
  // An empty item between commas reads nothing: χ'' and ω stay as the table
  // was made (0), the label stays that of the row before; with --columns
  // too. The rows are those of the table with those values written out.
  const auto rows = oscillator_rows(0.0, 0.05, 101);
  const auto text_with = [&](int row, int column, const std::string& text, int columns) {
    std::string out = "# header\n";
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
      std::vector<std::string> f;
      for (const double x : rows[static_cast<std::size_t>(i)]) f.push_back(probe::shortest_text(x));
      if (columns == 7) f = {f[0], "0", "0", "0", f[4], f[1], "0"};  // ω in column 6
      if (i == row) f[static_cast<std::size_t>(column - 1)] = text;
      std::string line = f[0];
      for (std::size_t k = 1; k < f.size(); ++k) line += "," + f[k];
      out += line + "\n";
    }
    return out;
  };
  const struct {
    const char* name;
    int row, column, columns;
    std::string written;  // what the empty item stands for
  } cases[] = {
      {"ω", 30, 2, 5, "0"},
      {"the label of the last row", 100, 1, 5, "100"},
      // A comma that ends a record is no empty item: χ'' is not last here.
      {"χ'' in column 5 of 7", 40, 5, 7, "0"},
      {"ω in column 6 of 7", 30, 6, 7, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = e2e::scratch_dir() / c.name;
    fs::create_directories(dir);
    std::vector<std::string> args = {"--header-records=1", "--poles=300", "--quiet"};
    if (c.columns == 7) args.push_back("--columns=6,5");
    e2e::write_file(dir / "test.dat", text_with(c.row, c.column, "", c.columns));
    const auto empty = quorvel_run::run(dir, args, 2).r;
    e2e::write_file(dir / "test.dat", text_with(c.row, c.column, c.written, c.columns));
    const auto written = quorvel_run::run(dir, args, 2).r;
    EXPECT_EQ(empty.status, written.status);
    EXPECT_EQ(empty.err, written.err);
    probe::expect_same_text(empty.out, written.out);
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_EQ(e2e::records(empty.out).size(), 300u);
  }
}

TEST(Quorvel, UnusableTablesEndTheRunBeforeAnyRow) {
  struct failure_case {
    const char* name;
    std::function<std::string()> text;  // empty: no test.dat at all
    std::string message;                // expected in standard error
  };
  const std::vector<std::vector<double>> two = {{1.0, 0.0, 0.0, 0.0, 0.0}, {2.0, 0.5, 0.0, 0.0, 0.1}};
  const failure_case cases[] = {
      {"missing file", nullptr, "test.dat"},
      {"short header", [] { return table(10, {}); }, "ends after 10 of its 13 header records"},
      {"malformed value", [] { return table(13, {}) + "1 0 0 0 0\n2 0.5 x 0 0.1\n3 1 0 0 0.2\n"; }, "item 3"},
      {"row short of five numbers", [] { return table(13, {}) + "1 0 0 0 0\n2 0.5 0 0\n3 1 0 0 0.2\n"; },
       "end of file"},
      {"no data rows", [] { return table(13, {}) + "\n\n"; }, "0 data rows"},
      {"one data row",
       [] {
         return table(13, {{1.0, 0.0, 0.0, 0.0, 0.0}});
       },
       "1 data row"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = e2e::scratch_dir() / c.name;
    fs::create_directories(dir);
    const auto r = c.text ? run_everywhere(dir, c.text()) : quorvel_run::run_everywhere(dir);
    probe::expect_failure(r.r, {"quorvel", c.message});
    EXPECT_FALSE(r.side) << "fort.21 was written";
  }
  // Two rows are enough.
  const fs::path dir = e2e::scratch_dir() / "two rows";
  fs::create_directories(dir);
  expect_normal_run(run_on(dir, table(13, two)).r, 0, 2.0,
                    "quorvel: warning: 5625 of 6000 poles lie beyond the range [−W, W] = [-0.5, 0.5] of test.dat, "
                    "where χ' holds only the tail of the table's integral: if the poles are in another unit than the "
                    "frequencies, give the poles in theirs\n");
}

TEST(Quorvel, FailedWritesEndTheRunWhileThePolesAreComputed) {
  // Standard output on a full device, or fort.21 a link to one: the write that
  // fails ends the run with status 1 and a message, at every thread count,
  // with the workers still busy on later poles.
  std::vector<std::vector<double>> step;
  for (int i = 0; i <= 180; ++i) {
    const double w = i * 0.05;
    if (i == 20) step.push_back({0.0, 1.0, 0.0, 0.0, 0.1});
    step.push_back({0.0, w, 0.0, 0.0, i < 20 ? 0.1 * w : 0.1 * w + 0.5});
  }
  for (const bool side_file : {false, true}) {
    for (const char* threads : probe::thread_counts) {
      SCOPED_TRACE(testing::Message() << (side_file ? "fort.21" : "standard output") << ", " << threads << " threads");
      const fs::path dir = e2e::scratch_dir() / (std::to_string(side_file) + "_" + threads);
      fs::create_directories(dir);
      e2e::write_file(dir / "test.dat", table(13, step));
      if (side_file) fs::create_symlink("/dev/full", dir / "fort.21");
      e2e::child_options options = quorvel_run::within(60.0);
      options.env = {std::string("OMP_NUM_THREADS=") + threads};
      const auto r = e2e::run_program(QUORVEL_PATH, dir, side_file ? "" : "/dev/full", options);
      EXPECT_FALSE(r.timed_out);
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find(side_file ? "fort.21" : "standard output"), std::string::npos) << r.err;
    }
  }
}

// The committed fixtures of tests/fixtures/quorvel (made by its generator with
// the build they describe): each table's standard output, standard error,
// exit status and fort.21, byte for byte, at every thread count; with --quiet
// the same without the warnings.
TEST(Quorvel, FixturesGiveTheirExpectedOutputsAtEveryThreadCount) {
  const fs::path fixtures = fs::path(FIXTURES_DIR) / "quorvel";
  const auto names = e2e::records(e2e::read_file(fixtures / "cases"));
  ASSERT_GE(names.size(), 4u);
  for (const std::string& name : names) {
    const fs::path base = fixtures / name;
    const std::string text = e2e::read_file(base.string() + ".dat");
    const std::string out = e2e::read_file(base.string() + ".out");
    const std::string err = e2e::read_file(base.string() + ".err");
    const int status = std::stoi(e2e::read_file(base.string() + ".status"));
    const fs::path side = base.string() + ".fort21";
    const std::optional<std::string> expected_side =
        fs::exists(side) ? std::optional<std::string>(e2e::read_file(side)) : std::nullopt;
    {
      SCOPED_TRACE(name);
      const fs::path dir = e2e::scratch_dir() / name / "every thread count";
      fs::create_directories(dir);
      const auto r = run_everywhere(dir, text);
      EXPECT_EQ(r.r.status, status);
      EXPECT_EQ(r.r.err, err);
      probe::expect_same_text(r.r.out, out, "standard output");
      expect_same_side(r.side, expected_side);
    }
    SCOPED_TRACE(name + " --quiet");
    std::string unwarned;
    for (const std::string& line : e2e::records(err))
      if (line.rfind("quorvel: warning: ", 0) != 0) unwarned += line + "\n";
    const fs::path dir = e2e::scratch_dir() / name / "quiet";
    fs::create_directories(dir);
    e2e::write_file(dir / "test.dat", text);
    const auto r = quorvel_run::run(dir, {"--quiet"});
    EXPECT_EQ(r.r.status, status);
    EXPECT_EQ(r.r.err, unwarned);
    probe::expect_same_text(r.r.out, out, "standard output");
    expect_same_side(r.side, expected_side);
  }
}

TEST(Quorvel, TheSmallestAccuracyAcceptedEnds) {
  // 2^-26: below it no try of the quadrature passes and the walk crept on
  // an ulp at a time; at it, every pole ends. Such a run takes milliseconds:
  // a minute means it hangs. The values agree with the exact partner of the
  // interpolated table far better than at the default accuracy.
  const fs::path dir = e2e::scratch_dir();
  e2e::copy_example("test.dat", dir);
  const auto lowest = std::vector<std::string>{"--accuracy=1.4901161193847656e-08"};
  for (const auto& grid : {std::vector<std::string>{"--poles=3"}, {"--pole-range=-8,-7", "--poles=1"}}) {
    SCOPED_TRACE(grid.front());
    std::vector<std::string> args = grid;
    args.insert(args.end(), lowest.begin(), lowest.end());
    const auto r = quorvel_run::run_everywhere(dir, args, 60.0).r;
    EXPECT_EQ(r.status, 0);
    args.push_back("--exact");
    const auto exact = quorvel_run::run(dir, args).r;
    const auto rows = e2e::records(r.out), exact_rows = e2e::records(exact.out);
    ASSERT_EQ(rows.size(), grid.size() == 1 ? 3u : 1u) << r.out;
    ASSERT_EQ(exact_rows.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].substr(0, 30), exact_rows[i].substr(0, 30));
      EXPECT_NEAR(probe::field_value(rows[i], 3, 15), probe::field_value(exact_rows[i], 3, 15), 1e-6) << rows[i];
    }
  }
}

TEST(Quorvel, InfiniteOrOverflowingValuesNearTheEndDoNotHang) {
  // An infinite chi'' (or one whose sums overflow) in one of the last two rows
  // made a walk cross the last panels in pieces at the halving limit, for
  // ever. Each walk now ends at its first total that is not finite: the run
  // ends, with every row, and the same at every thread count. The infinity
  // is named; a finite value, whose exact transform fits in a double, checks
  // the quadrature's overflow.
  const auto lines = e2e::records(e2e::example_text("test.dat"));
  for (const std::size_t from_end : {1u, 2u}) {
    for (const char* bad : {"Inf", "1e308", "-Infinity"}) {
      SCOPED_TRACE(testing::Message() << bad << " in row " << from_end << " from the end");
      std::string text;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        if (i == lines.size() - from_end) line = line.substr(0, line.rfind(' ') + 1) + bad;
        text += line + "\n";
      }
      const fs::path dir = e2e::scratch_dir() / (std::string(bad) + std::to_string(from_end));
      fs::create_directories(dir);
      const std::string record = std::to_string(4015 - from_end);
      const std::string warning =
          std::string(bad) == "1e308"
              ? std::string(
                    "quorvel: warning: 6000 of 6000 poles printed differ from the exact transform of the "
                    "interpolated table by more than 0.001*(S+|exact|), S = ") +
                    (from_end == 1 ? "2.2113250+304 the largest |exact|; the worst at w = -2.3466667E-01: Infinity "
                                     "against the exact 7.9627961+303"
                                   : "4.4260129+304 the largest |exact|; the worst at w = -3.8346667E+00: Infinity "
                                     "against the exact 1.8665555+304") +
                    ". --exact prints the exact values, --check lists those poles\n"
              : "quorvel: warning: test.dat, record " + record + ": χ'' (column 5) is " +
                    (bad[0] == '-' ? "−Infinity" : "+Infinity") +
                    "; 1 row holds a NaN or an infinity (or a number too large for double precision) in the label, "
                    "ω or χ'': the poles whose quadrature meets such a row print NaN or ±Infinity, or a value it has "
                    "spoilt, and no exact value can check them; mend or remove that row\n";
      // Each run is killed after 5 s, which fails the test.
      expect_normal_run(run_everywhere(dir, text, 5.0).r, 0, 4001.0, warning);
    }
  }
}

}  // namespace
