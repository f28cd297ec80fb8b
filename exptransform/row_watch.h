// What tolvane and marlith check in the rows of their two-column table (ω, S)
// as they read them, one read statement per row, and the warnings they give
// on standard error: a row that takes its S from the next record (a record
// with a single number, which shifts every later row) and the first ω that is
// lower than the one before. Warnings name the file and the record; the rows
// read are never changed. Each kind of warning is given once per run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "recordio/options.h"

namespace exptransform {

struct row_watch {
  std::string program;  // "tolvane"
  std::string file;     // the table as messages name it
  int unit = 0;
  bool on = true;       // false under --quiet: nothing is looked at
  bool shift_told = false;
  bool decrease_told = false;
  bool have_previous = false;
  double previous_w = 0.0;
  long long previous_record = 0;
  std::int64_t spans = 0;  // rows whose statement took values from more than one record
};

// The watch of the table read on `unit` for a run with these settings.
row_watch watch_rows(std::string_view program, const recordio::common_settings& common, int unit);

// Call after each read statement of a row on the watch's unit; w is the ω it read.
void check_row(row_watch& watch, const double& w);

// "1 row", "2 rows".
std::string rows_text(std::int64_t n);

}  // namespace exptransform
