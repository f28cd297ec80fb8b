// quorvel --anchor and --tail end to end: the rows are the library's values
// with the layer, at every thread count; the line on standard error that
// says what was added; --exact's value at +-W; the refusals, before anything
// is written.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quorvel-suite/dispersion/kk_beyond.h>

#include "cli/options.h"
#include "e2e.h"
#include "support/oscillator_table.h"
#include "support/quorvel_run.h"

namespace dispersion = quorvel_suite::dispersion;
namespace cli = quorvel_suite::cli;

namespace {

namespace fs = std::filesystem;
using quorvel_run::es15;

// Start of the record the exact mode prints on standard output just before the row of a pole at
// ±W; the test appends the range and the pole, so W = 4 and pole -4 give "... END POINT -4 4 -4".
const std::string end_point = " *****ZOLK R104 RCAUCH ... SINGULARITY AT END POINT ";

// Drops the leading blanks that pad an es15 column, since the message on standard error quotes the
// numbers bare. The field must hold a non-blank character: on a blank one find_first_not_of gives
// npos and substr throws.
std::string trimmed(const std::string& field) { return field.substr(field.find_first_not_of(' ')); }

// Writes test.dat in the layout the program reads by default: label in column 1, ω in column 2,
// χ'' in column 5, zeros between. The label is 1 on each row, which is why the expected rows start
// with es15(1.0). impir needs at least as many values as ws.
fs::path dir_with(const std::string& name, const std::vector<double>& ws, const std::vector<double>& impir) {
  const fs::path dir = e2e::scratch_dir() / name;
  fs::create_directories(dir);
  std::string text;
  // Thirteen records match the default of --header-records, which no run in these tests sets;
  // another number would lose data rows or read a header as data.
  for (int i = 0; i < 13; ++i) text += "# header\n";
  for (std::size_t i = 0; i < ws.size(); ++i)
    text += "1 " + cli::real_text(ws[i]) + " 0 0 " + cli::real_text(impir[i]) + "\n";
  e2e::write_file(dir / "test.dat", text);
  return dir;
}

// A straight line up to W = 4, continued by the tail, on poles around and beyond W.
const std::vector<double> line_ws = {0.0, 1.0, 4.0}, line_impir = {0.0, 0.1875, 0.75};
// Both ends ±W, the anchor 0.5, a pole just inside W and one beyond it. The order matters: the
// message quotes the first pole, -4, and the last, 6.
const std::vector<double> line_poles = {-4.0, -1.5, 0.5, 3.999, 4.0, 6.0};

// The expected rows come from the library called with the same table, poles and options, then
// formatted as the program prints them, so command-line parsing, file reading and printing are
// what is compared.
TEST(QuorvelBeyond, ExactWithTailPrintsTheLayerAndTheValueAtW) {
  const fs::path dir = dir_with("exact_tail", line_ws, line_impir);
  std::string poles;
  for (const double w : line_poles) poles += cli::real_text(w) + "\n";
  e2e::write_file(dir / "poles.txt", poles);
  const auto r =
      quorvel_run::run_everywhere(dir, {"--exact", "--tail=2", "--anchor=0.5:0.25", "--poles-file=poles.txt"});
  // Must mirror the command line above: --tail=2 is the power tail with p = 2, --anchor=0.5:0.25
  // the pair {0.5, 0.25}.
  dispersion::beyond_options o;
  o.tail = dispersion::tail_kind::power;
  o.p = 2.0;
  o.anchors = {{0.5, 0.25}};
  dispersion::beyond_info info;
  const dispersion::kk_exact_result x = dispersion::kk_exact(line_ws, line_impir, line_poles, 1, o, &info);
  std::string rows;
  for (std::size_t i = 0; i < line_poles.size(); ++i) {
    // Of the six poles only -4 and 4 meet this, so two end-point records stand among the six rows,
    // each before its own.
    if (std::fabs(line_poles[i]) == 4.0) rows += end_point + "-4 4 " + cli::real_text(line_poles[i]) + "\n";
    rows += es15(1.0) + es15(line_poles[i]) + es15(x.values[i]) + "\n";
  }
  EXPECT_EQ(r.r.status, 0);
  EXPECT_EQ(r.r.out, rows);
  // At the first pole, -W, the table's integral alone diverges because χ''(W) = 0.75 is not zero,
  // so the whole value x.values[0] is expected as the amount added. At the last pole, 6, the
  // amount is info.added.back().
  EXPECT_EQ(r.r.err,
            "quorvel: beyond the end of the table (W = 4): the tail χ''(W)·(W/ω)^p, χ''(W) = 0.75, with "
            "p = 2, and 1 anchor; added " +
                trimmed(es15(x.values[0])) + " at the first pole, w = -4.0000000E+00, and " +
                trimmed(es15(info.added.back())) + " at the last, w = 6.0000000E+00\n");
  // The anchor is printed as given.
  EXPECT_NE(r.r.out.find("5.0000000E-01  2.5000000E-01\n"), std::string::npos);
}

// The anchors are the oscillator's own χ' at 0 and 5, and the exponent is fitted, so the message
// must quote the p the library found, info.layer.p, rather than one given by the user.
TEST(QuorvelBeyond, DefaultRunAddsTheLayerToTheQuadratureAtEveryThreadCount) {
  const oscillator::table t = oscillator::tabulated(40);
  const fs::path dir = dir_with("default", t.ws, t.impir);
  const double x0 = oscillator::chi1(0.0), x5 = oscillator::chi1(5.0);
  const auto r = quorvel_run::run_everywhere(
      dir, {"--anchor=0:" + cli::real_text(x0), "--anchor=5:" + cli::real_text(x5), "--tail=fit"});
  dispersion::beyond_options o;
  o.anchors = {{0.0, x0}, {5.0, x5}};
  o.tail = dispersion::tail_kind::fit;
  // The run gives no pole options, so the library's default grid must equal the program's: 6000
  // poles from -8 in steps of 16/6000, the last at 7.9973333, as the message below says.
  const std::vector<double> poles = dispersion::pole_grid();
  dispersion::beyond_info info;
  const dispersion::kk_quadrature_result q = dispersion::kk_quadrature(t.ws, t.impir, poles, 0.001, 1, true, o, &info);
  std::string rows;
  for (std::size_t i = 0; i < poles.size(); ++i) rows += es15(1.0) + es15(poles[i]) + es15(q.values[i]) + "\n";
  EXPECT_EQ(r.r.status, 0);
  EXPECT_EQ(r.r.out, rows);
  // Only the first line is compared, because the self-check may add its warning after it.
  const std::string first_line = r.r.err.substr(0, r.r.err.find('\n'));
  // Rows 380 to 400 by index are the last 21 of a table of 401, hence ws[380] as the lower end of
  // the fit. A different density in tabulated(40) would move that index.
  EXPECT_EQ(first_line, "quorvel: beyond the end of the table (W = 10): the tail χ''(W)·(W/ω)^p, χ''(W) = " +
                            cli::real_text(t.impir.back()) + ", with p = " + cli::real_text(info.layer.p) +
                            " fitted in log–log to the last 21 rows (ω from " + cli::real_text(t.ws[380]) +
                            " to 10), and 2 anchors; added " + trimmed(es15(info.added.front())) +
                            " at the first pole, w = -8.0000000E+00, and " + trimmed(es15(info.added.back())) +
                            " at the last, w = 7.9973333E+00");
  EXPECT_EQ(r.side, std::nullopt);
}

// --check compares like with like: the exact side carries the layer too,
// its anchors fitted to the exact transform, as the library's self-check has it.
TEST(QuorvelBeyond, CheckComparesBothSidesWithTheLayer) {
  const oscillator::table t = oscillator::tabulated(40);
  const fs::path dir = dir_with("check", t.ws, t.impir);
  const double x0 = oscillator::chi1(0.0), x4 = oscillator::chi1(4.0);
  const auto r = quorvel_run::run(
      dir, {"--check", "--anchor=0:" + cli::real_text(x0), "--anchor=4:" + cli::real_text(x4), "--tail=3"});
  dispersion::beyond_options o;
  o.anchors = {{0.0, x0}, {4.0, x4}};
  o.tail = dispersion::tail_kind::power;
  o.p = 3.0;
  // The library's self-check is asked for with the same anchors and tail, so its report already
  // has the layer on both sides.
  const dispersion::kk_quadrature_result q =
      dispersion::kk_quadrature(t.ws, t.impir, dispersion::pole_grid(), 0.001, 1, true, o);
  // Stops here if no check was made, since the report read below would then mean nothing.
  ASSERT_TRUE(q.check.made);
  EXPECT_EQ(r.r.status, 0);
  // Finds the start of the last line: the search begins before the final newline, so for "a\nb\n"
  // it stops at index 1 and gives 2. With a single line rfind gives npos, and npos + 1 is 0, the
  // whole text.
  const std::size_t summary = r.r.err.rfind('\n', r.r.err.size() - 2) + 1;
  EXPECT_EQ(r.r.err.substr(summary), q.check.report.summary + "\n");
}

// One directory serves all cases, as a refused run is expected to leave it alone. The first two
// messages name test.dat because W and the row count are known only from the table; the third
// follows from the arguments alone and points to --help. All three end with status 2.
TEST(QuorvelBeyond, RefusalsEndTheRunBeforeAnythingIsWritten) {
  const fs::path dir = dir_with("refused", line_ws, line_impir);
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"--anchor=4:1"},
       2,
       "quorvel: test.dat: anchor 1 (w = 4) is not inside the table's range: its |w| must be below W = 4\n"},
      {{"--exact", "--tail=fit"},
       2,
       "quorvel: test.dat: the table has 3 rows: a tail is fitted to 10 of them at least; give its exponent "
       "instead\n"},
      {{"--anchor=0:1", "--anchor=-0:1"},
       2,
       "quorvel: --anchor: anchor 2 (w = -0) is at the |w| of anchor 1 (w = 0): χ' is even, so ±w are one point "
       "(try 'quorvel --help')\n"},
  };
  for (const auto& c : cases) {
    const auto r = quorvel_run::run(dir, c.args);
    EXPECT_EQ(r.r.status, c.status) << c.args[0];
    // Empty output shows that the refusal came before the first row was printed.
    EXPECT_EQ(r.r.out, "") << c.args[0];
    EXPECT_EQ(r.r.err, c.err) << c.args[0];
  }
}

// On a pole that is an anchor the row prints the anchor's value; the line
// says what the layer added there to the transform, in both modes.
TEST(QuorvelBeyond, TheLineGivesWhatWasAddedOnAnAnchorNotItsValue) {
  const oscillator::table t = oscillator::tabulated(40);
  const fs::path dir = dir_with("added_on_anchor", t.ws, t.impir);
  const double x0 = oscillator::chi1(0.0), x5 = oscillator::chi1(5.0);
  e2e::write_file(dir / "poles.txt", "0\n2\n5\n");
  const std::vector<double> poles = {0.0, 2.0, 5.0};
  dispersion::beyond_options o;
  o.anchors = {{0.0, x0}, {5.0, x5}};
  o.tail = dispersion::tail_kind::power;
  o.p = 3.0;
  for (const bool exact : {true, false}) {
    // --quiet removes the self-check's warning but not the line about the layer, so standard error
    // can be compared whole below.
    std::vector<std::string> args = {"--anchor=0:" + cli::real_text(x0), "--anchor=5:" + cli::real_text(x5), "--tail=3",
                                     "--poles-file=poles.txt", "--quiet"};
    if (exact) args.push_back("--exact");
    const auto r = quorvel_run::run(dir, args);
    dispersion::beyond_info info;
    if (exact)
      dispersion::kk_exact(t.ws, t.impir, poles, 1, o, &info);
    else
      dispersion::kk_quadrature(t.ws, t.impir, poles, 0.001, 1, false, o, &info);
    ASSERT_EQ(info.added.size(), 3u);
    // Tells the two quantities apart: what is added at the anchor 0 is below 1 % of x0, while the
    // row printed there is x0 itself. A message quoting the value instead would fail the
    // comparison below.
    EXPECT_LT(std::fabs(info.added.front()), 0.01 * std::fabs(x0)) << exact;
    EXPECT_EQ(r.r.status, 0);
    EXPECT_NE(r.r.out.find(es15(0.0) + es15(x0) + "\n"), std::string::npos) << exact;
    EXPECT_EQ(r.r.err, "quorvel: beyond the end of the table (W = 10): the tail χ''(W)·(W/ω)^p, χ''(W) = " +
                           cli::real_text(t.impir.back()) + ", with p = 3, and 2 anchors; added " +
                           trimmed(es15(info.added.front())) + " at the first pole, w = 0.0000000E+00, and " +
                           trimmed(es15(info.added.back())) + " at the last, w = 5.0000000E+00\n")
        << exact;
  }
}

}  // namespace
