// The library's API against the programs' own bytes: the example tables and
// the quorvel fixtures, formatted with the programs' field writers and worded
// with their words, at several thread counts (the array sink of quorvel's run
// against the program's sink); bad input as exceptions; two calls at once.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <quorvel-suite/core/es_field.h>
#include <quorvel-suite/dispersion/kramers_kronig.h>
#include <quorvel-suite/exptransform/exponential_transform.h>
#include <quorvel-suite/exptransform/noisy_copy.h>
#include <quorvel-suite/exptransform/table_temperature.h>

#include "e2e.h"
#include "recordio/write_free.h"
#include "words/quorvel_words.h"

namespace core = quorvel_suite::core;
namespace dispersion = quorvel_suite::dispersion;
namespace exptransform = quorvel_suite::exptransform;
namespace recordio = quorvel_suite::recordio;
namespace words = quorvel_suite::words;

namespace {

namespace fs = std::filesystem;

// The numbers of each data record of `text` after `skip` records.
std::vector<std::vector<double>> table_rows(const std::string& text, int skip) {
  std::vector<std::vector<double>> rows;
  std::istringstream in(text);
  std::string line;
  // A text with fewer lines than `skip` ends this loop early and gives no rows; callers that take
  // `rows.back()` need at least one data record.
  for (int i = 0; i < skip && std::getline(in, line); ++i) {
  }
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<double> row;
    std::string token;
    // Fields are split as text first because stream extraction into a double commonly fails on
    // "nan", which would end the row there and lose the columns after it.
    while (fields >> token) {
      double x = 0.0;
      // from_chars also reads "nan" and "inf". The result is not looked at: a token it cannot read
      // stays 0.0 but still takes up its column, so the indices of the later columns do not shift.
      std::from_chars(token.data(), token.data() + token.size(), x);
      row.push_back(x);
    }
    // Blank lines are dropped, so `rows.back()` is the last record that holds fields, even when
    // the text ends in an empty line.
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

// `c` counts from 0, so 1 and 4 pick the second and fifth fields. The access is unchecked: a row
// of `c` fields or fewer must not be passed in.
std::vector<double> column(const std::vector<std::vector<double>>& rows, std::size_t c) {
  std::vector<double> out;
  for (const auto& r : rows) out.push_back(r[c]);
  return out;
}

// Rows of ES fields of width w, d digits, exponent e, as the programs' formats write them.
std::string es_rows(const std::vector<std::vector<double>>& columns, int w, int d, int e) {
  std::string out;
  // The first column sets the number of rows, so there must be at least one column and the others
  // must be at least as long as the first.
  for (std::size_t i = 0; i < columns[0].size(); ++i) {
    // No separator goes between the fields; the blanks come from the padding to width w, which is
    // part of the bytes compared.
    for (const auto& c : columns) core::append_es(out, c[i], w, d, e);
    out += '\n';
  }
  return out;
}

// quorvel's rows "(3Es15.7)": column 1 of the last row, the pole, the value.
std::string quorvel_rows(double column1, const std::vector<double>& poles, const std::vector<double>& values) {
  // The number of rows follows `values`, not `poles`: a run that stopped has fewer values than
  // poles, and the rows then end where the values end.
  std::vector<double> c1(values.size(), column1);
  // Cuts the poles to the length of the values. There must be no more values than poles, or the
  // end iterator would pass the end of `poles`.
  std::vector<double> w(poles.begin(), poles.begin() + static_cast<std::ptrdiff_t>(values.size()));
  return es_rows({c1, w, values}, 15, 7, 0);
}

std::string read_fixture(const std::string& name) { return e2e::read_file(fs::path(FIXTURES_DIR) / "quorvel" / name); }

// The expected bytes are the same for all of these counts, so a result that depends on how the
// work is divided fails here. 1 is the case without division.
const int thread_counts[] = {1, 2, 3, 8};

// The program's words: the library's findings worded as quorvel words them.
const words::form quorvel_words{true, words::shortest};

// Compares text, not numbers with a tolerance: the rows are written with seven decimals and must
// equal the stored output, as must the accuracy records, which are rebuilt from the result's own
// fields.
TEST(LibraryApi, QuadratureGivesQuorvelsRowsAndRecords) {
  // The example, and the fixtures with a NaN, a step, a stop and accuracy
  // records before a stop; none of them has an end-point pole (all tables
  // reach beyond 8).
  struct table_case {
    // Also decides what is expected: a name that contains "stop" means the run must end in
    // polint_stop, any other name that it must finish.
    std::string name;
    std::string text;
    std::string out;
    // The accuracy records expected, empty when the run must give none.
    std::string fort21;
  };
  const table_case cases[] = {
      {"example", e2e::example_text("test.dat"), e2e::read_file(fs::path(EXAMPLES_DIR) / "expected/quorvel.out"), ""},
      {"nan", read_fixture("nan.dat"), read_fixture("nan.out"), read_fixture("nan.fort21")},
      {"step", read_fixture("step.dat"), read_fixture("step.out"), read_fixture("step.fort21")},
      {"stop", read_fixture("stop.dat"), read_fixture("stop.out"), ""},
      {"records_then_stop", read_fixture("records_then_stop.dat"), read_fixture("records_then_stop.out"),
       read_fixture("records_then_stop.fort21")},
  };
  const std::vector<double> poles = dispersion::pole_grid();
  for (const table_case& c : cases) {
    const auto rows = table_rows(c.text, 13);
    // Frequency and imaginary part are the second and fifth fields of a data record; the indices
    // here count from 0.
    const std::vector<double> ws = column(rows, 1), impir = column(rows, 4);
    for (const int threads : thread_counts) {
      SCOPED_TRACE(c.name + " on " + std::to_string(threads) + " threads");
      const auto r = dispersion::kk_quadrature(ws, impir, poles, 0.001, threads);
      // The first field of the table's last row is repeated in front of all the output rows, hence
      // `rows.back()[0]`.
      EXPECT_EQ(quorvel_rows(rows.back()[0], poles, r.values), c.out);
      std::string fort21;
      for (const auto& a : r.accuracy) {
        fort21 += std::string(" ") + words::accuracy_record;
        // `+=` returns the string itself, so the blank is appended first and the number then goes
        // behind it in the same string. A record is thus the words followed by three numbers, each
        // with its blank.
        for (const double x : {a.lo, a.centre, a.w}) recordio::append_real(fort21 += ' ', x);
        fort21 += '\n';
      }
      EXPECT_EQ(fort21, c.fort21);
      const bool stops = c.name.find("stop") != std::string::npos;
      EXPECT_EQ(r.stop, stops ? dispersion::kk_stop::polint_stop : dispersion::kk_stop::none);
      if (stops) {
        // `stop_pole` counts from 0 and the values hold just the poles before it: with three
        // values, poles 0 to 2 are done and pole 3 stopped the run. The sink of the run counts
        // from 1 and would call that pole 4.
        EXPECT_EQ(r.stop_pole, r.values.size());
      }
      EXPECT_TRUE(r.end_points.empty());
      // A record names its pole twice, by index and by frequency. Both must mean the same entry of
      // `poles`, compared without tolerance.
      for (const auto& a : r.accuracy) EXPECT_EQ(poles[a.pole], a.w);
    }
  }
}

TEST(LibraryApi, EndPointPolesAndJumps) {
  // Poles on both ends of [-2, 2], one on the step at 1, and one between.
  const std::vector<double> ws = {0.0, 1.0, 1.0, 2.0}, impir = {0.0, 1.0, 2.0, 0.5};
  // The table starts at 0, yet -2 is an end point too, because the range is the table mirrored
  // about 0. The expected indices are therefore 0 and 3 for the ends and 2 for the step.
  const std::vector<double> poles = {-2.0, -0.5, 1.0, 2.0};
  const auto q = dispersion::kk_quadrature(ws, impir, poles);
  ASSERT_EQ(q.values.size(), 4u);
  ASSERT_EQ(q.end_points.size(), 2u);
  EXPECT_EQ(q.end_points[0].pole, 0u);
  EXPECT_EQ(q.end_points[1].pole, 3u);
  EXPECT_EQ(q.end_points[0].a, -2.0);
  EXPECT_EQ(q.end_points[0].b, 2.0);
  EXPECT_EQ(q.end_points[1].w, 2.0);
  // -0.0 == 0.0 is true, so the comparison alone would accept either zero; signbit is what pins
  // the negative one, which shows as a minus sign in formatted output.
  EXPECT_TRUE(std::signbit(q.values[0]) && q.values[0] == 0.0);
  for (const int threads : thread_counts) {
    const auto x = dispersion::kk_exact(ws, impir, poles, threads);
    EXPECT_EQ(x.end_points, (std::vector<std::size_t>{0, 3}));
    // At frequency 1 the imaginary part goes from 1 to 2. A pole on such a step has no finite
    // principal value, so its index is reported and its value is infinite.
    EXPECT_EQ(x.on_jump, (std::vector<std::size_t>{2}));
    EXPECT_TRUE(std::isinf(x.values[2]));
  }
}

TEST(LibraryApi, ExactAndCheckGiveQuorvelsBytes) {
  // quorvel --exact and --check on the example, against the same computed here.
  const fs::path dir = e2e::scratch_dir();
  // Both programs run in this directory, which needs its own copy of the table; the second run
  // also leaves report.txt there for the loop below to read.
  e2e::copy_example("test.dat", dir);
  const auto exact_run = e2e::run_program_with(QUORVEL_PATH, dir, {"--exact"});
  const auto check_run = e2e::run_program_with(QUORVEL_PATH, dir, {"--check", "--check-report=report.txt"});
  // The statuses are asserted, not just expected, since comparing bytes with the output of a
  // failed run would only bury the cause.
  ASSERT_EQ(exact_run.status, 0);
  ASSERT_EQ(check_run.status, 0);

  const auto rows = table_rows(e2e::example_text("test.dat"), 13);
  const std::vector<double> ws = column(rows, 1), impir = column(rows, 4);
  const std::vector<double> poles = dispersion::pole_grid();
  // Computed once, outside the loop: the thread count under test is that of the exact values, and
  // the check compares them with these same quadrature values each time.
  const auto q = dispersion::kk_quadrature(ws, impir, poles);
  for (const int threads : thread_counts) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const auto x = dispersion::kk_exact(ws, impir, poles, threads);
    EXPECT_EQ(quorvel_rows(rows.back()[0], poles, x.values), exact_run.out);
    const auto report = dispersion::kk_check(poles, q.values, x.values);
    EXPECT_EQ(words::check_report_text(report), e2e::read_file(dir / "report.txt"));
  }
}

// quorvel's rows with the end-point line before each pole on an end of the range.
std::string quorvel_rows_with_end_points(double column1, const std::vector<double>& poles,
                                         const std::vector<double>& values, const std::vector<std::size_t>& ends,
                                         double top) {
  std::string out;
  // `ends` must hold indices from 0 in increasing order. With {0, 3} the line comes before row 0,
  // `next` moves to the 3, and the second line comes before row 3. An index out of order would
  // never be matched and would hold back those after it.
  std::size_t next = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (next < ends.size() && ends[next] == i) {
      out += std::string(" ") + words::end_point_record;
      // The line gives both ends of the mirrored range and then the pole itself, which may be
      // either end.
      for (const double x : {-top, top, poles[i]}) recordio::append_real(out += ' ', x);
      out += '\n';
      ++next;
    }
    // Rows are made one at a time so that an end-point line can stand between them; the bytes are
    // those of one call for all the rows.
    out += quorvel_rows(column1, {poles[i]}, {values[i]});
  }
  return out;
}

TEST(LibraryApi, PolesAtTheRowsGiveQuorvelsBytes) {
  // The example reaches W = 10: its last pole is on the end of the range.
  const fs::path dir = e2e::scratch_dir();
  e2e::copy_example("test.dat", dir);
  const auto quadrature_run = e2e::run_program_with(QUORVEL_PATH, dir, {"--poles-at-rows"});
  const auto exact_run = e2e::run_program_with(QUORVEL_PATH, dir, {"--poles-at-rows", "--exact"});
  ASSERT_EQ(quadrature_run.status, 0);
  ASSERT_EQ(exact_run.status, 0);
  const auto rows = table_rows(e2e::example_text("test.dat"), 13);
  const std::vector<double> ws = column(rows, 1), impir = column(rows, 4);
  const std::vector<double> poles = dispersion::row_poles(ws);
  // Equal sizes show that no row was merged or dropped, so pole i belongs to row i and the last
  // pole is the table's highest frequency, the one end point expected below.
  ASSERT_EQ(poles.size(), ws.size());
  ASSERT_EQ(poles.back(), ws.back());
  for (const int threads : thread_counts) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    // The last argument asks for the self-check, whose exact values and report then come back in
    // `q.check`.
    const auto q = dispersion::kk_quadrature(ws, impir, poles, 0.001, threads, true);
    ASSERT_EQ(q.end_points.size(), 1u);
    EXPECT_EQ(q.end_points[0].pole, poles.size() - 1);
    EXPECT_TRUE(std::signbit(q.values.back()) && q.values.back() == 0.0);
    EXPECT_EQ(quorvel_rows_with_end_points(rows.back()[0], poles, q.values, {q.end_points[0].pole}, ws.back()),
              quadrature_run.out);
    // The self-check's warning is the program's.
    ASSERT_TRUE(q.check.made);
    // Stays empty when no pole is off, and the program must then have written nothing to its error
    // stream.
    std::string told;
    if (!q.check.report.worst.empty()) {
      // `worst` lists indices into `poles`, `values` and `exact` alike; the first one is the pole
      // that the warning names.
      const std::size_t worst = q.check.report.worst.front();
      told = "quorvel: warning: " +
             words::poles_off(quorvel_words, static_cast<std::int64_t>(q.check.report.worst.size()),
                              static_cast<std::int64_t>(q.check.report.poles), q.check.report.scale, poles[worst],
                              q.values[worst], q.check.exact[worst]) +
             "\n";
    }
    EXPECT_EQ(told, quadrature_run.err);
    const auto x = dispersion::kk_exact(ws, impir, poles, threads);
    EXPECT_EQ(x.end_points, std::vector<std::size_t>{poles.size() - 1});
    EXPECT_EQ(quorvel_rows_with_end_points(rows.back()[0], poles, x.values, x.end_points, ws.back()), exact_run.out);
    // The self-check must arrive at the same exact values as a separate call on the same poles,
    // with no tolerance.
    EXPECT_EQ(q.check.exact, x.values);
  }
  // What a table holds that is not a finite number, row by row.
  const auto notes = dispersion::inspect_table(std::vector<double>{0.0, 1.0, NAN, 3.0, 4.0},
                                               std::vector<double>{0.0, INFINITY, NAN, 1.0, -INFINITY});
  // Values and rows are counted separately. Row 2 holds a NaN in both columns, which makes two NaN
  // values in one row; rows 1, 2 and 4 hold something not finite, which makes three, and the first
  // of them is row 1.
  EXPECT_EQ(notes.nan_values, 2u);
  EXPECT_EQ(notes.non_finite_rows, 3u);
  EXPECT_EQ(notes.first_non_finite, 1u);
  // A NaN is no pole, a step and 0 beside -0 give one each.
  EXPECT_EQ(dispersion::row_poles(std::vector<double>{2.0, NAN, 0.0, 1.0, 1.0, -0.0}),
            (std::vector<double>{0.0, 1.0, 2.0}));
}

TEST(LibraryApi, TheSelfCheckIsQuorvelsWarning) {
  const auto rows = table_rows(e2e::example_text("test.dat"), 13);
  const std::vector<double> ws = column(rows, 1), impir = column(rows, 4);
  const std::vector<double> poles = dispersion::pole_grid();
  const std::string expected = e2e::read_file(fs::path(EXAMPLES_DIR) / "expected/quorvel.err");
  for (const int threads : thread_counts) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const auto q = dispersion::kk_quadrature(ws, impir, poles, 0.001, threads, true);
    ASSERT_TRUE(q.check.made) << q.check.not_made;
    EXPECT_EQ(q.check.overflows, 0u);
    // The example has poles off the exact value, so `front()` below is valid; an empty list would
    // mean that there is no warning to compare.
    ASSERT_FALSE(q.check.report.worst.empty());
    const std::size_t worst = q.check.report.worst.front();
    EXPECT_EQ("quorvel: warning: " +
                  words::poles_off(quorvel_words, static_cast<std::int64_t>(q.check.report.worst.size()),
                                   static_cast<std::int64_t>(q.check.report.poles), q.check.report.scale, poles[worst],
                                   q.values[worst], q.check.exact[worst]) +
                  "\n",
              expected);
    // The report of the comparison is --check's on this table.
    EXPECT_EQ(q.check.report.summary, dispersion::kk_check(poles, q.values, q.check.exact).summary);
  }
  // Tables where no exact value applies: not made, saying why.
  const std::vector<double> nan_table = {0.0, 1.0, NAN, 3.0}, down = {0.0, 2.0, 1.0, 3.0}, v = {0.0, 1.0, 2.0, 1.0};
  const std::vector<double> some = {0.5, 1.5};
  // Asking for the check on such a table does not throw: the quadrature is still returned, and
  // only the check is left out, with its reason in `not_made`.
  const auto with_nan = dispersion::kk_quadrature(nan_table, v, some, 0.001, 1, true);
  EXPECT_FALSE(with_nan.check.made);
  EXPECT_NE(with_nan.check.not_made.find("NaN"), std::string::npos);
  // The frequency falls from 2 to 1. kk_exact called directly throws on a decreasing table,
  // whereas here the same condition becomes a reason in the result.
  const auto decreasing = dispersion::kk_quadrature(down, v, some, 0.001, 1, true);
  EXPECT_FALSE(decreasing.check.made);
  EXPECT_NE(decreasing.check.not_made.find("decrease"), std::string::npos);
  // Without the last argument no check is made, even on a table that allows one.
  EXPECT_FALSE(dispersion::kk_quadrature(ws, impir, some).check.made);
}

TEST(LibraryApi, TransformGivesTolvanesAndMarlithsRows) {
  const auto skw = table_rows(e2e::example_text("test_skw.dat"), 0);
  const auto taus = exptransform::tau_values(exptransform::tau_grid{});
  const std::string tolvane = e2e::read_file(fs::path(EXAMPLES_DIR) / "expected/tolvane.out");

  const auto bronze = table_rows(e2e::example_text("test_skw_av_bronze.dat"), 0);
  // The copy takes no thread count, so it is made once; the loop below transforms the same noisy
  // points on each count.
  const auto noisy = exptransform::noisy_copy(column(bronze, 0), column(bronze, 1));
  std::string side;
  // Rebuilds the side file: frequency, noisy value and the deviate used for it, one point to a
  // line.
  for (std::size_t i = 0; i < noisy.w.size(); ++i) {
    for (const double x : {noisy.w[i], noisy.s[i], noisy.deviates[i]}) recordio::append_real(side += ' ', x);
    side += '\n';
  }
  EXPECT_EQ(side, e2e::read_file(fs::path(EXAMPLES_DIR) / "expected/fort.42"));
  // marlith's output opens with this line of average and standard deviation; the rows of the
  // transform are joined to it before the comparison.
  std::string marlith = " !av= ";
  recordio::append_real(marlith, noisy.av);
  recordio::append_real(marlith += " standard deviation= ", noisy.sd);
  marlith += '\n';

  for (const int threads : thread_counts) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const auto t = exptransform::exponential_transform(column(skw, 0), column(skw, 1), -8.0, 8.0, taus, 10.0, threads);
    EXPECT_EQ(es_rows({t.tau, t.ft, t.g, t.gft}, 19, 10, 3), tolvane);
    // The input is the noisy copy, not the table it was made from, and the range is -5 to 5 where
    // tolvane's is -8 to 8.
    const auto m = exptransform::exponential_transform(noisy.w, noisy.s, -5.0, 5.0, taus, 10.0, threads);
    EXPECT_EQ(marlith + es_rows({m.tau, m.ft, m.g, m.gft}, 19, 10, 3),
              e2e::read_file(fs::path(EXAMPLES_DIR) / "expected/marlith.out"));
  }
}

TEST(LibraryApi, SeedsAndGenerators) {
  // Seed 1 is marlith's default stream; another seed another stream; the
  // generator belongs to the call, so a second call repeats the first.
  const std::vector<double> w = {1, 2, 3, 4, 5, 6}, s = {1, 1, 1, 1, 1, 1};
  const auto a = exptransform::noisy_copy(w, s, 1, 1);
  const auto b = exptransform::noisy_copy(w, s, 1, 1);
  const auto c = exptransform::noisy_copy(w, s, 1, 2);
  EXPECT_EQ(a.deviates, b.deviates);
  EXPECT_NE(a.deviates, c.deviates);
  // With 4 as the third argument, six points give one, at the frequency of the fourth; the two
  // left over give none.
  EXPECT_EQ(exptransform::noisy_copy(w, s, 4).w, std::vector<double>{4});
}

TEST(LibraryApi, BadInputThrows) {
  const std::vector<double> two = {0.0, 1.0}, three = {0.0, 1.0, 2.0}, one = {1.0}, none;
  const std::vector<double> down = {0.0, 2.0, 1.0}, poles = {0.5};
  // The calls are stored unrun and capture the vectors above by reference, so those must outlive
  // the loop at the end. Each entry should break one rule only, or it could pass by way of
  // another. Limits are tried at their edges: noisy_copy refuses seeds 0 and 2147483647, and an
  // ensemble of 3 from seed 2147483645 would reach the latter.
  const std::vector<std::function<void()>> calls = {
      [&] { dispersion::kk_quadrature(two, three, poles); },
      [&] { dispersion::kk_quadrature(one, one, poles); },
      [&] { dispersion::kk_quadrature(two, two, poles, std::nan("")); },
      [&] { dispersion::kk_quadrature(two, two, poles, 0x1p-27); },
      [&] { dispersion::kk_quadrature(two, two, poles, 0.0); },
      [&] { dispersion::kk_quadrature(two, two, poles, -1.0); },
      [&] { dispersion::kk_quadrature(two, two, poles, INFINITY); },
      [&] { dispersion::kk_exact(none, none, poles); },
      [&] { dispersion::kk_exact(down, three, poles); },
      [&] {
        // The frequencies increase and the lengths agree; what is refused is a table that lies
        // wholly below 0.
        dispersion::kk_exact(std::vector<double>{-2.0, -1.0}, two, poles);
      },
      [&] { dispersion::kk_check(two, three, two); },
      [&] { dispersion::kk_check(two, two, two, 0.0); },
      [&] { dispersion::kk_check(two, two, two, std::nan("")); },
      [&] { dispersion::kk_check(two, two, two, INFINITY); },
      [&] { dispersion::pole_grid(0); },
      [&] { dispersion::pole_grid(10, -INFINITY, 1.0); },
      // A width that overflows, an empty range, poles that round to one number.
      [&] { dispersion::pole_grid(6, -1e308, 1e308); },
      [&] { dispersion::pole_grid(3, 1.0, 1.0); },
      [&] { dispersion::pole_grid(3, 8.0, -8.0); },
      [&] { dispersion::pole_grid(2, 1.0, 1.0000000000000002); },
      [&] { exptransform::exponential_transform(two, three, -1, 1, poles); },
      [&] { exptransform::exponential_transform(one, one, -1, 1, poles); },
      [&] { exptransform::exponential_transform(two, two, 1, -1, poles); },
      [&] { exptransform::exponential_transform(two, two, std::nan(""), 1, poles); },
      [&] { exptransform::exponential_transform(two, two, -1, 1, poles, -1.0); },
      [&] {
        exptransform::tau_values({0.01, 0.3, 0});
      },
      [&] {
        // Each number is finite, but 1000 times 1e306 is 1e309, beyond the largest double of about
        // 1.8e308.
        exptransform::tau_values({1e306, 0.3, 1000});
      },
      [&] {
        // Here twice 1e308 is already too large, so a grid of three values overflows.
        exptransform::tau_values({1e308, -1e308, 3});
      },
      [&] { exptransform::noisy_copy(two, three); },
      [&] { exptransform::noisy_copy(three, three, 0); },
      [&] { exptransform::noisy_copy(three, three, 4); },
      [&] { exptransform::noisy_copy(three, three, 1, 0); },
      [&] { exptransform::noisy_copy(three, three, 1, 2147483647); },
      [&] { exptransform::noisy_copy(three, three, 1, 1, 0.0); },
      [&] { exptransform::noisy_copy(three, three, 1, 1, INFINITY); },
      [&] { exptransform::read_table_temperature(two, three, -1, 1, 10, exptransform::minimised::transform); },
      [&] { exptransform::read_table_temperature(two, two, 1, -1, 10, exptransform::minimised::transform); },
      [&] { exptransform::noise_ensemble(three, three, 1, 1, 0, 1e6, -1, 1, {}, 10); },
      [&] { exptransform::noise_ensemble(three, three, 1, 1, 1, 1e6, -1, 1, {}, 10); },
      [&] { exptransform::noise_ensemble(three, three, 1, 2147483645, 3, 1e6, -1, 1, {}, 10); },
      [&] {
        // The grid refused by tau_values above must be refused through the ensemble as well.
        exptransform::noise_ensemble(three, three, 1, 1, 2, 1e6, -1, 1, {0.01, 0.3, 0}, 10);
      },
      [&] { exptransform::noise_ensemble(three, three, 4, 1, 2, 1e6, -1, 1, {}, 10); },
  };
  // The index in the message counts from 0 in the list above. A call that throws nothing, or
  // another type of exception, fails without keeping the later ones from being tried.
  for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_THROW(calls[i](), std::invalid_argument) << "call " << i;
}

TEST(LibraryApi, TwoCallsAtOnce) {
  const auto rows = table_rows(e2e::example_text("test.dat"), 13);
  const std::vector<double> ws = column(rows, 1), impir = column(rows, 4);
  const std::vector<double> poles = dispersion::pole_grid(1200);
  // The reference is computed on one thread before the others start, so nothing runs beside it.
  const auto alone = dispersion::kk_quadrature(ws, impir, poles, 0.001, 1, true);
  // Declared before the threads, which write to one result each; they are read only after both
  // joins, so the results themselves need no lock.
  dispersion::kk_quadrature_result a, b;
  // The two calls use 3 and 2 threads, so this tests them against each other's presence and
  // against the thread count together.
  std::thread first([&] { a = dispersion::kk_quadrature(ws, impir, poles, 0.001, 3, true); });
  std::thread second([&] { b = dispersion::kk_quadrature(ws, impir, poles, 0.001, 2, true); });
  first.join();
  second.join();
  for (const auto* r : {&a, &b}) {
    EXPECT_EQ(r->values, alone.values);
    EXPECT_EQ(r->check.exact, alone.check.exact);
    EXPECT_EQ(r->check.report.worst, alone.check.report.worst);
    EXPECT_EQ(r->check.report.summary, alone.check.report.summary);
  }

  // The ensemble's realisations and the temperature's asymmetry on threads
  // of their own, from two threads at once.
  const auto bronze = table_rows(e2e::example_text("test_skw_av_bronze.dat"), 0);
  const std::vector<double> w = column(bronze, 0), s = column(bronze, 1);
  exptransform::tau_grid grid;  // the programs' grid, its first 100 values
  grid.count = 100;
  // The last argument is the thread count: 1 for the reference, 3 for the same ensemble below.
  const auto by_itself = exptransform::noise_ensemble(w, s, 10, 1, 6, 1e6, -5, 5, grid, 10, std::nullopt, 1);
  const auto reading = exptransform::read_table_temperature(w, s, -5, 5, 10, exptransform::minimised::transform, 1);
  exptransform::ensemble_result c;
  exptransform::table_temperature d;
  // The ensemble and the temperature reading run at the same time on the same `w` and `s`, which
  // both only read.
  std::thread third([&] { c = exptransform::noise_ensemble(w, s, 10, 1, 6, 1e6, -5, 5, grid, 10, std::nullopt, 3); });
  std::thread fourth(
      [&] { d = exptransform::read_table_temperature(w, s, -5, 5, 10, exptransform::minimised::transform, 4); });
  third.join();
  fourth.join();
  // Equality without tolerance. Floating-point sums depend on the order of their terms, so the
  // mean and the spread must be gathered in an order that does not vary with the threads.
  EXPECT_EQ(c.ft_mean, by_itself.ft_mean);
  EXPECT_EQ(c.gft_sd, by_itself.gft_sd);
  EXPECT_EQ(d.reading.beta, reading.reading.beta);
  EXPECT_EQ(d.reading.asymmetry, reading.reading.asymmetry);
}

}  // namespace
