// A table's header: the skip of its records (--header-records=N) before the
// rows, with the warning of a header record that holds only numbers.
#pragma once

#include <cstdint>
#include <string_view>

namespace quorvel_suite::recordio {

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

}  // namespace quorvel_suite::recordio
