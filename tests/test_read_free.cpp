// Free-form reading: which records a statement consumes, what its items
// receive, the status forms, and the messages of the runs that end on a read.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e.h"
#include "recordio/read_free.h"
#include "recordio/units.h"
#include "recordio/write_free.h"
#include "support/run_ending.h"
#include "support/three_rows.h"

namespace recordio = quorvel_suite::recordio;

namespace {

namespace fs = std::filesystem;

// Free-form reading is driven here through short strings: read_statement runs one statement on the
// shared unit and renders its status and items as text, which the tables of cases compare with the
// expected text. check and check_all open a fresh file for a case and run its statements in turn,
// once with the plain path on and once with it off. Later tests use read_through, which adds a
// trace to every statement and goes on to the end of the file, so that the two paths can be
// compared line by line. The last tests compare record counts and the messages of runs that end on
// a read. The open unit and the plain-path switch are state shared between statements and tests,
// so the helpers that change the switch turn the plain path on again.
constexpr int unit = 42;

// One statement of a case, as a string of item kinds: 'd' binary64, 'f'
// binary32, 't' text of length 10, 's' text of length 3, 'x' a real that is
// checked and dropped (shown as _). Every item starts at
// 99 (reals) or "old" (texts), so that an item a statement leaves alone shows.
// The result reads "<status>:" followed by the items, texts in brackets.
std::string read_statement(const std::string& kinds) {
  // The items write into these vectors. They get their full size here and do not grow afterwards,
  // so the elements the items were made from stay in place until the result is rendered. Each
  // position has a slot in all three, of which its kind uses at most one.
  std::vector<double> d(kinds.size(), 99.0);
  std::vector<float> f(kinds.size(), 99.0f);
  std::vector<std::string> t(kinds.size(), "old");
  std::vector<recordio::read_item> items;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    switch (kinds[i]) {
      case 'd': items.emplace_back(d[i]); break;
      case 'f': items.emplace_back(f[i]); break;
      // The length decides what a text receives: a shorter value is filled with blanks and a
      // longer one is cut. The same "ab" shows as [ab        ] for 't' and as [ab ] for 's', while
      // an item left alone still shows [old], without filling.
      case 't': items.push_back(recordio::text_item(t[i], 10)); break;
      case 's': items.push_back(recordio::text_item(t[i], 3)); break;
      case 'x': items.push_back(recordio::ignored_real()); break;
      default: ADD_FAILURE() << "unknown item kind " << kinds[i];
    }
  }
  // A start value that no case expects: a statement that returned without setting its status would
  // show 12345 and fail the comparison.
  int status = 12345;
  // The statement takes an initializer list: spell out the lengths in use.
  switch (items.size()) {
    // Even without items the statement is run, because it still consumes a record, or finds the
    // end of the file.
    case 0: recordio::read_free(unit, {}, status); break;
    case 1: recordio::read_free(unit, {items[0]}, status); break;
    case 2: recordio::read_free(unit, {items[0], items[1]}, status); break;
    case 3: recordio::read_free(unit, {items[0], items[1], items[2]}, status); break;
    case 4: recordio::read_free(unit, {items[0], items[1], items[2], items[3]}, status); break;
    case 5: recordio::read_free(unit, {items[0], items[1], items[2], items[3], items[4]}, status); break;
    // Five items is the longest statement this switch can spell out. A longer string of kinds
    // fails the test here and reads nothing, so a new case with six items needs a new branch
    // first.
    default: ADD_FAILURE() << "statement too long";
  }
  // With kinds "dxt" and the record "1.5 2 ab" the result is "0: 1.5 _ [ab        ]". Each item
  // brings its own leading blank, so a statement of no items gives just "0:". Reals are shown in
  // the form append_real gives them, hence 1 for 1.0.
  std::string shown = std::to_string(status) + ":";
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    shown += ' ';
    if (kinds[i] == 'd') recordio::append_real(shown, d[i]);
    if (kinds[i] == 'f') recordio::append_real(shown, f[i]);
    if (kinds[i] == 't' || kinds[i] == 's') shown += "[" + t[i] + "]";
    if (kinds[i] == 'x') shown += '_';
  }
  return shown;
}

// One file and the statements run on it in order. results[i] belongs to statements[i], and each
// statement starts where the one before it stopped, so a later result also shows how many records
// the earlier ones consumed.
struct reader_case {
  const char* what;
  std::string content;
  std::vector<std::string> statements;
  std::vector<std::string> results;
};

// Runs every statement of the case on a fresh file, in this process.
void check(const reader_case& c, const fs::path& dir) {
  // Failures inside the helpers would otherwise all point at the same lines; the trace names the
  // case.
  SCOPED_TRACE(c.what);
  const fs::path file = dir / "table.dat";
  e2e::write_file(file, c.content);
  // The file is written before it is opened, and each case replaces the content of the same
  // table.dat. Opening it anew puts the unit at the first record.
  recordio::open_old(unit, file.string());
  // The loop indexes results by the statement number, so a case with lists of unequal length has
  // to stop here.
  ASSERT_EQ(c.statements.size(), c.results.size());
  for (std::size_t i = 0; i < c.statements.size(); ++i)
    EXPECT_EQ(read_statement(c.statements[i]), c.results[i]) << "statement " << i + 1;
  recordio::close_unit(unit);
}

// Every case twice: with the plain path for records of reals, and with the
// general path alone; both must give what the case expects.
void check_all(const std::vector<reader_case>& cases) {
  const fs::path dir = e2e::scratch_dir();
  for (const bool plain : {true, false}) {
    SCOPED_TRACE(plain ? "plain path" : "general path");
    // The switch holds beyond this loop and applies to each read until it is set again, which is
    // why it is turned back on after the last pass.
    recordio::detail::use_plain_path(plain);
    for (const auto& c : cases) check(c, dir);
  }
  recordio::detail::use_plain_path(true);
}

// A statement begins on a new record, goes on to further records while items are still empty, and
// drops what is left of its last record. One comma, with or without blanks around it, separates
// two values; a comma with no value before it stands for a null value, which leaves its item at
// 99. So "1.0,,2.0" gives 1 99 2, whereas "1.0," followed by "2.0" on the next record gives 1 2,
// because the record end adds no null value of its own.
TEST(ReadFree, SeparatorsAndRecords) {
  check_all({
      {"blank", "1.0 2.0\n", {"dd"}, {"0: 1 2"}},
      {"comma", "1.0,2.0\n", {"dd"}, {"0: 1 2"}},
      {"blanks around a comma", "  1.0 ,  2.0  \n", {"dd"}, {"0: 1 2"}},
      {"tab", "1.0\t2.0\n", {"dd"}, {"0: 1 2"}},
      {"comma after the last value", "1.0,2.0,\n3.0\n", {"dd", "d"}, {"0: 1 2", "0: 3"}},
      {"comma at the record end", "1.0,\n2.0\n", {"dd"}, {"0: 1 2"}},
      {"comma first is a null value", ",1.0 2.0\n", {"dd"}, {"0: 99 1"}},
      {"two commas hold a null value", "1.0,,2.0\n", {"ddd"}, {"0: 1 99 2"}},
      {"comma and slash", "1.0,/\n", {"dd"}, {"0: 1 99"}},
      {"comma before a repeat count", "1.0, 2*3.0\n", {"ddd"}, {"0: 1 3 3"}},
      {"several blanks and tabs", " \t 1.0 \t\t 2.0\t\n", {"dd"}, {"0: 1 2"}},
      {"continued over records", "1.0\n2.0\n3.0\n", {"dd", "d"}, {"0: 1 2", "0: 3"}},
      {"continued past blank records", "1.0\n\n \t\n2.0\n", {"dd"}, {"0: 1 2"}},
      {"rest of the record discarded", "1.0 2.0 3.0\n4.0\n", {"d", "d"}, {"0: 1", "0: 4"}},
      {"text after the last item discarded", "1.0 2.0 # omega S, comment/\n4.0\n", {"dd", "d"}, {"0: 1 2", "0: 4"}},
      {"blank records skipped before a value", "\n  \n\t\n1.0\n", {"d", "d"}, {"0: 1", "-1: 99"}},
      {"CR before LF is part of the line end",
       "1.0\r\n2.0\r\nab\r\n",
       {"d", "d", "t"},
       {"0: 1", "0: 2", "0: [ab        ]"}},
      {"last record without LF", "1.0\n2.0", {"d", "d", "d"}, {"0: 1", "0: 2", "-1: 99"}},
      {"last record ending in CR without LF", "1.0\n2.0\r", {"d", "d", "d"}, {"0: 1", "0: 2", "-1: 99"}},
      {"a CR inside a record is no separator", "1.0\r2.0\n3.0\n", {"d", "d"}, {"1: 99", "0: 3"}},
      {"a statement of no items consumes one record", "1\n2\n", {"", "d"}, {"0:", "0: 2"}},
      {"a statement of no items finds the end", "", {""}, {"-1:"}},
  });
}

// A slash ends the statement: the remaining items keep what they had and the rest of the record is
// dropped. r*c stands for r copies of c, and r* for r null values. Copies left over when the items
// run out are dropped too, so after "5*2 8" read into two items the next statement gets the 9 of
// the following record. Each copy is converted by the kind of the item it reaches: 3*0.1 fills a
// binary64, a binary32 and a text. A count of zero is malformed.
TEST(ReadFree, SlashNullValuesAndRepeatCounts) {
  check_all({
      {"slash ends the statement", "1.0 / 2.0\n3.0\n", {"dd", "d"}, {"0: 1 99", "0: 3"}},
      {"slash right after a value", "1.0/2.0\n3.0\n", {"dd", "d"}, {"0: 1 99", "0: 3"}},
      {"slash first", "/ 1.0\n5\n", {"d", "d"}, {"0: 99", "0: 5"}},
      {"slash after a comma", "1.0,/\n7\n", {"dd", "d"}, {"0: 1 99", "0: 7"}},
      {"slash on a continuation record", "1.0\n/ 2.0\n3.0\n", {"ddd", "d"}, {"0: 1 99 99", "0: 3"}},
      {"comma first is a null value", ",2.0\n", {"dd"}, {"0: 99 2"}},
      {"two commas", "1.0,,3.0\n", {"ddd"}, {"0: 1 99 3"}},
      {"two commas with a blank between", "1.0, ,3.0\n", {"ddd"}, {"0: 1 99 3"}},
      {"two commas with a record end between", "1.0,\n,3.0\n", {"ddd"}, {"0: 1 99 3"}},
      {"a comma after a record end separates", "1.0\n,3.0\n", {"dd"}, {"0: 1 3"}},
      {"a trailing comma separates", "1.0,\n2.0\n", {"dd"}, {"0: 1 2"}},
      {"only commas", ",,\n5\n", {"dd", "d"}, {"0: 99 99", "0: 5"}},
      {"null text keeps its value", ",x\n", {"tt"}, {"0: [old] [x         ]"}},
      {"r*c", "3*1.5\n", {"ddd"}, {"0: 1.5 1.5 1.5"}},
      {"r*c then a value", "2*1.5 7\n", {"ddd"}, {"0: 1.5 1.5 7"}},
      {"r* then a comma", "2*,5\n", {"ddd"}, {"0: 99 99 5"}},
      {"r* then a blank", "2* 5\n", {"ddd"}, {"0: 99 99 5"}},
      {"r* at the record end", "3*\n", {"ddd"}, {"0: 99 99 99"}},
      {"1*", "1* 4\n", {"dd"}, {"0: 99 4"}},
      {"more copies than items", "5*2 8\n9\n", {"dd", "d"}, {"0: 2 2", "0: 9"}},
      {"copies of different kinds", "3*0.1\n", {"dfs"}, {"0: 0.1 0.1 [0.1]"}},
      {"copies of a text", "2*ab\n", {"ts"}, {"0: [ab        ] [ab ]"}},
      {"copies of a quoted text", "2*'a b'\n", {"ts"}, {"0: [a b       ] [a b]"}},
      {"zero repeat count", "0*5\n6\n", {"d", "d"}, {"1: 99", "0: 6"}},
      {"copies of a malformed value", "2*abc\n6\n", {"dd", "d"}, {"1: 99 99", "0: 6"}},
      {"a star without a count is a value", "*5\n", {"d"}, {"1: 99"}},
  });
}

// The exponent letter may be e, d or q in either case, or be left out when the exponent has a
// sign: 1.5-3 is 1.5 times 10 to the -3, not a difference. The sign of a negative zero is kept,
// and the names of infinity and NaN are accepted in upper, lower or mixed case.
TEST(ReadFree, RealValues) {
  check_all({
      {"D exponent", "1.5D-3\n", {"d"}, {"0: 0.0015"}},
      {"e exponent", "1.5e-3\n", {"d"}, {"0: 0.0015"}},
      {"exponent with a leading zero", "1.5E-03\n", {"d"}, {"0: 0.0015"}},
      {"sign-only exponent", "1.5-3\n", {"d"}, {"0: 0.0015"}},
      {"sign-only positive exponent", "1.5+3\n", {"d"}, {"0: 1500"}},
      {"d, q and Q exponents", "1.5d+3 1.5q3 1.5Q-3 2E2\n", {"dddd"}, {"0: 1500 1500 0.0015 200"}},
      {"point forms and signs", ".5 5. +12 -.5e1\n", {"dddd"}, {"0: 0.5 5 12 -5"}},
      {"negative zero", "-0 -0.0e5\n", {"dd"}, {"0: -0 -0"}},
      {"long mantissa", "3.14159265358979323846264338327950288419716939937510\n", {"d"}, {"0: 3.141592653589793"}},
      {"infinities and NaN in any case", "inf -Infinity +NaN INF\n", {"dddd"}, {"0: Infinity -Infinity NaN Infinity"}},
      {"binary32 infinities and NaN", "iNf -INFINITY nan\n", {"fff"}, {"0: Infinity -Infinity NaN"}},
      // Halfway between 1 and the next binary32, plus 1e-24: direct rounding
      // goes up, rounding through binary64 would land on the tie and go to 1.
      {"binary32 from the decimal text",
       "1.000000059604644775390626 1.000000059604644775390626\n",
       {"fd"},
       {"0: 1.0000001 1.0000000596046448"}},
      {"binary32 and binary64 of 0.1", "0.1 0.1\n", {"fd"}, {"0: 0.1 0.1"}},
  });
}

// Values out of range are not malformed: the status stays 0 and the item becomes an infinity or a
// zero with the sign of the text. The size is decided by digits and exponent together: 1000000e303
// is 1e309 and overflows, 100000e303 is 1e308 and is finite, and 0.000001e-318 is 1e-324, below
// half the smallest subnormal, so it becomes 0. A zero mantissa gives 0 however large the exponent
// is.
TEST(ReadFree, ValuesAtTheEndsOfTheRange) {
  check_all({
      {"smallest subnormal", "4.9406564584124654E-324\n", {"d"}, {"0: 5e-324"}},
      {"just above half of it rounds up", "2.4703282292062328e-324\n", {"d"}, {"0: 5e-324"}},
      {"just below half of it rounds to zero", "2.4703282292062327e-324\n", {"d"}, {"0: 0"}},
      {"underflow", "1e-400 -1e-400\n", {"dd"}, {"0: 0 -0"}},
      {"underflow behind leading zeros", "0.000001e-318\n", {"d"}, {"0: 0"}},
      {"underflow of a long fraction", "0." + std::string(400, '0') + "1\n", {"d"}, {"0: 0"}},
      {"overflow", "1e400 -1e400\n", {"dd"}, {"0: Infinity -Infinity"}},
      {"overflow behind many digits", "1000000e303 100000e303\n", {"dd"}, {"0: Infinity 1e+308"}},
      {"an exponent beyond every integer",
       "1e99999999999999999999999 1e-99999999999999999999999\n",
       {"dd"},
       {"0: Infinity 0"}},
      {"zero with a huge exponent", "0e999999999999 0.0e-99999\n", {"dd"}, {"0: 0 0"}},
      {"largest finite", "1.7976931348623157e308\n", {"d"}, {"0: 1.7976931348623157e+308"}},
      {"binary32 smallest subnormal", "1.4e-45\n", {"f"}, {"0: 1e-45"}},
      {"binary32 below half of it", "7.0064923e-46 -1e-50\n", {"ff"}, {"0: 0 -0"}},
      {"binary32 above half of it", "7.0064924e-46\n", {"f"}, {"0: 1e-45"}},
      {"binary32 overflow", "3.5e38 -3.5e38\n", {"ff"}, {"0: Infinity -Infinity"}},
      {"binary32 largest finite", "3.4028235e38\n", {"f"}, {"0: 3.4028235e+38"}},
  });
}

// A malformed real gives status 1, leaves its item alone and uses up its whole record. The " 3"
// after the bad text proves the last point: the second statement must deliver the 7 of the next
// record and not the 3.
TEST(ReadFree, MalformedRealsDiscardTheirRecord) {
  const std::vector<std::string> malformed = {
      "abc",  "1.0.0", "1e",  "1e+",  "e5",   ".",     "+",    "-", "1.5e3x",  "0x10", "1.5E3.0", "infinit",
      "nanx", "1..5",  "--1", "1+-3", "1.5-", "'1.5'", "1.5f", "#", "1.5e3e3", "inff", "+-inf",   "1.5x"};
  // The cases keep pointers into the strings of malformed as their names. That list is constant
  // and lives until check_all returns, so the pointers stay valid while the cases are run.
  std::vector<reader_case> cases;
  for (const auto& bad : malformed) {
    cases.push_back({bad.c_str(), bad + " 3\n7\n", {"d", "d"}, {"1: 99", "0: 7"}});
    // The same text again for binary32, since a conversion to either kind has to refuse the same
    // forms.
    cases.push_back({bad.c_str(), bad + " 3\n7\n", {"f", "f"}, {"1: 99", "0: 7"}});
  }
  // Items filled before the bad value keep their new values, and those from the bad value on stay
  // at 99.
  cases.push_back({"after a good value", "1.0 abc 3.0\n4.0\n", {"ddd", "d"}, {"1: 1 99 99", "0: 4"}});
  cases.push_back({"on a continuation record", "1.0\nabc 5\n6\n", {"dd", "d"}, {"1: 1 99", "0: 6"}});
  // Status 1 is not negative, so a loop that reads until the status is negative counts the record
  // "abc" and goes on. The blank record is passed over and not counted.
  cases.push_back({"a malformed record counts in a row-count loop",
                   "1\nabc\n\n2\n",
                   {"f", "f", "f", "f"},
                   {"0: 1", "1: 99", "0: 2", "-1: 99"}});
  check_all(cases);
}

// An unquoted text ends at a blank, a comma, a slash or the record end. A quoted one may hold all
// of these, writes its own mark doubled, and may run over several records, whose ends add no
// character. Quotes are resolved before the length is applied: 'it''s a test' is the eleven
// characters of "it's a test", cut to "it's a tes". Characters between the closing mark and the
// next separator are dropped. A text whose closing mark never comes leaves its item alone and
// gives status -1.
TEST(ReadFree, TextValues) {
  check_all({
      {"a word", "# frequency S(k,w)\n", {"t"}, {"0: [#         ]"}},
      {"cut to its length", "abcdefghijklmno\n", {"t"}, {"0: [abcdefghij]"}},
      {"empty records passed over", "\n\nhead\n", {"t"}, {"0: [head      ]"}},
      {"separated by a comma", "ab,cd\n", {"tt"}, {"0: [ab        ] [cd        ]"}},
      {"ends at a slash", "ab/cd\n", {"tt"}, {"0: [ab        ] [old]"}},
      {"a quote inside a word", "ab'c\n", {"t"}, {"0: [ab'c      ]"}},
      {"apostrophes", "'it''s a test'\n", {"t"}, {"0: [it's a tes]"}},
      {"quotation marks", "\"say \"\"hi\"\"\"\n", {"t"}, {"0: [say \"hi\"  ]"}},
      {"the other mark inside", "'a\"b' \"c'd\"\n", {"ss"}, {"0: [a\"b] [c'd]"}},
      {"separators inside quotes", "'a/b,c d'\n", {"t"}, {"0: [a/b,c d   ]"}},
      {"empty quoted value", "'' x\n", {"ss"}, {"0: [   ] [x  ]"}},
      {"continued over records", "'abc\ndef'\nnext\n", {"t", "t"}, {"0: [abcdef    ]", "0: [next      ]"}},
      {"continued over a CRLF and a blank record", "'ab\r\n\r\ncd'\n", {"t"}, {"0: [abcd      ]"}},
      {"a doubled mark split by a record end is two marks", "'ab'\n'cd'\n", {"ss"}, {"0: [ab ] [cd ]"}},
      {"characters after the closing mark dropped", "'ab'cd ef\n", {"ts"}, {"0: [ab        ] [ef ]"}},
      {"unclosed at the end of the file", "'abc\n", {"t"}, {"-1: [old]"}},
      {"a number as text", "1.5e3\n", {"t"}, {"0: [1.5e3     ]"}},
      {"text and reals", "w 1.5 'S' 2\n", {"sdsd"}, {"0: [w  ] 1.5 [S  ] 2"}},
  });
}

// The end of the file gives status -1, and gives it again when the reading is repeated. Blank
// records are passed over in search of a value, so the empty lines after the five records add
// nothing to a row count: the sixth statement already meets the end.
TEST(ReadFree, EndOfFile) {
  check_all({
      {"empty file", "", {"d", "d"}, {"-1: 99", "-1: 99"}},
      {"only blank records", "\n  \n\t\r\n", {"d"}, {"-1: 99"}},
      {"items filled before the end keep their values", "1.0\n", {"ddd"}, {"-1: 1 99 99"}},
      {"row count: 5 records, 3 empty lines",
       "1\n2\n3\n4\n5\n\n\n\n",
       {"f", "f", "f", "f", "f", "f"},
       {"0: 1", "0: 2", "0: 3", "0: 4", "0: 5", "-1: 99"}},
  });
}

// Skipping a header line is a statement with one text item: it takes the first word and drops the
// rest unread. The slash and the unclosed apostrophe later in each line therefore have no effect;
// were they read, the apostrophe would open a text running on into the next records.
TEST(ReadFree, HeaderSkipsConsumeOneNonBlankRecordEach) {
  std::string file;
  for (int i = 1; i <= 13; ++i) {
    file += "header line " + std::to_string(i) + ", 1.0 / 'x\n";
    // The empty lines after headers 4 and 9 are passed over on the way to the next value, so 13
    // statements still skip 13 header lines and the next one finds the numbers.
    if (i == 4 || i == 9) file += "\n";
  }
  file += "0.25 0.5\n";
  const fs::path path = e2e::scratch_dir() / "test.dat";
  e2e::write_file(path, file);
  recordio::open_old(unit, path.string());
  for (int i = 0; i < 13; ++i) EXPECT_EQ(read_statement("t"), "0: [header    ]") << i;
  EXPECT_EQ(read_statement("dd"), "0: 0.25 0.5");
  // A second pass over the file has to skip the headers again, since rewinding goes back to the
  // very first record.
  recordio::rewind_unit(unit);
  for (int i = 0; i < 13; ++i) EXPECT_EQ(read_statement("t"), "0: [header    ]") << i;
  EXPECT_EQ(read_statement("dd"), "0: 0.25 0.5");
  recordio::close_unit(unit);
}

// Meeting the end is a state of the unit that a rewind has to clear: the third read gives -1, and
// after the rewind both records can be read again. The second rewind comes after a successful
// statement, where no end has been met.
TEST(ReadFree, RewindStartsAgainAndForgetsTheEnd) {
  const fs::path path = e2e::scratch_dir() / "t.dat";
  e2e::write_file(path, "1\n2\n");
  // Trailing blanks of the name are not part of it.
  recordio::open_old(unit, path.string() + std::string(20, ' '));
  EXPECT_EQ(read_statement("d"), "0: 1");
  EXPECT_EQ(read_statement("d"), "0: 2");
  EXPECT_EQ(read_statement("d"), "-1: 99");
  recordio::rewind_unit(unit);
  EXPECT_EQ(read_statement("dd"), "0: 1 2");
  recordio::rewind_unit(unit);
  EXPECT_EQ(read_statement("d"), "0: 1");
  recordio::close_unit(unit);
}

TEST(ReadFree, RecordsOfAnyLength) {
  std::string wide;
  // Every seventh value is followed by a comma and the others by a blank, so both separators occur
  // in the long record. Only its first two values are read; the statement after it must still find
  // the 7 behind the whole record.
  for (int i = 1; i <= 200000; ++i) wide += std::to_string(i) + (i % 7 == 0 ? "," : " ");
  // The digits alone stand for 10 to the -300001, and the exponent brings this back to 0.1.
  // Judging the range from the exponent or from the leading zeros alone would give infinity or
  // zero.
  const std::string long_value = "0." + std::string(300000, '0') + "1e300000";
  check_all({
      {"a record of 200000 values", wide + "\n7\n", {"dd", "d"}, {"0: 1 2", "0: 7"}},
      {"one value of 300000 digits", long_value + "\n", {"d"}, {"0: 0.1"}},
  });
}

TEST(ReadFree, BinaryRoundTripOfFreeRecords) {
  // What write_free writes, read_free reads back to the same bits.
  const std::vector<double> doubles = {
      0.1,  -0.0,    1.0 / 3.0,         5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 123456789012345678.0,
      1e23, -2.5e-7, 9007199254740993.0};
  const std::vector<float> floats = {0.1f, 1e-45f, 3.4028235e38f, 1.17549435e-38f, -16777217.0f, 1.0f / 3.0f};
  const fs::path dir = e2e::scratch_dir();
  // The writer runs with dir as its place of output. Unit 21 is given no file name there, so its
  // records land in fort.21, which is opened below.
  const auto r = probe::run_units(
      [&] {
        recordio::start_run("roundtrip");
        // Each call writes one record, so the reading loops below take one statement per value, in
        // the same order.
        for (double x : doubles) recordio::write_free(21, {x});
        for (float x : floats) recordio::write_free(21, {"label", x});
      },
      dir);
  // Without a clean end of the writer there may be no complete file to read, so the test stops
  // here and shows what was written to the error output.
  ASSERT_EQ(r.status, 0) << r.err;
  recordio::open_old(unit, (dir / "fort.21").string());
  for (double x : doubles) {
    double y = 0;
    recordio::read_free(unit, {y});
    // The comparison of values cannot tell -0.0 from 0.0, since they compare equal; the sign is
    // therefore checked on its own.
    EXPECT_EQ(std::signbit(x), std::signbit(y));
    EXPECT_EQ(x, y);
  }
  for (float x : floats) {
    std::string label;
    float y = 0;
    // The text item takes up the five characters of "label" so that the binary32 behind it in the
    // same record can be reached.
    recordio::read_free(unit, {recordio::text_item(label, 5), y});
    EXPECT_EQ(x, y);
  }
  recordio::close_unit(unit);
}

// What a statement left behind, as a text: its status and items (as
// read_statement shows them), then the trace "first-last:values:[text]".
std::string statement_and_trace(const std::string& kinds) {
  std::string shown = read_statement(kinds);
  // The trace describes the latest statement on the unit, so it has to be fetched before another
  // read. For "1 2 3" and "4 5" read into five items it renders as "1-2:3:[1 2 3]": records 1 to
  // 2, three values from the first of them, and that record's text.
  const recordio::statement_trace t = recordio::last_statement(unit);
  shown += " | " + std::to_string(t.first_record) + "-" + std::to_string(t.last_record) + ":" +
           std::to_string(t.first_values) + ":[" + std::string(t.first_text) + "]";
  return shown;
}

// Runs the statements of `kinds` in turn (from the first again after the
// last) on `content` until a statement meets the end of the file, with the
// plain path on or off; one line per statement.
std::string read_through(const fs::path& file, const std::string& content, const std::vector<std::string>& kinds,
                         bool plain) {
  e2e::write_file(file, content);
  // The path is chosen before the file is opened and stays the same for the whole file, so one
  // call shows the work of one setting.
  recordio::detail::use_plain_path(plain);
  recordio::open_old(unit, file.string());
  std::string out;
  for (std::size_t k = 0;; ++k) {
    // The shapes take turns: with {"d", "dd", "ddd"} the fourth statement is "d" again. The list
    // must not be empty, as its size is the divisor.
    const std::string line = statement_and_trace(kinds[k % kinds.size()]);
    out += line + "\n";
    // Only a line that begins with "-1:" ends the loop. Status 1 does not, so reading goes on
    // behind malformed records. The line that met the end is already part of the result, so two
    // outputs are also compared in how they end.
    if (line.rfind("-1:", 0) == 0) break;
  }
  recordio::close_unit(unit);
  recordio::detail::use_plain_path(true);
  return out;
}

// Records are numbered from 1 and blank ones count in the numbering, though the first record of a
// statement is the one where its first value was found. The number of values covers what that
// record gave to items: null values and repeated copies count, a malformed value does not, and a
// quoted text that closes on the next record counts 0. If the end comes before any value, the
// trace is 0-0:0:[].
TEST(ReadFree, LastStatementTellsWhatTheStatementTouched) {
  struct traced {
    const char* what;
    std::string content;
    std::string kinds;
    std::string shown;
  };
  const std::vector<traced> cases = {
      {"values from two records", "1 2 3\n4 5\n", "ddddd", "0: 1 2 3 4 5 | 1-2:3:[1 2 3]"},
      {"blank records before the first are passed over", "\n \n1 2 3 4 5 6\n", "ddddd",
       "0: 1 2 3 4 5 | 3-3:5:[1 2 3 4 5 6]"},
      {"null values count", "1,,3\n", "ddd", "0: 1 99 3 | 1-1:3:[1,,3]"},
      {"a slash", "1 / 5\n", "ddd", "0: 1 99 99 | 1-1:1:[1 / 5]"},
      {"repeated copies count", "2*7\n8\n", "ddd", "0: 7 7 8 | 1-2:2:[2*7]"},
      {"a quoted text over two records", "'ab\ncd' 5\n", "td", "0: [abcd      ] 5 | 1-2:0:['ab]"},
      {"CR of the line end left out", "1 2\r\n", "dd", "0: 1 2 | 1-1:2:[1 2]"},
      {"malformed value", "1 x 3\n", "ddd", "1: 1 99 99 | 1-1:1:[1 x 3]"},
      {"a header record", "# w S\n", "t", "0: [#         ] | 1-1:1:[# w S]"},
      {"end of the file inside", "1\n", "dd", "-1: 1 99 | 1-1:1:[1]"},
      {"end of the file before a value", "\n \n", "d", "-1: 99 | 0-0:0:[]"},
      {"empty file", "", "d", "-1: 99 | 0-0:0:[]"},
  };
  const fs::path file = e2e::scratch_dir() / "traced.dat";
  for (const bool plain : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      // read_through repeats the statement to the end of the file, but only its first line matters
      // here. One character more than the expected text is taken, so that the line break is
      // compared too and a longer line does not pass.
      EXPECT_EQ(read_through(file, c.content, {c.kinds}, plain).substr(0, c.shown.size() + 1), c.shown + "\n");
    }
  }
}

TEST(ReadFree, TheFirstRecordsTextOutlivesRefillsOfTheBuffer) {
  // 300000 blank records between the first value and the rest: the buffer is
  // refilled several times while the statement goes on.
  const std::string content = "1 2 \t \n" + std::string(300000, '\n') + "3\n4\n";
  const std::string shown = read_through(e2e::scratch_dir() / "far.dat", content, {"ddd", "d"}, true);
  // The blank records count in the numbering: record 1, then 300000 blank ones, put the 3 on
  // record 300002 and the 4 on 300003. The blanks and the tab at the end of the first record
  // remain in its text.
  EXPECT_EQ(shown,
            "0: 1 2 3 | 1-300002:2:[1 2 \t ]\n"
            "0: 4 | 300003-300003:1:[4]\n"
            "-1: 99 99 99 | 0-0:0:[]\n");
}

// Records of the plain kind and near misses: the plain path must give the same
// statuses, bits, records and traces as the general path.
const std::vector<std::string> near_plain = {"1.0 2.0",
                                             "-0.0 +0",
                                             "1e5 1E-5",
                                             "1.5-3 2",
                                             "1d5 1",
                                             "1q-2 3",
                                             ".5 5.",
                                             "00012.5000e+0003 -7",
                                             "1e400 -1e400",
                                             "1e-400 2",
                                             "4.9406564584124654E-324 2.4703282292062327e-324",
                                             "2.4703282292062328e-324 1",
                                             "1.000000059604644775390626 3.4028235e38",
                                             "3.5e38 -3.5e38",
                                             "7.0064923e-46 7.0064924e-46",
                                             "3.14159265358979323846264338327950288419716939937510 1",
                                             "9007199254740993 123456789012345678901234567890",
                                             "\t1.0\t 2.0 \t",
                                             "  1.0 2.0 3.0 4.0 5.0 6.0",
                                             "1.0",
                                             "1.0 abc",
                                             "1..5 2",
                                             "+-1 2",
                                             "--1 2",
                                             "- 1",
                                             "+ 1",
                                             ". 1",
                                             "e5 1",
                                             "1e 2",
                                             "1e+ 2",
                                             "0x10 2",
                                             "1,2",
                                             "1 ,2",
                                             "1/2",
                                             "1 / 2",
                                             "2*3",
                                             "3*",
                                             "inf 1",
                                             "nan 1",
                                             "1.0\r2.0",
                                             "1.0 2.0\r",
                                             "1e5x 2",
                                             "1.5E3.0 1",
                                             "1.5f 2",
                                             "1.5e3e3 1",
                                             "'1.5' 2",
                                             "1.5 '2'",
                                             "",
                                             "   ",
                                             "0 0",
                                             "-.5e-1 +.5E+1",
                                             "1E0005 1e-0005"};

TEST(ReadFree, PlainPathGivesTheGeneralPathsBitsOnNearPlainRecords) {
  // Each record twice and a plain one after it, all in one table, read by
  // statements of each shape.
  std::string content;
  // Two copies in a row let a statement meet the same record both as its first and as a
  // continuation: read into two items, "1.0" takes its second value from the second copy. The
  // record "7 8 9" then offers plain values before the next odd one.
  for (const std::string& record : near_plain) content += record + "\n" + record + "\n7 8 9\n";
  const fs::path file = e2e::scratch_dir() / "near.dat";
  // The shapes vary how many values a statement wants and of which kind. {"d", "dd", "ddd"}
  // changes the length from one statement to the next, and the shapes with 'x' include reals that
  // are checked but not kept.
  for (const std::vector<std::string>& kinds : std::vector<std::vector<std::string>>{
           {"dd"}, {"ff"}, {"d"}, {"f"}, {"ddddd"}, {"df"}, {"fd"}, {"d", "dd", "ddd"}, {"xd"}, {"dxxd"}}) {
    SCOPED_TRACE(kinds[0]);
    const auto plain = e2e::records(read_through(file, content, kinds, true));
    const auto general = e2e::records(read_through(file, content, kinds, false));
    // Equal counts mean that both paths consumed the file in the same number of statements. It is
    // also needed for the loop, which indexes both lists.
    ASSERT_EQ(plain.size(), general.size());
    for (std::size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(plain[i], general[i]) << "statement " << i + 1;
  }
}

// A random record of number-like tokens: digits, points, signs, exponent
// letters, blanks, and now and then a character of another kind.
std::string random_record(std::mt19937& gen) {
  // Gives a number from 0 to n - 1; n must be positive, as it is the divisor. A loop that starts
  // at pick(8) therefore adds between 0 and 7 digits.
  const auto pick = [&](int n) { return static_cast<int>(gen() % static_cast<unsigned>(n)); };
  const std::string letters = "eEdDqQ";
  const std::string others = ",/*'x\r+-.";
  std::string r;
  // Between 0 and 4 tokens, so some records are empty, and a statement of five items needs more
  // than one record unless something in it ends it early.
  const int tokens = pick(5);
  for (int t = 0; t < tokens; ++t) {
    r += std::string(static_cast<std::size_t>(pick(3)), pick(4) == 0 ? '\t' : ' ');
    if (pick(3) == 0) r += "+-"[pick(2)];
    // One token in four may have up to 24 digits before the point, more than a 64-bit integer can
    // hold; the others have at most 7. No digits at all is possible too, which yields malformed
    // tokens such as a lone sign or point.
    for (int k = pick(pick(4) == 0 ? 25 : 8); k > 0; --k) r += static_cast<char>('0' + pick(10));
    if (pick(3) != 0) r += '.';
    for (int k = pick(8); k > 0; --k) r += static_cast<char>('0' + pick(10));
    if (pick(2) == 0) {
      // In one exponent out of four no letter is written, which with a sign gives the form 1.5-3.
      // Where there is a letter, it is e or E in two cases out of three and otherwise drawn from
      // all six.
      if (pick(4) != 0) r += letters[static_cast<std::size_t>(pick(pick(3) == 0 ? 6 : 2))];
      if (pick(2) == 0) r += "+-"[pick(2)];
      // Mostly up to 3 digits, which already reaches beyond the range of binary64 at both ends,
      // and now and then up to 5.
      for (int k = pick(pick(8) == 0 ? 6 : 4); k > 0; --k) r += static_cast<char>('0' + pick(10));
    }
    // About one token in twelve gets a character such as a comma, slash, star, quote or CR, which
    // a record of plain reals does not contain.
    if (pick(12) == 0) r += others[static_cast<std::size_t>(pick(static_cast<int>(others.size())))];
    r += ' ';
  }
  return r;
}

TEST(ReadFree, PlainPathGivesTheGeneralPathsBitsOnRandomRecords) {
  std::mt19937 gen(20261231);
  std::string content;
  // Every fifth record ends in CR and LF, so both line ends occur in the same file.
  for (int i = 0; i < 20000; ++i) content += random_record(gen) + (i % 5 == 0 ? "\r\n" : "\n");
  const fs::path file = e2e::scratch_dir() / "random.dat";
  const std::vector<std::string> kinds = {"dd", "f", "d", "ff", "ddddd", "fd", "d", "xd", "dxx"};
  const std::string plain = read_through(file, content, kinds, true);
  const std::string general = read_through(file, content, kinds, false);
  // If reading stopped early on both paths, their outputs could agree while covering almost
  // nothing. The bound makes sure that a large part of the 20000 records was really read.
  ASSERT_GT(e2e::records(plain).size(), 10000u);
  // The first differing statement, if any, rather than two long texts.
  const auto a = e2e::records(plain);
  const auto b = e2e::records(general);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "statement " << i + 1;
}

// The statements of `kinds` with their second item shown as _, as an ignored
// real shows.
std::vector<std::string> second_item_hidden(const std::string& out) {
  std::vector<std::string> lines = e2e::records(out);
  for (std::string& line : lines) {
    // Finds the blank in front of the second item: the first blank follows the status and the
    // second follows the first item. From "0: 1 2 3 | 1-1:3:[1 2 3]" the line becomes "0: 1 _ 3 |
    // 1-1:3:[1 2 3]". This relies on items shown without blanks inside, as reals are.
    const std::size_t a = line.find(' ', line.find(' ') + 1);
    const std::size_t b = line.find(' ', a + 1);
    if (b != std::string::npos) line = line.substr(0, a + 1) + "_" + line.substr(b);
  }
  return lines;
}

TEST(ReadFree, AnIgnoredRealIsCheckedAsABinary64Is) {
  // The same statuses, records and values around it, on both paths.
  std::mt19937 gen(20270103);
  std::string content;
  // The second copy is followed by a comma and more values, so the ignored item also falls on null
  // values, on separators and on values behind the odd record.
  for (const std::string& record : near_plain) content += record + "\n" + record + ",7, 8 9\n";
  for (int i = 0; i < 5000; ++i) content += random_record(gen) + "\n";
  const fs::path file = e2e::scratch_dir() / "ignored.dat";
  for (const bool plain : {true, false}) {
    SCOPED_TRACE(plain ? "plain path" : "general path");
    // Both runs read the same file in statements of three items and differ only in the second one.
    // Once that is hidden, the lines must be equal, traces included: a malformed text gives status
    // 1 even where the value is dropped, and an ignored value counts like a kept one.
    const auto kept = second_item_hidden(read_through(file, content, {"ddd"}, plain));
    const auto ignored = e2e::records(read_through(file, content, {"dxd"}, plain));
    ASSERT_EQ(kept.size(), ignored.size());
    for (std::size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(kept[i], ignored[i]) << "statement " << i + 1;
  }
}

// Counting by count_records against the row-count loop of the drivers: one
// one-item statement with status after another, until the status is negative.
std::int64_t count_by_loop(recordio::item_kind kind) {
  std::int64_t n = 0;
  int status = 0;
  double d = 0;
  float f = 0;
  do {
    // The kind of the item is what distinguishes the two loops; count_records is told the same
    // kind.
    if (kind == recordio::item_kind::real64) {
      recordio::read_free(unit, {d}, status);
    } else {
      recordio::read_free(unit, {f}, status);
    }
    // Counts each pass, including the last one that only finds the end, which is why one is taken
    // off on return. Three records make four passes and give 3, and an empty file makes one pass
    // and gives 0. A malformed record has status 1 and is counted.
    n = n + 1;
  } while (status >= 0);
  return n - 1;
}

TEST(ReadFree, CountRecordsCountsAsTheRowCountLoopDoes) {
  // The fixed contents cover the places where counting lines would go wrong: blank records, a last
  // record without a line end, null values, repeat counts, and quotes that stay open or run over
  // records.
  std::vector<std::string> contents = {"",
                                       "\n\n",
                                       "1\n2\n3\n",
                                       "1\n2\n3",
                                       "1\n\n \t\n2\n\n\n",
                                       "abc\n1\n/\n,\n,,\n2*\n3*4\n0*1\n",
                                       "'quoted\nover\nrecords'\n5\n",
                                       "1 'open\n2\n",
                                       "\"a\"\"b\"\n'c'\n",
                                       "1e999 1e-999 nan -inf\n",
                                       "1.0\r\n\r\n2.0\r\n",
                                       "#!header\n# more\n1 2 3 4 5\n"};
  std::mt19937 gen(7);
  const std::vector<std::string> shapes = {"1 2",   "abc",    "",    "  ",    "/",  ",",     "'q",  "q'",  "3*",
                                           "2*5 6", "'a''b'", "\"x", "1.5d3", "\t", "x y z", "0*2", "1,,", "1e"};
  for (int c = 0; c < 200; ++c) {
    std::string content;
    // Each content has 0 to 39 records, about a third of them number-like and the rest drawn from
    // the short shapes, so odd records come in many orders.
    for (int i = static_cast<int>(gen() % 40); i > 0; --i) {
      content += gen() % 3 == 0 ? random_record(gen) : shapes[gen() % shapes.size()];
      content += '\n';
    }
    contents.push_back(content);
  }
  const fs::path file = e2e::scratch_dir() / "count.dat";
  for (const std::string& content : contents) {
    SCOPED_TRACE(content);
    e2e::write_file(file, content);
    for (const auto kind : {recordio::item_kind::real64, recordio::item_kind::real32}) {
      // Counting has to start from wherever the unit stands. The text statements before it may
      // consume one record each, several when a quoted text runs on, or all that is left when its
      // mark is never closed.
      for (const int skipped : {0, 1, 2}) {
        std::string text;
        int status = 0;
        recordio::open_old(unit, file.string());
        for (int k = 0; k < skipped; ++k) recordio::read_free(unit, {recordio::text_item(text, 10)}, status);
        // The limit lies far above the size of any content here, so it plays no part in this
        // comparison.
        const std::int64_t counted = recordio::count_records(unit, kind, INT32_MAX);
        EXPECT_EQ(read_statement("d").substr(0, 3), "-1:");  // at the end of the file afterwards
        // Counting has used up the file. The unit goes back to the first record and the same skips
        // are repeated, so that the loop starts counting from the same place.
        recordio::rewind_unit(unit);
        for (int k = 0; k < skipped; ++k) recordio::read_free(unit, {recordio::text_item(text, 10)}, status);
        EXPECT_EQ(counted, count_by_loop(kind)) << "skipped " << skipped;
        recordio::close_unit(unit);
      }
    }
  }
}

TEST(ReadFree, CountRecordsEndsTheRunAboveItsLimit) {
  const fs::path dir = e2e::scratch_dir();
  // Behind the header "h" there are four data records: 1, 2, 3 and abc. The blank one does not
  // count and the malformed one does. A limit of 4 is therefore still allowed, and 3 ends the run.
  e2e::write_file(dir / "test.dat", "h\n1\n2\n\n3\nabc\n");
  const probe::in_directory here(dir);
  struct limited {
    std::int64_t limit;
    std::int64_t counted;  // -1: the run ends
    std::string message;
  };
  for (const limited& l :
       std::vector<limited>{{4, 4, ""},
                            {100, 4, ""},
                            {3, -1, "test.dat holds more than 3 data records (unit 42); a run takes at most 3"},
                            {0, -1, "test.dat holds more than 0 data records (unit 42); a run takes at most 0"}}) {
    SCOPED_TRACE(l.limit);
    // Keeps -1 when the run ends inside count_records, because the assignment is then never
    // reached; this is what the -1 in the table is compared with.
    std::int64_t n = -1;
    const std::string failure = probe::failure_of([&] {
      recordio::open_old(42, "test.dat");
      std::string header;
      recordio::read_free(42, {recordio::text_item(header, 10)});
      n = recordio::count_records(42, recordio::item_kind::real64, l.limit);
    });
    EXPECT_EQ(n, l.counted);
    EXPECT_EQ(failure, l.message);
  }
}

// Runs that end on a read: a failure of status 1 with the message.
struct ending {
  const char* what;
  std::string content;  // of "test.dat"
  // Called after "test.dat" has been opened on unit 42, so it holds just the reads and, in one
  // case, the closing that comes before them.
  std::function<void()> reads;
  std::string message;
};

TEST(ReadFree, RunsThatEndOnARead) {
  std::string fourteen;
  // Thirteen good records; the one appended below is the fourteenth, and its third value is bad.
  for (int i = 1; i < 14; ++i) fourteen += "1 2 3\n";
  fourteen += "1.0 2.0 abc\n";
  // The reads refer to these variables, which therefore have to live as long as the list of
  // endings.
  double a = 0, b = 0, c = 0;
  float f = 0;
  std::string t;
  const std::vector<ending> endings = {
      {"malformed value in record 14", fourteen,
       [&] {
         for (int i = 0; i < 14; ++i) recordio::read_free(42, {a, b, c});
       },
       "reader: malformed value 'abc' in test.dat, unit 42, record 14, item 3 (a real number was expected)\n"},
      {"malformed binary32", "\n\nabc\n", [&] { recordio::read_free(42, {f}); },
       "reader: malformed value 'abc' in test.dat, unit 42, record 3, item 1 (a real number was expected)\n"},
      {"malformed on a continuation record", "1.0\n\n2.0.0 3\n",
       [&] {
         // The second item is looked for behind the blank record, so the message names record 3,
         // where the bad text stands, and not record 1, where the statement began.
         recordio::read_free(42, {a, b});
       },
       "reader: malformed value '2.0.0' in test.dat, unit 42, record 3, item 2 (a real number was expected)\n"},
      {"zero repeat count", "0*1\n", [&] { recordio::read_free(42, {a}); },
       "reader: malformed value '0*1' in test.dat, unit 42, record 1, item 1 (a repeat count must be a positive "
       "integer)\n"},
      {"a long offending text is cut short", std::string(100, 'x') + "\n", [&] { recordio::read_free(42, {a}); },
       "reader: malformed value '" + std::string(60, 'x') +
           "...' in test.dat, unit 42, record 1, item 1 (a real number was expected)\n"},
      {"end of file before a statement", "1 2\n1 2\n1 2\n\n",
       [&] {
         // The fourth statement finds only the blank record 4 and then the end. It has taken no
         // value, so the message does not say where the read began.
         for (int i = 0; i < 4; ++i) recordio::read_free(42, {a, b});
       },
       "reader: end of file on unit 42 (test.dat) after its last record, 4, while reading item 1 of 2\n"},
      {"end of file inside a statement", "1 2\n1\n",
       [&] {
         // The second statement takes the 1 of record 2 and then meets the end while looking for
         // its second item, so here the message adds the record where the read began.
         for (int i = 0; i < 2; ++i) recordio::read_free(42, {a, b});
       },
       "reader: end of file on unit 42 (test.dat) after its last record, 2, while reading item 2 of 2 (the read began "
       "at "
       "record 2)\n"},
      {"end of file in a quoted text", "'abc\n", [&] { recordio::read_free(42, {recordio::text_item(t, 10)}); },
       "reader: end of file on unit 42 (test.dat) after its last record, 1, while reading item 1 of 1 (the read began "
       "at "
       "record 1)\n"},
      {"empty file", "", [&] { recordio::read_free(42, {a}); },
       "reader: end of file on unit 42 (test.dat), which holds no records\n"},
      {"read from an unconnected unit", "1\n", [&] { recordio::read_free(18, {a}); },
       "reader: cannot read from unit 18: no file is connected to it for reading\n"},
      {"read after close", "1\n",
       [&] {
         // Closing removes the connection, so the read after it ends as it does on a unit that was
         // never opened.
         recordio::close_unit(42);
         recordio::read_free(42, {a});
       },
       "reader: cannot read from unit 42: no file is connected to it for reading\n"},
  };
  for (const auto& e : endings) {
    SCOPED_TRACE(e.what);
    const fs::path dir = e2e::scratch_dir();
    e2e::write_file(dir / "test.dat", e.content);
    // The file is opened by its bare name from within its directory, which keeps the path of the
    // scratch directory out of the expected messages.
    const probe::in_directory here(dir);
    const std::string failure = probe::failure_of([&] {
      recordio::open_old(42, "test.dat");
      e.reads();
    });
    // failure_line puts the program name in front and a line break behind, so what is compared is
    // the whole line and not only the message.
    EXPECT_EQ(probe::failure_line("reader", failure), e.message);
  }
}

TEST(ReadFree, FilesThatCannotBeOpened) {
  const fs::path dir = e2e::scratch_dir();
  // A directory under the name of the file: the name exists, so the message differs from that for
  // an absent file in both its parts, "cannot read" and the reason.
  fs::create_directory(dir / "test.dat");
  const probe::in_directory here(dir);
  // The name is filled with blanks at the end, and the message has to show it without them.
  EXPECT_EQ(probe::failure_of([] { recordio::open_old(18, "test_skw.dat                    "); }),
            "cannot open test_skw.dat for reading on unit 18: No such file or directory");
  EXPECT_EQ(probe::failure_of([] { recordio::open_old(42, "test.dat"); }),
            "cannot read test.dat on unit 42: Is a directory");
}

// On the file of the test below the first statement succeeds and the second stops at its second
// item, since record 2 holds "3 x4".
void read_two_rows_of_two(const std::string& name) {
  recordio::open_old(7, name);
  double a = 0;
  double b = 0;
  recordio::read_free(7, {a, b});
  recordio::read_free(7, {a, b});
}

// Each statement takes one value and drops the rest of its record, so the malformed x4 in record 2
// is never looked at. The third statement meets the end of the file instead.
void read_three_rows_of_one(const std::string& name) {
  recordio::open_old(7, name);
  float a = 0;
  for (int i = 0; i < 3; ++i) recordio::read_free(7, {a});
}

TEST(ReadFree, WithoutStatusTheRunEndsWithTheFileUnitRecordAndItem) {
  // The same endings read in this process, and without a program name set.
  const fs::path dir = e2e::scratch_dir();
  e2e::write_file(dir / "bad.dat", "1 2\n3 x4\n");
  const std::string name = (dir / "bad.dat").string();
  // The file as it was named, then where in it the read stopped.
  const std::string malformed = probe::failure_of([&] { read_two_rows_of_two(name); });
  // Only the beginning of the message is compared, up to the item number; the explanation that
  // follows in parentheses is left open.
  EXPECT_EQ(malformed.rfind("malformed value 'x4' in " + name + ", unit 7, record 2, item 2 ", 0), 0u) << malformed;
  const std::string ended = probe::failure_of([&] { read_three_rows_of_one(name); });
  EXPECT_EQ(ended.rfind("end of file on unit 7 (" + name + ") after its last record, 2", 0), 0u) << ended;
}

}  // namespace
