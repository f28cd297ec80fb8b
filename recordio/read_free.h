// Free-form reading of numeric and text records: one call is one read
// statement that fills its items in order from the unit's next records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace quorvel_suite::recordio {

enum class item_kind { real64, real32, text, ignored_real };

// One destination of a read statement: a binary64, a binary32 (converted
// directly from the decimal text), a text of fixed length, blank-padded, or
// none (a value that must be a real, as for a binary64, and is then dropped).
struct read_item {
  read_item(double& x) : kind(item_kind::real64), target(&x) {}
  read_item(float& x) : kind(item_kind::real32), target(&x) {}
  read_item(std::string& s, int n) : kind(item_kind::text), target(&s), length(n) {}
  explicit read_item(item_kind k) : kind(k), target(nullptr) {}
  item_kind kind;
  void* target;
  int length = 0;  // text items only
};

// A text destination of `length` characters; the string is resized to it.
inline read_item text_item(std::string& s, int length) { return read_item(s, length); }

// A value that is read and checked as a binary64 would be (the same statuses,
// messages and records) but kept nowhere: a column that the program passes
// over.
inline read_item ignored_real() { return read_item(item_kind::ignored_real); }

// One read statement without status: the end of the file or a malformed value
// ends the run through fail_run, with the file, unit, record and item.
void read_free(int unit, std::initializer_list<read_item> items);

// One read statement with status: 0 on success, -1 when the file ended before
// all items were filled, +1 for a malformed value (the rest of that record is
// then discarded). The run goes on in every case.
void read_free(int unit, std::initializer_list<read_item> items, int& status);

// One read statement with status, as above, which also gives in `failure` the
// message with which the statement without status would end the run (empty on
// success), so that a program can decide later whether the run ends on it.
void read_free(int unit, std::initializer_list<read_item> items, int& status, std::string& failure);

// What the last read statement on a unit touched. Records are numbered from 1
// with blank records counted, as in messages. The first record is the first
// one that held a value, a comma or a slash (blank records before it are
// passed over); 0, with no text, when the statement found none before the end
// of the file. first_values: the items the statement completed from its
// first record (values, null values and repeated copies alike). first_text:
// that record without its line end, valid until the next statement, rewind
// or close on the unit. A unit not connected for reading ends the run.
struct statement_trace {
  long long first_record = 0;
  long long last_record = 0;
  std::size_t first_values = 0;
  std::string_view first_text;
};
statement_trace last_statement(int unit);

// Counts the data records from the unit's current position as a row-count
// loop does: one-item statements with status (an item of `kind`: real64 as
// quorvel reads, real32 as marlith reads), repeated until the status is
// negative; the result is the number of statements that did not meet the end
// of the file (malformed records count). The unit is then at its end of file.
// More than `limit` such records end the run through fail_run, naming the
// file and the limit.
std::int64_t count_records(int unit, item_kind kind, std::int64_t limit);

// Ends the run as count_records does past its limit: the unit's file holds
// more than `limit` data records.
[[noreturn]] void fail_too_many_records(int unit, std::int64_t limit);

// count_records without a limit that ends the run: counts at most `most` + 1
// records (more than `most` shows as most + 1) and stops there, or at the end
// of the file. Nothing is kept.
std::int64_t count_more_records(int unit, item_kind kind, std::int64_t most);

// The records of the unit in which a statement has found more than blanks
// since it was connected (rewound), or since its header was skipped
// (skip_header_records): the records that count_records would have counted
// from there, once every statement has reached the end of the file.
long long data_records(int unit);

// With `on`, records whose first non-blank character is # are passed over as
// blank ones are (they are still numbered in messages); off at the start.
void skip_comment_records(int unit, bool on);

// What a malformed value adds when its record begins with #.
inline constexpr const char* comment_line_hint =
    "; the record looks like a comment line: give --skip-comments to skip records whose first non-blank character "
    "is #";

namespace detail {
// Tests only: off, every statement takes the general path.
void use_plain_path(bool on);
}  // namespace detail

}  // namespace quorvel_suite::recordio
