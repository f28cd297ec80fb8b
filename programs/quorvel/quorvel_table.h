// quorvel's table: read into `useless` as the settings say (input, header
// count), with the warnings about what is almost surely a mistake in it, and
// the messages that name its rows (the stop in polint, the refusal of a table
// that has no exact interpolant).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/row_watch.h"
#include "programs/quorvel/quorvel_settings.h"

namespace quorvel_suite::quorvel {

// The table as read, and where its rows stand in the file.
struct quorvel_table {
  std::string file;      // the table as messages name it
  double column1 = 0.0;  // column 1 of the last data row
  // The records of rows 1, 2, anz - 1 and anz; 0 when the rows were not
  // watched (--quiet without --exact or --check).
  long long first = 0, second = 0, before_last = 0, last = 0;
  cli::row_watch watch;  // holds the first decrease
  // Rows with a NaN or an infinity in the label, ω or χ'' (counted while the
  // rows are watched), the record of the first and what it holds there.
  std::int64_t non_finite_rows = 0;
  long long non_finite_record = 0;
  std::string non_finite_value;
  bool non_finite_data = false;  // some of them in ω or χ'', not only in the label
};

// Opens the input, skips the header, counts the rows (at most 2^31 - 1),
// fills useless.anz, ws and impir from the columns of --columns, and closes
// the input. Warns of a header record of numbers only, a row short of its
// numbers, the first decreasing frequency (unless --exact or --check, which
// refuse such a table instead), the rows with a NaN or an infinity in the
// columns it uses, and a table that starts above 0. Fewer than two rows end
// the run.
quorvel_table read_quorvel_table(const quorvel_settings& s);

// For --exact and --check (`mode`): a table without an interpolant of the
// exact transform (a decreasing frequency, a last frequency not above 0, rows
// 1 and 2 a step above 0) ends the run with exit status 2 and a message that
// names the file and the records; otherwise nothing happens.
void refuse_inexact_table(const quorvel_table& t, std::string_view mode);

// The warning before "STOP failure in polint" at the pole w: which rows, and why.
void tell_polint_stop(const quorvel_table& t, const double& w);

}  // namespace quorvel_suite::quorvel
