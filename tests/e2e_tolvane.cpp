// tolvane end to end: the example and two awkward tables against their
// committed outputs, the same output for reformatted tables, the failures, all
// on every thread count, and the detailed-balance symmetry of the transform.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e.h"
#include "support/printed.h"
#include "support/program_runs.h"
#include "support/runs.h"

namespace {

namespace fs = std::filesystem;

const std::string expected_output = e2e::example_text("expected/tolvane.out");

e2e::run_result run_with_table(const std::string& table, const fs::path& dir) {
  e2e::write_file(dir / "test_skw.dat", table);
  return probe::run_on_every_thread_count(TOLVANE_PATH, dir).r;
}

// A run on `table` at every thread count that ends with status 0, the
// warnings `err` and `expected` (named `what`) on standard output.
void expect_output_on(const std::string& table, const std::string& err, const std::string& expected,
                      const std::string& what) {
  const auto r = run_with_table(table, e2e::scratch_dir());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, err);
  probe::expect_same_text(r.out, expected, what);
}

void expect_only_input_left(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_EQ(entry.path().filename(), "test_skw.dat") << "unexpected file " << entry.path();
}

TEST(Tolvane, ExampleMatchesCommittedOutput) {
  const auto dir = e2e::scratch_dir();
  e2e::copy_example("test_skw.dat", dir);
  // The default thread count (every usable CPU) and 1, 2, 3 and 8 threads.
  probe::expect_same_text(e2e::run_program(TOLVANE_PATH, dir).out, expected_output, "at the default thread count");
  const auto r = probe::run_on_every_thread_count(TOLVANE_PATH, dir).r;
  const auto rows = probe::expect_normal_end(r);
  ASSERT_EQ(rows.size(), 1000u);
  for (const auto& row : rows) ASSERT_EQ(row.size(), 76u) << row;
  probe::expect_same_text(r.out, expected_output);
  expect_only_input_left(dir);
}

// The example's rows, rewritten record by record.
std::string rewrite(const std::string& table, std::string (*edit)(const std::string& row, std::size_t i)) {
  std::string out;
  const auto rows = e2e::records(table);
  for (std::size_t i = 0; i < rows.size(); ++i) out += edit(rows[i], i);
  return out;
}

// Row i of the example in one of seven layouts: after an empty record, with a
// comma between its numbers, ending in CR LF, with blanks, a comma and a tab
// around them, with a number and text after them, with a tab, a third number
// and a slash that ends the record (then a record of blanks), or as it is.
std::string mixed_layout_row(const std::string& row, std::size_t i) {
  const auto space = row.find(' ');
  const std::string a = row.substr(0, space), b = row.substr(space + 1);
  switch (i % 7) {
    case 0: return "\n" + row + "\n";
    case 1: return a + "," + b + "\n";
    case 2: return row + "\r\n";
    case 3: return "  " + a + " ,\t" + b + "  \r\n";
    case 4: return row + " 17.5 extra text\n";
    case 5: return a + "\t" + b + ",3.0/\n   \n";
    default: return row + "\n";
  }
}

TEST(Tolvane, ReformattedTablesGiveTheSameOutput) {
  const std::string table = e2e::example_text("test_skw.dat");
  struct variant {
    const char* name;
    std::string text;
    std::string err = "";  // the warning of rows left unread, if any
  };
  const std::vector<variant> variants = {
      {"blank lines, commas, CRLF, tabs and extra columns mixed", rewrite(table, mixed_layout_row)},
      {"more than 12090 records", table + "9.5 1.0\n10.0 2.0\nnot a number at all\n",
       "tolvane: warning: test_skw.dat has 12093 rows; tolvane reads 12090 (use --all-rows or --rows=12093)\n"},
      {"last record without a line feed", table.substr(0, table.size() - 1)},
  };
  for (const auto& v : variants) {
    SCOPED_TRACE(v.name);
    expect_output_on(v.text, v.err, expected_output, "expected/tolvane.out");
  }
}

// The example with every panel negative (rows in decreasing order), and with
// its runs of panels broken: rows outside the window every 37 rows, a NaN
// abscissa after one of them, a right end far outside the window (exp
// overflows for tau < 0), and values near the largest binary64 of both signs.
std::string decreasing_table(const std::string& table) {
  const auto rows = e2e::records(table);
  std::string out;
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) out += *it + "\n";
  return out;
}

std::string broken_runs_row(const std::string& row, std::size_t i) {
  const std::string w = row.substr(0, row.find(' ')), s = row.substr(row.find(' ') + 1);
  if (i % 37 == 5 || i == 3999) return "20.0 " + s + "\n";
  if (i == 4000) return "NaN " + s + "\n";
  if (i == 7000) return "1e5 " + s + "\n";
  if (i == 9000) return w + " 1e308\n";
  if (i == 9001) return w + " -1e308\n";
  return row + "\n";
}

TEST(Tolvane, AwkwardTablesMatchCommittedOutputs) {
  const std::string table = e2e::example_text("test_skw.dat");
  struct fixture {
    const char* expected;
    std::string table;
    std::string err;  // the warnings: the first decreasing frequency, a value that is not finite
  };
  const fixture fixtures[] = {
      {"expected/fixtures/tolvane_decreasing.out", decreasing_table(table),
       "tolvane: warning: test_skw.dat, record 2: ω = 9.06525 is lower than ω = 9.06675 of record 1 before it; "
       "tolvane expects ω to ascend (a descending table gives −F): sort the table by ω\n"},
      {"expected/fixtures/tolvane_broken_runs.out", rewrite(table, broken_runs_row),
       "tolvane: warning: test_skw.dat, record 7: ω = -9.05775 is lower than ω = 20 of record 6 before it; "
       "tolvane expects ω to ascend (a descending table gives −F): sort the table by ω\n"
       "tolvane: warning: test_skw.dat, record 4001 holds a value that is not a finite number (NaN, Infinity, or a "
       "number too large for binary64, read as Infinity); the F(τ) that such a value reaches are NaN or infinite\n"},
  };
  for (const auto& f : fixtures) {
    SCOPED_TRACE(f.expected);
    expect_output_on(f.table, f.err, e2e::example_text(f.expected), f.expected);
  }
}

TEST(Tolvane, FailuresEndBeforeAnyRowWithAMessage) {
  const std::string table = e2e::example_text("test_skw.dat");
  const auto rows = e2e::records(table);
  std::string short_table;
  for (std::size_t i = 0; i + 1 < rows.size(); ++i) short_table += rows[i] + "\n";
  struct failure {
    const char* name;
    bool write_table;
    std::string table;
    std::vector<std::string> message_parts;
  };
  const std::vector<failure> failures = {
      {"missing file", false, "", {"tolvane", "test_skw.dat"}},
      {"12089 rows", true, short_table, {"tolvane", "test_skw.dat", "end of file", "18"}},
      {"a header line", true, "# omega S(omega)\n" + table, {"tolvane", "test_skw.dat", "18", "record 1", "'#'"}},
      {"a malformed value in row 7",
       true,
       rewrite(table, [](const std::string& row, std::size_t i) { return i == 6 ? "1.0 2.0.0\n" : row + "\n"; }),
       {"tolvane", "test_skw.dat", "record 7", "item 2", "2.0.0"}},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    const auto dir = e2e::scratch_dir();
    if (f.write_table) e2e::write_file(dir / "test_skw.dat", f.table);
    probe::expect_failure(probe::run_on_every_thread_count(TOLVANE_PATH, dir).r, f.message_parts);
  }
}

TEST(Tolvane, FailedWritesDoNotEndWithStatusZero) {
  for (const std::string& target : {std::string("/dev/full"), e2e::closed_stdout}) {
    for (const char* threads : {"1", "8"}) {
      SCOPED_TRACE(target + " at " + threads + " threads");
      const auto dir = e2e::scratch_dir();
      e2e::copy_example("test_skw.dat", dir);
      e2e::child_options options;
      options.env = {std::string("OMP_NUM_THREADS=") + threads};
      const auto r = e2e::run_program(TOLVANE_PATH, dir, target, options);
      probe::expect_failure(r, {"tolvane", "standard output"});
      expect_only_input_left(dir);
    }
  }
}

// The example obeys detailed balance, S(-w) = exp(-beta w) S(w) with beta = 2,
// so F(tau) = F(beta - tau). Row j has tau_j = j * 0.01f - 0.3f, and rows j
// and 260 - j sit at tau and beta - tau up to 8.2e-8; the grid is symmetric
// about 0, so the trapezoid sums of the two mirrored integrands are the same
// sum taken in the other order. What is left: the tau mismatch times
// |d ln F / d tau| = |<w>| <= 4 (the peaks lie within |w| <= 4, below 3.3e-7),
// the unequal treatment of the two window ends (one panel each, where the
// integrand is below e^-50 of its peak), and 11 printed digits. The trapezoid
// rule's own error, h^2/12 * |f''/f| <= 0.0015^2/12/0.25^2 = 3e-6, bounds what
// an asymmetric grid could show; the tolerance is that bound.
TEST(Tolvane, TransformIsSymmetricAboutHalfBeta) {
  const auto rows = e2e::records(expected_output);
  ASSERT_EQ(rows.size(), 1000u);
  double worst = 0.0;
  for (int j = 1; j <= 259; ++j) {
    const double f1 = probe::field_value(rows[j - 1], 2);
    const double f2 = probe::field_value(rows[260 - j - 1], 2);
    ASSERT_GT(f1, 0.0);
    const double rel = std::abs(f1 - f2) / f1;
    worst = std::max(worst, rel);
    EXPECT_LT(rel, 3e-6) << "tau rows " << j << " and " << 260 - j;
  }
  // The transform is not flat: the symmetry is not a trivial one.
  const double f_low = probe::field_value(rows[0], 2), f_mid = probe::field_value(rows[129], 2);
  EXPECT_GT(f_low / f_mid, 1.05);
  RecordProperty("worst_relative_asymmetry", std::to_string(worst));
}

}  // namespace
