// What a program checks in the rows of its table as it reads them, one read
// statement per row, and the warnings it gives on standard error: a row that
// takes values from the next record (a record short of numbers, which shifts
// every later row) and the first frequency that is lower than the one before.
// Warnings name the file and the record; the rows read are never changed.
// Each kind of warning is given once per run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "recordio/options.h"

namespace recordio {

// How a program's rows look, for its messages.
struct row_layout {
  std::string program;    // "tolvane"
  std::size_t values;     // the numbers one row statement reads: 2
  std::string items;      // what they are: "ω and S"
  std::string last_item;  // the value a short row takes from a later record: "S"
  std::string mend;       // what to do about a short row: "give every row both numbers"
  std::string unsorted;   // what a table out of order gives: "a descending table gives −F"
};

struct row_watch {
  row_layout layout;
  std::string file;  // the table as messages name it
  int unit = 0;
  bool on = true;             // false under --quiet: nothing is looked at
  bool warn_decrease = true;  // false: the first decrease is only noted, not told
  bool shift_told = false;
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
};

// The watch of the table read on `unit` for a run with these settings.
row_watch watch_rows(row_layout layout, const common_settings& common, int unit);

// Call after each read statement of a row on the watch's unit; w is the frequency it read.
void check_row(row_watch& watch, const double& w);

// "1 row", "2 rows".
std::string rows_text(std::int64_t n);

}  // namespace recordio
