// A table's header: the option that gives its number of records
// (--header-records=N), and the skip of those records before the rows, with
// the warning of a header record that holds only numbers.
#pragma once

#include <cstdint>
#include <string_view>

#include "recordio/options.h"

namespace recordio {

// --header-records=N as --help and the manual page show it, with the
// program's default.
option_doc header_records_doc(std::int32_t fallback);

// The option's row for settings S with a member `header_records` (its default
// the program's): a count of 0 or more.
template <class S>
option_row<S> header_records_row() {
  return {header_records_doc(S{}.header_records),
          [](S& s, std::string_view v) { return read_count(v, 0, s.header_records); }};
}

// A record of numbers only, separated by blanks, tabs or commas (exponents
// with E, D or Q, as the reader takes them): a data row rather than a header
// record.
bool only_numbers(std::string_view text);

// Skips the first `count` non-blank records of the table on `unit` (`file`,
// as messages name it) as its header; from there on the unit's data records
// (data_records) are those after it, and a first data record that starts with
// a word rather than a number names --header-records in the message of its
// malformed value. With `tell`, warns of the first header record that holds
// only numbers, which is probably the first data row. A file that ends inside
// its header ends the run: "FILE ends after 2 of its 13 header records
// (--header-records=N gives their number); " and `needs`, what the program
// needs after them. Call it with a count of 0 too.
void skip_header_records(int unit, std::int32_t count, std::string_view file, bool tell, std::string_view needs);

}  // namespace recordio
