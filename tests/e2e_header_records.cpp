// --header-records=N of tolvane and marlith end to end, with the built
// programs in scratch directories: 0, the default, is the example run; a
// header of N non-blank records is passed over and the run is that of the
// table without it, byte for byte (status, standard output, standard error,
// fort.42), from a file or a pipe, while messages still number the file's
// records; a first record of text names the option (quorvel's too); a header
// longer than the table ends the run; a header record of numbers only is
// warned of; senseless counts are usage errors that touch no file.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e.h"
#include "support/command_line_runs.h"

namespace {

namespace fs = std::filesystem;

// One of the two programs: how to run it and what its run leaves.
struct program_case {
  // Also the prefix expected on the program's own messages, so it must match what the program
  // prints, not just label a trace.
  std::string name;
  std::string path;
  std::string table;  // the table it reads when no FILE is given
  // An empty expected_side stands for a run that leaves no fort.42. NoneIsTheDefaultRun derives
  // the expected presence of the file from it, so a program that writes the file needs a non-empty
  // text here.
  std::string expected_output, expected_side;
  std::vector<std::string> small;  // options for a short output on a small table
};

// The order is part of the contract: tests pick tolvane as index 0 and marlith as index 1, so a
// new program belongs at the end. The list is built on the first call, and the example texts are
// read from disk then and kept for the later tests.
const std::vector<program_case>& programs() {
  static const std::vector<program_case> all = {
      {"tolvane",
       TOLVANE_PATH,
       "test_skw.dat",
       e2e::example_text("expected/tolvane.out"),
       "",
       {"--all-rows", "--tau-count=5"}},
      {"marlith",
       MARLITH_PATH,
       "test_skw_av_bronze.dat",
       e2e::example_text("expected/marlith.out"),
       e2e::example_text("expected/fort.42"),
       {"--tau-count=5"}},
  };
  return all;
}

// Asks for fort.42 to be kept for tolvane as well, so that a side file appearing where none
// belongs shows up as a present `side`. `input` is the text for the child's standard input, used
// by the runs that read FILE `-`.
probe::program_run run(const program_case& p, const fs::path& dir, const std::vector<std::string>& args,
                       const std::optional<std::string>& input = std::nullopt) {
  e2e::child_options options;
  options.input = input;
  return probe::run_keeping(p.path, dir, args, "fort.42", options);
}

// Writes the table under the program's default name in a new scratch directory, so a run there
// finds it without a FILE argument and starts with no fort.42 of an earlier run. Tests that count
// the files afterwards rely on the table being the only one.
fs::path dir_with(const program_case& p, const std::string& table) {
  const auto dir = e2e::scratch_dir();
  e2e::write_file(dir / p.table, table);
  return dir;
}

// Takes `a` by value and appends to that copy, so the options held in a case or in programs() stay
// unchanged and can be used again for the next run.
std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// 25 rows of a two-column CSV: marlith keeps rows 10 and 20 of them.
std::string csv_rows() {
  std::string t;
  // The first field climbs from -12 to 12 in steps of 1, which keeps the warning about descending
  // frequencies out of these runs. The second cycles from 1.5 to 7.5: i = 9 gives row 10 as
  // "-3,3.5" and i = 19 gives row 20 as "7,6.5".
  for (int i = 0; i < 25; ++i) t += std::to_string(i - 12) + "," + std::to_string(1 + (i % 7)) + ".5\n";
  return t;
}

// The same runs: status, both streams and fort.42.
void expect_same_run(const probe::program_run& a, const probe::program_run& b) {
  EXPECT_EQ(a.r.status, b.r.status);
  EXPECT_EQ(a.r.err, b.r.err);
  probe::expect_same_text(a.r.out, b.r.out, "standard output");
  // Presence is compared before content: if just one run left the file, this line reports it and
  // the next one skips the comparison instead of dereferencing an empty optional.
  EXPECT_EQ(a.side.has_value(), b.side.has_value()) << "fort.42 left by one run only";
  if (a.side && b.side) probe::expect_same_text(*a.side, *b.side, "fort.42");
}

TEST(HeaderRecords, NoneIsTheDefaultRun) {
  for (const auto& p : programs()) {
    SCOPED_TRACE(p.name);
    // Covers both spellings of the option, joined with = and as a separate argument, the second
    // also with an explicit FILE. The first element must spell out its vector type, because the
    // loop cannot deduce an element type from bare braces.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--header-records=0"}, {"--header-records", "0", p.table}}) {
      SCOPED_TRACE(::testing::PrintToString(args));
      const auto o = run(p, dir_with(p, e2e::example_text(p.table)), args);
      probe::expect_normal_end(o.r);
      probe::expect_same_text(o.r.out, p.expected_output, "standard output against the example's");
      // tolvane's expected_side is empty, so a fort.42 after its run is a failure; marlith must
      // leave one.
      EXPECT_EQ(o.side.has_value(), !p.expected_side.empty());
      if (o.side) probe::expect_same_text(*o.side, p.expected_side, "fort.42 against the example's");
    }
  }
}

TEST(HeaderRecords, AHeaderIsPassedOverAndTheRowsAreReadAsWithoutIt) {
  const std::string rows = csv_rows();
  std::string long_header;
  // Each of these records starts with a word, so none can be mistaken for a data row and bring up
  // the warning about header records of numbers only.
  for (int i = 1; i <= 1000; ++i) long_header += "header line " + std::to_string(i) + "\n";
  struct header_case {
    const char* name;
    std::string header;
    std::vector<std::string> args;
  };
  // Comment records count differently by option. In "two records and blank ones" the # record is
  // one of the 2 counted; with --skip-comments it is dropped before counting, so the same kind of
  // line followed by "omega,S" needs a count of 1.
  const std::vector<header_case> cases = {
      {"a CSV's header line", "omega,S\n", {"--header-records=1"}},
      {"quoted names", "\"omega\",\"S (counts)\"\n", {"--header-records=1"}},
      // Blank records are not counted; a record of # is a header record like any other.
      {"two records and blank ones", "# run 17\n\n  \nomega S\n\n", {"--header-records=2"}},
      {"a comment skipped before one header record", "# run 17\nomega,S\n", {"--skip-comments", "--header-records=1"}},
      {"a header of 1000 records", long_header, {"--header-records=1000"}},
  };
  for (const auto& p : programs()) {
    SCOPED_TRACE(p.name);
    // The reference run, on the rows alone and with no header option. It must end normally,
    // because the runs below are compared with it, standard error included, and would otherwise
    // merely agree on a failure.
    const auto plain = run(p, dir_with(p, rows), p.small);
    probe::expect_normal_end(plain.r);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string table = c.header + rows;
      expect_same_run(run(p, dir_with(p, table), plus(c.args, p.small)), plain);
      // From a pipe, which is read once.
      const auto piped = run(p, e2e::scratch_dir(), plus(plus(c.args, p.small), {"-"}), table);
      // The directory of the piped run holds no table, so its rows can only have come from
      // standard input.
      expect_same_run(piped, plain);
    }
  }
}

TEST(HeaderRecords, MessagesNumberTheRecordsOfTheFileAndCountTheRowsAfterTheHeader) {
  const auto& tolvane = programs()[0];
  // Record numbers count the header and blank lines, row counts do not. In the first case the
  // header is record 1, so -1.5, the third row, is record 4. In the second, records 1 and 3 are
  // the header and record 2 is blank, which leaves records 4 to 7 as the 4 rows of which --rows=3
  // reads 3.
  const std::vector<probe::table_case> cases = {
      {"a decreasing frequency",
       "omega,S\n-2,1\n-1,2\n-1.5,3\n0,2\n",
       {"--header-records=1", "--all-rows", "--tau-count=2"},
       "tolvane: warning: test_skw.dat, record 4: ω = -1.5 is lower than ω = -1 of record 3 before it; tolvane "
       "expects ω to ascend (a descending table gives −F): sort the table by ω\n"},
      {"rows left unread",
       "omega S\n\nunit: meV\n-2 1\n-1 2\n0 3\n1 2\n",
       {"--header-records=2", "--rows=3", "--tau-count=2"},
       "tolvane: warning: test_skw.dat has 4 rows; tolvane reads 3 (use --all-rows or --rows=4)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto o = run(tolvane, dir_with(tolvane, c.table), c.args);
    EXPECT_EQ(o.r.status, 0);
    EXPECT_EQ(o.r.err, c.err);
    // One output record for each of the 2 values asked for with --tau-count=2: the warning did not
    // cut the run short.
    EXPECT_EQ(e2e::records(o.r.out).size(), 2u);
  }
  // A short table: its rows are those after the header, its records those of the file.
  const auto short_table = run(tolvane, dir_with(tolvane, "omega S\n-2 1\n-1 2\n"), {"--header-records=1"});
  // Without --rows or --all-rows tolvane wants its default of 12090 rows, so a table of 2 rows
  // fails. Row 2 is record 3 because the header takes record 1.
  EXPECT_EQ(short_table.r.status, 1);
  EXPECT_EQ(short_table.r.out, "");
  EXPECT_EQ(short_table.r.err,
            "tolvane: test_skw.dat has 2 rows; tolvane reads 12090: end of file on unit 18 after row 2 (record 3); "
            "use --rows=2 or --all-rows to read the rows it has\n");
}

TEST(HeaderRecords, AFirstRecordOfTextNamesTheOption) {
  const std::string rows = csv_rows();
  // The tail shared by the cases whose advice is a count of 1. The count is not the record number:
  // after a blank, a skipped comment and another blank, 'omega' stands in record 4, yet one header
  // record is all there is to pass over.
  const std::string hint1 =
      " (a real number was expected); the record looks like a header line: if the header has 1 record, give "
      "--header-records=1\n";
  struct text_case {
    const char* name;
    // A std::string, so that == below compares the text; with a const char* it would compare
    // addresses.
    std::string program;
    std::string table;
    std::vector<std::string> args;
    std::string err;
  };
  std::string quorvel_table;
  // The expected message names record 14, so quorvel passes over the first 13 without being asked.
  // The advice is the full count of 14, not the one record beyond those 13.
  for (int i = 1; i <= 14; ++i) quorvel_table += "header line " + std::to_string(i) + "\n";
  quorvel_table += "1 0 0 0 0\n2 1 0 0 1\n3 2 0 0 0\n";
  // The hint appears only when the first item of the first row read is a word. With
  // --header-records=1 already given, a word in record 2 raises the advised count to 2, while a
  // word in record 3, after a good row, gets the plain message.
  const std::vector<text_case> cases = {
      {"tolvane on a CSV's header",
       "tolvane",
       "omega,S\n" + rows,
       {"--all-rows"},
       "tolvane: malformed value 'omega' in test_skw.dat, unit 18, record 1, item 1" + hint1},
      {"marlith on a CSV's header",
       "marlith",
       "omega,S\n" + rows,
       {},
       "marlith: malformed value 'omega' in test_skw_av_bronze.dat, unit 18, record 1, item 1" + hint1},
      {"quoted names",
       "tolvane",
       "\"omega\",\"S\"\n" + rows,
       {"--all-rows"},
       "tolvane: malformed value '\"omega\"' in test_skw.dat, unit 18, record 1, item 1" + hint1},
      {"a word after blank and comment records",
       "marlith",
       "\n# run 17\n\nomega S\n" + rows,
       {"--skip-comments"},
       "marlith: malformed value 'omega' in test_skw_av_bronze.dat, unit 18, record 4, item 1" + hint1},
      {"a second header record",
       "tolvane",
       "# run 17\nomega S\n" + rows,
       {"--all-rows", "--header-records=1"},
       "tolvane: malformed value 'omega' in test_skw.dat, unit 18, record 2, item 1 (a real number was expected); "
       "the record looks like a header line: if the header has 2 records, give --header-records=2\n"},
      {"a negative word",
       "tolvane",
       "-omega S\n" + rows,
       {"--all-rows"},
       "tolvane: malformed value '-omega' in test_skw.dat, unit 18, record 1, item 1" + hint1},
      {"quorvel's fourteenth header record",
       "quorvel",
       quorvel_table,
       {"--poles=2"},
       "quorvel: malformed value 'header' in test.dat, unit 42, record 14, item 1 (a real number was expected); "
       "the record looks like a header line: if the header has 14 records, give --header-records=14\n"},
      // No hint: a mistyped number, a word in a later row, a comment line (which has its own).
      {"a mistyped number in the first row",
       "tolvane",
       "1.0x,2\n" + rows,
       {"--all-rows"},
       "tolvane: malformed value '1.0x' in test_skw.dat, unit 18, record 1, item 1 (a real number was expected)\n"},
      {"a word in the first row's second value",
       "tolvane",
       "1.0 S\n" + rows,
       {"--all-rows"},
       "tolvane: malformed value 'S' in test_skw.dat, unit 18, record 1, item 2 (a real number was expected)\n"},
      {"a word in the second row",
       "tolvane",
       "1 2\nomega S\n" + rows,
       {"--all-rows"},
       "tolvane: malformed value 'omega' in test_skw.dat, unit 18, record 2, item 1 (a real number was expected)\n"},
      {"a word after a header",
       "tolvane",
       "omega S\n1 2\nnext S\n" + rows,
       {"--all-rows", "--header-records=1"},
       "tolvane: malformed value 'next' in test_skw.dat, unit 18, record 3, item 1 (a real number was expected)\n"},
      {"a comment line",
       "marlith",
       "# omega S\n" + rows,
       {},
       "marlith: malformed value '#' in test_skw_av_bronze.dat, unit 18, record 1, item 1 (a real number was "
       "expected); the record looks like a comment line: give --skip-comments to skip records whose first "
       "non-blank character is #\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Any name other than the first two falls through to quorvel, here and in the choice of file
    // below, so a misspelt program in a case would run quorvel.
    const std::string path = c.program == "tolvane"   ? TOLVANE_PATH
                             : c.program == "marlith" ? MARLITH_PATH
                                                      : QUORVEL_PATH;
    const std::string file = c.program == "tolvane"   ? "test_skw.dat"
                             : c.program == "marlith" ? "test_skw_av_bronze.dat"
                                                      : "test.dat";
    // --quiet must not silence errors, so the same text is expected both ways. Each pass has its
    // own directory, which keeps the file count below valid.
    for (const bool quiet : {false, true}) {
      const auto dir = e2e::scratch_dir();
      e2e::write_file(dir / file, c.table);
      // Calls run_keeping directly instead of run(), because quorvel is not among programs().
      const auto o = probe::run_keeping(path, dir, quiet ? plus(c.args, {"--quiet"}) : c.args, "fort.42");
      EXPECT_EQ(o.r.status, 1);
      EXPECT_EQ(o.r.out, "");
      EXPECT_EQ(o.r.err, c.err);
      EXPECT_FALSE(o.side.has_value()) << "fort.42 was written";
      EXPECT_EQ(probe::files_in(dir).size(), 1u) << "a file was written";
    }
  }
}

TEST(HeaderRecords, AHeaderLongerThanTheTableEndsTheRun) {
  const std::string ends = " header records (--header-records=N gives their number); ";
  struct long_case {
    // Index into programs(): 0 is tolvane, 1 is marlith.
    std::size_t program;
    std::string table;
    std::vector<std::string> args;
    std::string err;
  };
  // The blank record in "omega S\n\n" is not counted, hence 1 of 2. The end of the message follows
  // the row options: 12090 by default, the number from --rows=7, no number with --all-rows. In
  // marlith's case records 2 and 3 both hold only numbers, but just the first is warned of, and
  // the advice is 1 because one record stands before it.
  const std::vector<long_case> cases = {
      {0,
       "",
       {"--header-records=1"},
       "tolvane: test_skw.dat ends after 0 of its 1" + ends + "tolvane reads 12090 rows after them\n"},
      {0,
       "omega S\n\n",
       {"--header-records=2", "--rows=7"},
       "tolvane: test_skw.dat ends after 1 of its 2" + ends + "tolvane reads 7 rows after them\n"},
      {0,
       "omega S\n\n",
       {"--header-records=2", "--all-rows"},
       "tolvane: test_skw.dat ends after 1 of its 2" + ends + "tolvane reads the rows after them\n"},
      // The first header record of numbers only is warned of before.
      {1,
       "omega S\n1 2\n3 4\n",
       {"--header-records=5"},
       "marlith: warning: test_skw_av_bronze.dat, record 2 is header record 2 of 5 but holds only numbers, probably "
       "the first data row: if the header has 1 record, give --header-records=1\n"
       "marlith: test_skw_av_bronze.dat ends after 3 of its 5" +
           ends + "marlith reads the rows after them\n"},
  };
  for (const auto& c : cases) {
    const auto& p = programs()[c.program];
    SCOPED_TRACE(p.name + " " + ::testing::PrintToString(c.args));
    const auto dir = dir_with(p, c.table);
    const auto o = run(p, dir, c.args);
    EXPECT_EQ(o.r.status, 1);
    EXPECT_EQ(o.r.out, "");
    EXPECT_EQ(o.r.err, c.err);
    // The table is the one file that was there, so a count of 1 also shows that marlith failed
    // before creating fort.42.
    EXPECT_EQ(probe::files_in(dir).size(), 1u) << "a file was written";
  }
}

TEST(HeaderRecords, AHeaderRecordOfNumbersIsWarnedOfAndPassedOver) {
  const std::string rows = csv_rows();
  for (const auto& p : programs()) {
    SCOPED_TRACE(p.name);
    // The table's first row taken for a header: the run is that of the rows after it.
    const auto without_first = run(p, dir_with(p, rows.substr(rows.find('\n') + 1)), p.small);
    // Shared by the plain and the --quiet run, which look only at the streams. The --strict run
    // below gets a new directory, since its check that fort.42 is absent would be spoilt by the
    // file marlith leaves here.
    const auto dir = dir_with(p, rows);
    const auto o = run(p, dir, plus({"--header-records=1"}, p.small));
    EXPECT_EQ(o.r.status, 0);
    // The advised count is the number of header records before the suspicious one, and none
    // precede record 1, hence 0.
    EXPECT_EQ(o.r.err, p.name + ": warning: " + p.table +
                           ", record 1 is header record 1 of 1 but holds only numbers, probably the first data row: "
                           "if the header has 0 records, give --header-records=0\n");
    // Only standard output is compared, as the two runs differ on standard error by the warning.
    probe::expect_same_text(o.r.out, without_first.r.out, "standard output against the table without its first row");
    const auto quiet = run(p, dir, plus({"--header-records=1", "--quiet"}, p.small));
    EXPECT_EQ(quiet.r.err, "");
    probe::expect_same_text(quiet.r.out, o.r.out, "--quiet changed standard output");
    // --strict makes it a failure before any row is written.
    const auto strict = run(p, dir_with(p, rows), plus({"--header-records=1", "--strict"}, p.small));
    EXPECT_EQ(strict.r.status, 1);
    EXPECT_EQ(strict.r.out, "");
    EXPECT_FALSE(strict.side.has_value()) << "fort.42 was written";
  }
}

TEST(HeaderRecords, SenselessCountsAreUsageErrorsThatTouchNoFile) {
  // The cases cover a negative number, a word, a fraction, an option with no argument after it,
  // and a count that is well formed but above 2147483647, which has a message of its own.
  const std::vector<probe::usage_case> cases = {
      {{"--header-records=-1"}, "--header-records: '-1' is not a count of 0 or more"},
      {{"--header-records=x"}, "--header-records: 'x' is not a count of 0 or more"},
      {{"--header-records=1.5"}, "--header-records: '1.5' is not a count of 0 or more"},
      {{"--header-records"}, "--header-records: missing value (--header-records=N)"},
      {{"--header-records=3000000000"},
       "--header-records: '3000000000' is larger than 2147483647, the largest 32-bit integer"},
  };
  for (const auto& p : programs()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(p.name + " " + ::testing::PrintToString(c.args));
      const auto dir = dir_with(p, "omega S\n1 2\n");
      // Taken after the table is written and before the program runs, so that the comparison shows
      // only what the run itself did to the directory.
      const auto before = probe::files_in(dir);
      probe::expect_usage_error(run(p, dir, c.args).r, p.name, c.message, before, dir);
    }
  }
}

}  // namespace
