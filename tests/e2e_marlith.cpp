// marlith end to end, on every thread count: the example and an awkward table
// against their committed outputs and side files, small tables whose kept
// rows, deviates and statistics are known, the noise threshold, and the runs
// that end early or read past malformed records.
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e.h"
#include "support/printed.h"
#include "support/program_runs.h"
#include "support/runs.h"
#include "support/transform_text.h"

namespace {

namespace fs = std::filesystem;

const std::string table_name = "test_skw_av_bronze.dat";
// The first six deviates of the run, to the digits known for them.
const char* const first_deviates[] = {"-26.7793", "-5.51296", "5.98776", "51.6941", "-5.65677", "20.9006"};

// Every run is made at 1, 2, 3 and 8 threads, which must agree byte for byte,
// fort.42 included.
using run_output = probe::program_run;

run_output run_in(const fs::path& dir) { return probe::run_on_every_thread_count(MARLITH_PATH, dir, "fort.42"); }

run_output run_with_table(const std::string& table, const fs::path& dir) {
  e2e::write_file(dir / table_name, table);
  return run_in(dir);
}

// One record of fort.42: a blank, then omega, the noisy value and the deviate.
struct noisy_row {
  double w, see, nrn;
};

std::vector<noisy_row> side_rows(const std::string& side) {
  std::vector<noisy_row> rows;
  bool complete = false;
  for (const auto& record : e2e::records(side, &complete)) {
    EXPECT_EQ(record.substr(0, 1), " ") << record;
    const auto t = probe::fields_of(record);
    EXPECT_EQ(t.size(), 3u) << record;
    if (t.size() != 3) continue;
    rows.push_back({probe::number(t[0]), probe::number(t[1]), probe::number(t[2])});
  }
  EXPECT_TRUE(side.empty() || complete);
  return rows;
}

// Runs on `table`, expecting a normal end (probe::expect_normal_end) that
// leaves fort.42; its rows.
// The run ends normally, with the warnings `err` (none by default).
std::vector<noisy_row> run_and_keep(const std::string& table, const fs::path& dir, run_output& o,
                                    const std::string& err = "") {
  o = run_with_table(table, dir);
  if (err.empty()) {
    probe::expect_normal_end(o.r);
  } else {
    EXPECT_EQ(o.r.status, 0);
    EXPECT_EQ(o.r.err, err);
  }
  EXPECT_TRUE(o.side.has_value()) << "no fort.42";
  return o.side ? side_rows(*o.side) : std::vector<noisy_row>{};
}

struct statistics {
  float av, sd;
};

// The first record of standard output: " !av= <av> standard deviation= <sd>".
statistics statistics_record(const std::string& record) {
  EXPECT_EQ(record.substr(0, 5), " !av=") << record;
  const auto t = probe::fields_of(record);
  EXPECT_EQ(t.size(), 5u) << record;
  if (t.size() != 5) return {NAN, NAN};
  EXPECT_EQ(t[0], "!av=");
  EXPECT_EQ(t[2], "standard");
  EXPECT_EQ(t[3], "deviation=");
  return {probe::number_float(t[1]), probe::number_float(t[4])};
}

// Splits standard output into the statistics record and the transform rows,
// checking the shape of the whole.
std::vector<std::string> transform_rows(const std::string& out, std::string* first = nullptr) {
  bool complete = false;
  auto rows = e2e::records(out, &complete);
  EXPECT_TRUE(complete);
  EXPECT_EQ(rows.size(), 1001u);
  if (rows.empty()) return rows;
  if (first) *first = rows.front();
  rows.erase(rows.begin());
  for (const auto& row : rows) EXPECT_EQ(row.size(), 76u) << row;
  return rows;
}

// What the kernel gives for the rows of a side file with the window [-5, 5]:
// the driver must hand it exactly what it wrote to fort.42.
std::string transform_of(const std::vector<noisy_row>& rows) {
  std::vector<double> w, see;
  for (const auto& r : rows) {
    w.push_back(r.w);
    see.push_back(r.see);
  }
  return probe::transform_text(w, see, -5.0);
}

std::string join(const std::vector<std::string>& rows) {
  std::string out;
  for (const auto& r : rows) out += r + "\n";
  return out;
}

// Row i (1-based) of a small well-behaved table, and its text.
double table_w(int i) { return -4.75 + 0.375 * i; }
double table_s(int i) { return 0.5 + 0.03125 * i; }

std::string table_row(int i) {
  return probe::shortest_text(table_w(i)) + " " + probe::shortest_text(table_s(i)) + "\n";
}

std::string small_table(int rows) {
  std::string t;
  for (int i = 1; i <= rows; ++i) t += table_row(i);
  return t;
}

// A kept row of fort.42 for the table row (w, s): s with its noise, or 0 for a
// value below the threshold; the deviate is a binary32 value in any case.
void expect_kept(const noisy_row& row, double w, double s) {
  EXPECT_EQ(row.w, w);
  EXPECT_EQ(static_cast<double>(static_cast<float>(row.nrn)), row.nrn) << "deviate is not a binary32 value";
  if (s >= 9.999999974752427e-07) {
    EXPECT_EQ(row.see, s + (std::sqrt(s / 1000000.0) * row.nrn));
  } else {
    EXPECT_EQ(row.see, 0.0);
    EXPECT_FALSE(std::signbit(row.see));
  }
}

void expect_zero_transform(const std::vector<std::string>& rows) {
  ASSERT_EQ(rows.size(), 1000u);
  EXPECT_EQ(rows[0], " -2.9000001214E-001  0.0000000000E+000  4.6845436214E-001  0.0000000000E+000");
  for (const auto& row : rows) {
    EXPECT_EQ(probe::field(row, 2), "  0.0000000000E+000") << row;
    EXPECT_EQ(probe::field(row, 4), "  0.0000000000E+000") << row;
  }
}

TEST(Marlith, ExampleMatchesCommittedOutputAndSideFile) {
  const std::string expected_out = e2e::example_text("expected/marlith.out");
  const std::string expected_side = e2e::example_text("expected/fort.42");
  const auto dir = e2e::scratch_dir();
  e2e::copy_example(table_name, dir);
  const auto first = run_in(dir);
  probe::expect_normal_end(first.r);
  probe::expect_same_text(first.r.out, expected_out, "standard output");
  ASSERT_TRUE(first.side.has_value());
  probe::expect_same_text(*first.side, expected_side, "fort.42");

  // The side file leads to the rows: kept rows 10, 20, ... of the table, and
  // the transform is the kernel's on exactly those noisy rows.
  const auto kept = side_rows(*first.side);
  std::vector<std::vector<std::string>> table;
  for (const auto& record : e2e::records(e2e::example_text(table_name)))
    if (!probe::fields_of(record).empty()) table.push_back(probe::fields_of(record));
  ASSERT_EQ(kept.size(), table.size() / 10);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const auto& t = table[10 * i + 9];
    expect_kept(kept[i], probe::number(t[0]), probe::number(t[1]));
  }
  probe::expect_same_text(join(transform_rows(first.r.out)), transform_of(kept), "the kernel's rows");

  // A second run in the same place: the same bytes, and a side file of its own.
  const auto second = run_in(dir);
  EXPECT_EQ(second.r.status, 0);
  probe::expect_same_text(second.r.out, first.r.out, "standard output");
  ASSERT_TRUE(second.side.has_value());
  probe::expect_same_text(*second.side, *first.side, "fort.42");
}

// The example in decreasing order, with a NaN abscissa and a NaN value, a far
// right end (exp overflows) and a value near the largest binary64 among the
// kept rows.
TEST(Marlith, AwkwardTableMatchesCommittedOutputAndSideFile) {
  const auto records = e2e::records(e2e::example_text(table_name));
  std::string table;
  for (std::size_t k = 0; k < records.size(); ++k) {
    const std::size_t i = records.size() - 1 - k;  // the i-th record of the example, 0-based
    const std::string& row = records[i];
    const std::string w = row.substr(0, row.find(' ')), s = row.substr(row.find(' ') + 1);
    if (k == 99)
      table += "NaN " + s + "\n";
    else if (k == 1999)
      table += w + " NaN\n";
    else if (k == 3009)
      table += "1e5 " + s + "\n";
    else if (k == 2509)
      table += w + " 1e308\n";
    else
      table += row + "\n";
  }
  const auto dir = e2e::scratch_dir();
  const auto o = run_with_table(table, dir);
  EXPECT_EQ(o.r.status, 0);
  EXPECT_EQ(o.r.err,
            "marlith: warning: test_skw_av_bronze.dat, record 2: ω = 9.006 is lower than ω = 9.009 of record 1 before "
            "it; marlith expects ω to ascend (a descending table gives −F): sort the table by ω\n"
            "marlith: warning: test_skw_av_bronze.dat, record 100 holds the first of 2 values that are not finite "
            "numbers (NaN, Infinity, or a number too large for binary64, read as Infinity); the F(τ) that such a "
            "value reaches are NaN or infinite\n");
  probe::expect_same_text(o.r.out, e2e::example_text("expected/fixtures/marlith_awkward.out"), "standard output");
  ASSERT_TRUE(o.side.has_value());
  probe::expect_same_text(*o.side, e2e::example_text("expected/fixtures/marlith_awkward.fort.42"), "fort.42");
}

TEST(Marlith, TwentyFiveRowsKeepRowsTenAndTwenty) {
  // Rows 21 to 25 are never read by the second pass: their second value is not
  // even a number.
  std::string table = small_table(20);
  for (int i = 21; i <= 25; ++i) table += probe::shortest_text(table_w(i)) + " not-a-number\n";
  const auto dir = e2e::scratch_dir();
  run_output o;
  const auto kept = run_and_keep(table, dir, o);
  ASSERT_EQ(kept.size(), 2u);
  expect_kept(kept[0], table_w(10), table_s(10));
  expect_kept(kept[1], table_w(20), table_s(20));
  EXPECT_EQ(probe::significant(static_cast<float>(kept[0].nrn), 6), first_deviates[0]);
  EXPECT_EQ(probe::significant(static_cast<float>(kept[1].nrn), 6), first_deviates[1]);

  std::string first;
  const auto rows = transform_rows(o.r.out, &first);
  const auto s = statistics_record(first);
  // The divisor is n / 10 = 2.5, not m = 2.
  EXPECT_EQ(probe::significant(s.av, 6), "-12.9169");
  EXPECT_EQ(probe::significant(s.sd, 6), "9.93952");
  probe::expect_same_text(join(rows), transform_of(kept), "the kernel's rows");
}

TEST(Marlith, TenRowsKeepOneRow) {
  const auto dir = e2e::scratch_dir();
  run_output o = run_with_table(small_table(10), dir);
  // A normal end, with the warning that one kept row makes no panel.
  EXPECT_EQ(o.r.status, 0);
  EXPECT_EQ(o.r.err,
            "marlith: warning: marlith keeps 1 row of test_skw_av_bronze.dat (the last of its one group of 10 rows, "
            "--thin): a panel needs two rows, so every F(τ) is 0\n");
  bool complete = false;
  e2e::records(o.r.out, &complete);
  EXPECT_TRUE(complete);
  ASSERT_TRUE(o.side.has_value()) << "no fort.42";
  const auto kept = side_rows(*o.side);
  ASSERT_EQ(kept.size(), 1u);
  expect_kept(kept[0], table_w(10), table_s(10));
  EXPECT_EQ(probe::significant(static_cast<float>(kept[0].nrn), 6), first_deviates[0]);

  std::string first;
  const auto rows = transform_rows(o.r.out, &first);
  const auto s = statistics_record(first);
  EXPECT_EQ(s.av, static_cast<float>(kept[0].nrn));
  EXPECT_EQ(s.sd, 0.0f);
  expect_zero_transform(rows);  // one kept row: no panel
}

TEST(Marlith, TablesWithoutAFullGroupKeepNothing) {
  const std::string head = "marlith: warning: test_skw_av_bronze.dat has ";
  const std::string none = head + "no rows: nothing is kept, the statistics are NaN and every F(τ) is 0\n";
  const auto few = [&](const char* n) {
    return head + n + " rows, fewer than the 10 of one group (--thin): nothing is kept and every F(τ) is 0\n";
  };
  struct table_case {
    const char* name;
    std::string table;
    bool empty;           // n = 0: the statistics are 0 / 0
    std::string warning;  // that nothing is kept
  };
  const std::vector<table_case> cases = {
      {"5 rows", small_table(5), false, few("5")},
      {"9 rows between blank records", std::string("\n").append(small_table(9)).append("  \n\t\n"), false, few("9")},
      {"empty file", "", true, none},
      {"blank records only", "\n   \n\t\n\r\n", true, none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = e2e::scratch_dir();
    const auto o = run_with_table(c.table, dir);
    EXPECT_EQ(o.r.status, 0);
    EXPECT_EQ(o.r.err, c.warning);
    EXPECT_FALSE(o.side.has_value()) << "no row kept, yet fort.42 was created";
    std::string first;
    const auto rows = transform_rows(o.r.out, &first);
    const auto s = statistics_record(first);
    if (c.empty) {
      EXPECT_TRUE(std::isnan(s.av));
      EXPECT_TRUE(std::isnan(s.sd));
      EXPECT_EQ(probe::fields_of(first)[1], "NaN");
      EXPECT_EQ(probe::fields_of(first)[4], "NaN");
    } else {
      EXPECT_EQ(s.av, 0.0f);
      EXPECT_EQ(s.sd, 0.0f);
    }
    expect_zero_transform(rows);
  }

  // A fort.42 of an earlier run stays as it was when nothing is written to
  // it, and the run says so.
  const auto dir = e2e::scratch_dir();
  e2e::write_file(dir / "fort.42", " 1.0 2.0 3.0\n");
  const auto o = run_with_table(small_table(3), dir);
  EXPECT_EQ(o.r.status, 0);
  EXPECT_EQ(o.side, std::optional<std::string>(" 1.0 2.0 3.0\n"));
  EXPECT_NE(o.r.err.find("marlith: warning: fort.42 is from an earlier run: this run wrote no noisy rows to it\n"),
            std::string::npos)
      << o.r.err;
}

TEST(Marlith, NoiseThresholdAndOneDeviatePerKeptRow) {
  // Kept rows 10, 20, ..., 70 hold these values; every other row holds 1.0.
  const char* const kept_values[] = {"0",   "-3.5",     "NaN", "9.99999997475242e-07", "9.999999974752427e-07",
                                     "2.0", "-Infinity"};
  const double kept_numbers[] = {0.0, -3.5, NAN, 9.99999997475242e-07, 9.999999974752427e-07, 2.0, -INFINITY};
  std::string table;
  for (int i = 1; i <= 70; ++i) {
    table +=
        probe::shortest_text(table_w(i)) + " " + (i % 10 == 0 ? std::string(kept_values[i / 10 - 1]) : "1.0") + "\n";
  }
  const auto dir = e2e::scratch_dir();
  run_output o;
  const auto kept = run_and_keep(table, dir, o,
                                 "marlith: warning: test_skw_av_bronze.dat, record 30 holds the first of 2 values that "
                                 "are not finite numbers (NaN, Infinity, or a number too large for binary64, read as "
                                 "Infinity); the F(τ) that such a value reaches are NaN or infinite\n"
                                 "marlith: warning: test_skw_av_bronze.dat: the window -5 ≤ ω ≤ 5 leaves out all "
                                 "of the table's ∫|S| dω, where ω runs from -1 to 21.5, so every F(τ) is 0; give "
                                 "--window=LO,HI to take more of it\n");
  ASSERT_EQ(kept.size(), 7u);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    SCOPED_TRACE(kept_values[i]);
    expect_kept(kept[i], table_w(10 * (static_cast<int>(i) + 1)), kept_numbers[i]);
    if (i == 4 || i == 5) {
      EXPECT_NE(kept[i].see, kept_numbers[i]) << "no noise added";
    }
    // The deviates follow the sequence whatever the values.
    if (i < 6) {
      EXPECT_EQ(probe::significant(static_cast<float>(kept[i].nrn), 6), first_deviates[i]);
    }
  }
  probe::expect_same_text(join(transform_rows(o.r.out)), transform_of(kept), "the kernel's rows");
}

TEST(Marlith, RecordsBeyondTheLastGroupAndBlankRecordsChangeNothing) {
  // 23 rows: two groups, then three rows that only raise n.
  const std::string base = small_table(23);
  const auto dir = e2e::scratch_dir();
  const auto reference = run_with_table(base, dir);
  ASSERT_EQ(reference.r.status, 0);
  ASSERT_TRUE(reference.side.has_value());

  std::string malformed = small_table(21) + "abc def\n" + table_row(23);
  std::string blank_lines;
  for (int i = 1; i <= 23; ++i) blank_lines += (i % 4 == 0 ? "\n \t\n" : "") + table_row(i);
  blank_lines += "\n\n   \n";
  struct variant {
    const char* name;
    std::string table;
  };
  for (const auto& v : {variant{"a malformed record after the last full group", malformed},
                        variant{"blank records between and after the rows", blank_lines}}) {
    SCOPED_TRACE(v.name);
    const auto d = e2e::scratch_dir();
    const auto o = run_with_table(v.table, d);
    probe::expect_normal_end(o.r);
    probe::expect_same_text(o.r.out, reference.r.out, "standard output");
    ASSERT_TRUE(o.side.has_value());
    probe::expect_same_text(*o.side, *reference.side, "fort.42");
  }
}

TEST(Marlith, FailuresEndTheRunWithAMessage) {
  std::string one_value_row;  // row 15 holds one value: the second group runs out of records
  for (int i = 1; i <= 20; ++i) one_value_row += i == 15 ? probe::shortest_text(table_w(i)) + "\n" : table_row(i);
  struct failure {
    const char* name;
    std::optional<std::string> table;
    std::vector<std::string> message_parts;
    std::size_t side_records;  // complete records of fort.42 (0: no file)
  };
  const std::vector<failure> failures = {
      {"missing table", std::nullopt, {"marlith", table_name}, 0},
      {"a header record", "# omega S(omega)\n" + small_table(19), {"marlith", table_name, "record 1"}, 0},
      {"the second pass runs short", one_value_row, {"marlith", table_name, "end of file"}, 1},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    const auto dir = e2e::scratch_dir();
    const auto o = f.table ? run_with_table(*f.table, dir) : run_in(dir);
    probe::expect_failure(o.r, f.message_parts);
    if (f.side_records == 0) {
      EXPECT_FALSE(o.side.has_value());
    } else {
      ASSERT_TRUE(o.side.has_value());
      const auto kept = side_rows(*o.side);
      ASSERT_EQ(kept.size(), f.side_records);
      expect_kept(kept[0], table_w(10), table_s(10));
    }
  }
}

}  // namespace
