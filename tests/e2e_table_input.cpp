// The three programs reading their tables: once, without a copy anywhere, so
// that garbage or an endless pipe ends a run at once; comment lines; --strict;
// and the warnings and failures of tables that are almost surely mistakes.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e.h"
#include "support/runs.h"

namespace {

namespace fs = std::filesystem;

struct program {
  const char* name;
  const char* path;
  const char* table;  // the fixed name of its table
  // The options that make it read a table of a few rows (quorvel at an
  // accuracy that meets the exact values of these jagged tables, so that its
  // self-check stays silent).
  std::vector<std::string> small;
  int values;  // numbers per row
};

const std::vector<program>& programs() {
  static const std::vector<program> all = {
      {"quorvel", QUORVEL_PATH, "test.dat", {"--header-records=0", "--poles=3", "--accuracy=1e-5"}, 5},
      {"tolvane", TOLVANE_PATH, "test_skw.dat", {"--all-rows", "--tau-count=3", "--window=0,100"}, 2},
      {"marlith", MARLITH_PATH, "test_skw_av_bronze.dat", {"--tau-count=3", "--window=0,100"}, 2},
  };
  return all;
}

// Row i (from 1) of an ascending table with `values` numbers per row, from
// ω = 0 (quorvel's ω is in column 2).
std::string row(int i, int values) {
  std::string r = values == 5 ? "1 " + std::to_string(i - 1) : std::to_string(i - 1);
  for (int k = values == 5 ? 2 : 1; k < values; ++k) {
    r += ' ';
    r += std::to_string(k + i % 7);
    r += ".25";
  }
  r += '\n';
  return r;
}

std::string table(int rows, int values) {
  std::string t;
  for (int i = 1; i <= rows; ++i) t += row(i, values);
  return t;
}

// Runs `p` through a shell in `dir`: `feed` | program OPTIONS -.
e2e::run_result run_fed(const program& p, const fs::path& dir, const std::string& feed,
                        const std::vector<std::string>& extra = {}) {
  std::string line = feed + " | " + std::string(p.path);
  for (const auto& a : p.small) line += " " + a;
  for (const auto& a : extra) line += " " + a;
  e2e::child_options o;
  o.time_limit = 20.0;
  o.env = {"TMPDIR=" + (dir / "no such directory").string()};
  return e2e::run_program_with("/bin/sh", dir, {"-c", line + " -"}, o);
}

e2e::run_result run_on(const program& p, const fs::path& dir, const std::string& text,
                       const std::vector<std::string>& extra = {}) {
  e2e::write_file(dir / p.table, text);
  std::vector<std::string> args = p.small;
  args.insert(args.end(), extra.begin(), extra.end());
  return e2e::run_program_with(p.path, dir, args);
}

TEST(TableInput, AnEndlessPipeOfGarbageFailsAtItsFirstRecord) {
  // Nothing is copied aside (TMPDIR names no directory), and the run does not
  // wait for the end of an input that never ends.
  for (const program& p : programs()) {
    SCOPED_TRACE(p.name);
    const auto r = run_fed(p, e2e::scratch_dir(), "yes 'x x x x x'");
    EXPECT_FALSE(r.timed_out);
    probe::expect_failure(
        r, {std::string(p.name) + ": malformed value 'x' in standard input, unit ", ", record 1, item 1 "});
  }
}

TEST(TableInput, AnEndlessPipeOfRowsEndsAtTheMemoryLimit) {
  // quorvel and tolvane --all-rows keep every row and marlith one in ten:
  // under a limit of 200 MB of address space they fail when memory runs out,
  // saying how much they asked for, for what and after how many rows, long
  // before any row limit; nothing goes to a disk meanwhile.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit under a limit of address space";
#endif
  for (const program& p : programs()) {
    SCOPED_TRACE(p.name);
    const std::string feed = p.values == 5 ? "yes '1 2 3 4 5'" : "yes '1 2'";
    std::string line = feed + " | (ulimit -v 200000; exec " + std::string(p.path);
    for (const auto& a : p.small) line += " " + a;
    e2e::child_options o;
    o.time_limit = 60.0;
    o.env = {"TMPDIR=" + (e2e::scratch_dir() / "no such directory").string()};
    const auto r = e2e::run_program_with("/bin/sh", e2e::scratch_dir(), {"-c", line + " -)"}, o);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const auto lines = e2e::records(r.err);
    ASSERT_FALSE(lines.empty());
    const std::string& first = lines[0];
    EXPECT_EQ(first.rfind(std::string(p.name) + ": cannot obtain ", 0), 0u) << r.err;
    const std::string what = std::string(" bytes of memory for the ") +
                             (std::string(p.name) == "marlith" ? "kept rows" : "rows") + " of standard input, after ";
    const std::size_t at = first.find(what);
    ASSERT_NE(at, std::string::npos) << r.err;
    const std::string count = first.substr(at + what.size());
    ASSERT_GT(count.size(), 5u) << first;
    EXPECT_EQ(count.substr(count.size() - 5), " rows") << first;
    EXPECT_EQ(count.find_first_not_of("0123456789"), count.size() - 5) << first;
    // marlith says what fort.42 holds, and nothing else follows.
    EXPECT_EQ(lines.size(), std::string(p.name) == "marlith" ? 2u : 1u) << r.err;
  }
}

TEST(TableInput, APipeGivesTheRowsOfTheSameTableInAFile) {
  for (const program& p : programs()) {
    SCOPED_TRACE(p.name);
    const fs::path dir = e2e::scratch_dir();
    const std::string text = table(40, p.values);
    const auto from_file = run_on(p, dir, text);
    probe::expect_normal_end(from_file);
    const auto from_pipe = run_fed(p, dir, "cat " + std::string(p.table));
    probe::expect_normal_end(from_pipe);
    probe::expect_same_text(from_pipe.out, from_file.out, "standard output");
  }
}

TEST(TableInput, TheRowsLeftOutOfAPipeAreCountedWithoutACopy) {
  const program& tolvane = programs()[1];
  const fs::path dir = e2e::scratch_dir();
  e2e::write_file(dir / "rows.dat", table(30000, 2));
  const auto r = run_fed({tolvane.name, tolvane.path, tolvane.table, {"--tau-count=3"}, 2}, dir, "cat rows.dat");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "tolvane: warning: standard input has 30000 rows; tolvane reads 12090 (use --all-rows or --rows=30000)\n"
            "tolvane: warning: standard input: the window -8 ≤ ω ≤ 8 leaves out 99.9% of the table's ∫|S| dω, where "
            "ω runs from 0 to 12089: F(τ) is the transform of a part of the spectrum; give --window=LO,HI to take "
            "more of it\n");
}

TEST(TableInput, CommentLinesAreNamedAndSkippedOnRequest) {
  for (const program& p : programs()) {
    SCOPED_TRACE(p.name);
    const fs::path dir = e2e::scratch_dir();
    const std::string plain = table(30, p.values);
    const std::string commented = "# " + std::string(p.name) + " table\n  #ω S\n" + plain + "# end\n";
    const auto refused = run_on(p, dir, commented);
    probe::expect_failure(refused, {std::string(p.name) + ": malformed value '#' in " + p.table,
                                    ", record 1, item 1 (a real number was expected); the record looks like a "
                                    "comment line: give --skip-comments to skip records whose first non-blank "
                                    "character is #\n"});
    const auto skipped = run_on(p, dir, commented, {"--skip-comments"});
    const auto reference = run_on(p, dir, plain);
    probe::expect_normal_end(skipped);
    probe::expect_same_text(skipped.out, reference.out, "standard output");
  }
}

TEST(TableInput, StrictTurnsAWarningAboutTheInputIntoAFailure) {
  struct bad_table {
    const char* what;
    int row;             // the row (from 1) that is replaced
    std::string values;  // by this, for a program with two numbers per row (five for quorvel: padded)
    std::string warning;
  };
  const std::vector<bad_table> cases = {
      {"a decrease", 12, "1.0 2.0", "record 12: ω = 1 is lower than ω = 10 of record 11 before it"},
      {"a number too large", 12, "11 1e400", "record 12 holds a value that is not a finite number"},
      {"an integer of 100000 digits", 12, "11 1" + std::string(99999, '0'),
       "record 12 holds a value that is not a finite number"},
      {"a NaN", 12, "11 nan", "record 12 holds a value that is not a finite number"},
  };
  for (const program& p : programs()) {
    for (const bad_table& c : cases) {
      if (p.values == 5 && c.row != 12) continue;
      SCOPED_TRACE(std::string(p.name) + ": " + c.what);
      // quorvel reads its NaN and infinities elsewhere; only the decrease is its warning here.
      if (p.values == 5 && std::string(c.what) != "a decrease") continue;
      std::string text;
      for (int i = 1; i <= 30; ++i) {
        if (i != c.row) {
          text += row(i, p.values);
          continue;
        }
        if (p.values == 5) text += "1 ";
        text += c.values;
        for (int k = 3; k < p.values; ++k) text += " 0";
        text += "\n";
      }
      const fs::path dir = e2e::scratch_dir();
      // marlith has written its first group to fort.42 when it meets row 12:
      // the refusal drops that, and the file of an earlier run stays.
      const std::string earlier = "a record of an earlier run\n";
      const fs::path side = dir / (p.values == 5 ? "fort.21" : "fort.42");
      const auto warned = run_on(p, dir, text);
      EXPECT_EQ(warned.status, 0);
      EXPECT_NE(warned.err.find(std::string(p.name) + ": warning: " + p.table + ", " + c.warning), std::string::npos)
          << warned.err;
      e2e::write_file(side, earlier);
      const auto refused = run_on(p, dir, text, {"--strict"});
      probe::expect_failure(refused, {std::string(p.name) + ": " + p.table + ", " + c.warning,
                                      "(--strict: a warning about the input is a failure)\n"});
      EXPECT_EQ(e2e::read_file(side), earlier);
      EXPECT_EQ(refused.err.find("warning:"), std::string::npos) << refused.err;
      // --quiet does not hide what --strict refuses.
      const auto quiet = run_on(p, dir, text, {"--quiet", "--strict"});
      EXPECT_EQ(quiet.status, 1);
      EXPECT_EQ(quiet.err, refused.err);
    }
  }
}

TEST(TableInput, TolvaneNamesTheShortRowInsteadOfAnOptionThatShiftsTheRows) {
  // Record 201 holds one number: S of row 201 is ω of the next record, and
  // the 3000 records make 2999 rows.
  std::string text;
  for (int i = 1; i <= 3000; ++i) text += i == 201 ? "200\n" : row(i, 2);
  const fs::path dir = e2e::scratch_dir();
  e2e::write_file(dir / "test_skw.dat", text);
  const auto r = e2e::run_program_with(TOLVANE_PATH, dir, {"--all-rows"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("tolvane: warning: test_skw.dat, record 201 holds 1 number;"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("tolvane: test_skw.dat has 2999 rows; tolvane reads 3000: end of file on unit 18 after row "
                       "2999 (record 3000); the likely cause is record 201, which holds 1 number, so that every later "
                       "row is shifted: give every row both numbers\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("--rows="), std::string::npos) << r.err;
}

TEST(TableInput, TheEndOfFileAfterAShortRowNamesThatRow) {
  // Record 5 holds one number fewer than a row: its statement takes the last
  // one from record 6, every later row is shifted, and the last statement of
  // the 20 records meets the end of the file. The failure names record 5,
  // with the warning or (--quiet) without it, and suggests no option.
  struct short_case {
    const program& p;
    std::string warning;  // after "NAME: warning: "
    std::string failure;  // after "NAME: "
    std::string side;     // the line after the failure, if any
  };
  const std::vector<short_case> cases = {
      {programs()[0],
       "test.dat, record 5 holds 4 numbers; quorvel reads 5 (column 2 frequency, column 5 χ'') per row, so χ'' "
       "came from record 6 and every later row is shifted: give every row at least five numbers",
       "end of file on unit 42 (test.dat) after its last record, 20, while reading item 1 of 5; the likely cause "
       "is record 5, which holds 4 numbers, so that every later row is shifted: give every row at least five "
       "numbers",
       ""},
      {programs()[1],
       "test_skw.dat, record 5 holds 1 number; tolvane reads 2 (ω and S) per row, so S came from record 6 and "
       "every later row is shifted: give every row both numbers",
       "test_skw.dat has 19 rows; tolvane reads 20: end of file on unit 18 after row 19 (record 20); the likely "
       "cause is record 5, which holds 1 number, so that every later row is shifted: give every row both numbers",
       ""},
      {programs()[2],
       "test_skw_av_bronze.dat, record 5 holds 1 number; marlith reads 2 (ω and S) per row, so S came from "
       "record 6 and every later row is shifted: give every row both numbers",
       "end of file on unit 18 (test_skw_av_bronze.dat) after its last record, 20, while reading item 1 of 2; the "
       "likely cause is record 5, which holds 1 number, so that every later row is shifted: give every row both "
       "numbers",
       "marlith: fort.42 (unit 42) holds the 1 record written before the failure\n"},
  };
  for (const short_case& c : cases) {
    std::string text;
    for (int i = 1; i <= 20; ++i) {
      std::string r = row(i, c.p.values);
      if (i == 5) r = r.substr(0, r.rfind(' ')) + "\n";
      text += r;
    }
    for (const bool quiet : {false, true}) {
      SCOPED_TRACE(std::string(c.p.name) + (quiet ? " --quiet" : ""));
      const fs::path dir = e2e::scratch_dir();
      const auto r = run_on(c.p, dir, text, quiet ? std::vector<std::string>{"--quiet"} : std::vector<std::string>{});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      const std::string name = c.p.name;
      EXPECT_EQ(r.err,
                (quiet ? "" : name + ": warning: " + c.warning + "\n") + name + ": " + c.failure + "\n" + c.side);
    }
  }
}

TEST(TableInput, QuorvelNamesAHeaderLongerThanItsTable) {
  // Two records where 13 header records are due, with and without warnings.
  const fs::path dir = e2e::scratch_dir();
  e2e::write_file(dir / "test.dat", "# a header\n# of two records\n");
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "--quiet" : "");
    const auto r = e2e::run_program_with(QUORVEL_PATH, dir,
                                         quiet ? std::vector<std::string>{"--quiet"} : std::vector<std::string>{});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "quorvel: test.dat ends after 2 of its 13 header records (--header-records=N gives their number); the "
              "transform needs at least 2 data rows after them\n");
  }
}

TEST(TableInput, ARefusedTableLeavesTheSideFileOfAnEarlierRunAsItWas) {
  // The failure comes before the run reaches its side file: the file in the
  // directory is an earlier run's, left as it was, and the failure is all the
  // run says (that file is no news to a run that never got to write one).
  struct side_case {
    const program& p;
    const char* side;
  };
  const std::vector<side_case> cases = {
      {programs()[0], "fort.21"},
      {programs()[2], "fort.42"},
  };
  for (const side_case& c : cases) {
    SCOPED_TRACE(c.p.name);
    const fs::path dir = e2e::scratch_dir();
    e2e::write_file(dir / c.side, "a record of an earlier run\n");
    std::string text;
    for (int i = 1; i <= 30; ++i) text += i == 2 ? std::string("x\n") : row(i, c.p.values);
    const auto r = run_on(c.p, dir, text);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::string name = c.p.name;
    EXPECT_EQ(r.err, name + ": malformed value 'x' in " + c.p.table + ", unit " + (name == "quorvel" ? "42" : "18") +
                         ", record 2, item 1 (a real number was expected)\n");
    EXPECT_EQ(e2e::read_file(dir / c.side), "a record of an earlier run\n");
  }
}

TEST(TableInput, MarlithLooksOnlyAtTheGroupsItKeeps) {
  // 25 rows make two groups of ten; rows 21 to 25 are never part of the run,
  // whatever they hold, while a fault inside a kept group is told or ends it.
  const program& marlith = programs()[2];
  struct tail_case {
    const char* what;
    int row;
    std::string text;
    int status;
    std::string err_part;  // empty: nothing on standard error
  };
  const std::vector<tail_case> cases = {
      {"a decrease after the last group", 23, "1.0 1.0", 0, ""},
      {"garbage after the last group", 22, "x y", 0, ""},
      {"a row that ends the file early", 25, "24", 0, ""},
      {"a decrease in a kept group", 13, "1.0 1.0", 0, "record 13: ω = 1 is lower than ω = 11 of record 12"},
      {"garbage in a kept group", 13, "x y", 1, "malformed value 'x' in test_skw_av_bronze.dat, unit 18, record 13"},
  };
  for (const tail_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text;
    for (int i = 1; i <= 25; ++i) text += i == c.row ? c.text + "\n" : row(i, 2);
    const fs::path dir = e2e::scratch_dir();
    const auto r = run_on(marlith, dir, text);
    EXPECT_EQ(r.status, c.status);
    if (c.err_part.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
    }
    // The kept rows of the finished groups are in fort.42 in every case.
    const std::string side = e2e::read_file(dir / "fort.42");
    EXPECT_EQ(e2e::records(side).size(), c.status == 0 ? 2u : 1u) << side;
  }
}

}  // namespace
