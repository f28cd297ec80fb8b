// What a program checks in the rows of its table as it reads them, one read
// statement per row, and the warnings it gives on standard error: a row that
// takes values from the next record (a record short of numbers, which shifts
// every later row) and the first frequency that is lower than the one before.
// Warnings name the file and the record; the rows read are never changed.
// Each kind of warning is given once per run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"

namespace quorvel_suite::cli {

// How a program's rows look, for its messages.
struct row_layout {
  std::string program;    // "tolvane"
  std::size_t values;     // the numbers one row statement reads: 2
  std::string items;      // what they are: "ω and S"
  std::string last_item;  // the value a short row takes from a later record: "S"
  std::string mend;       // what to do about a short row: "give every row both numbers"
  std::string unsorted;   // what a table out of order gives: "a descending table gives −F"
};

// What the watch has found so far.
struct row_findings {
  bool shift_told = false;
  long long shift_record = 0;    // the first record short of numbers, 0 for none
  std::size_t shift_values = 0;  // the numbers it holds
  bool have_previous = false;
  double previous_w = 0.0;
  long long previous_record = 0;  // the first record of the row read last
  std::int64_t spans = 0;         // rows whose statement took values from more than one record
  // The first row (from 1) whose frequency is lower than the one before, 0 for
  // none, with its record and the record of the row before it.
  std::int64_t decrease_row = 0;
  long long decrease_record = 0;
  long long decrease_previous_record = 0;
  std::int64_t rows = 0;  // rows checked so far
  // Values that are not finite numbers (NaN, Infinity, or too large for
  // binary64), and the first record of the first row that holds one.
  std::int64_t non_finite = 0;
  long long non_finite_record = 0;
};

struct row_watch : row_findings {
  row_layout layout;
  std::string file;  // the table as messages name it
  int unit = 0;
  // false under --quiet: nothing is looked at but the first record short of
  // numbers, which the failure it may cause names (likely_cause).
  bool on = true;
  bool warn_decrease = true;  // false: the first decrease is only noted, not told
  // While holding, warnings wait in `held` instead of going out: rows that may
  // turn out not to be part of the run (see hold_warnings).
  bool holding = false;
  std::vector<std::string> held;
};

// The watch of the table read on `unit` for a run with these settings.
row_watch watch_rows(row_layout layout, const common_settings& common, int unit);

// Call after each read statement of a row on the watch's unit; w is the frequency it read.
void check_row(row_watch& watch, const double& w);

// What a failure at the end of the file adds after a record short of numbers
// ("; the likely cause is record 201, which holds 1 number, so that every
// later row is shifted: give every row both numbers"); empty when there was none.
std::string likely_cause(const row_watch& watch);

// Counts the values of a row that are not finite numbers (after check_row).
void check_values(row_watch& watch, std::initializer_list<double> values);

// The warning of the values counted by check_values, if any: the count and the
// first record; `consequence` says what they do to the results.
void tell_non_finite(const row_watch& watch, std::string_view consequence);

// Starts holding warnings, or gives out the held ones and stops holding.
void hold_warnings(row_watch& watch);
void release_warnings(row_watch& watch);
// Forgets the held warnings and puts the findings back as they were.
void drop_warnings(row_watch& watch, const row_findings& before);

// "1 row", "2 rows".
std::string rows_text(std::int64_t n);

}  // namespace quorvel_suite::cli
