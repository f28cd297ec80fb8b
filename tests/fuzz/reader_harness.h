// What the reader fuzz targets share. The fuzz input is the table; a program's
// read pattern runs on it several times in one process, each run a transcript
// of its statements (status, the bits of every item, what last_statement says)
// and of its ending (status and message). The runs differ only in what must
// not change the transcript: the plain path on or off, a seekable file or a
// pipe copied for its rewind, a 64 KiB or a tiny read block. A run with a
// small record-length and row-count limit must give a prefix of the same
// transcript, ended by the limit when it ends otherwise. Every statement's
// trace is checked against the table split into records here, every message
// for raw control bytes. A check that fails aborts: libFuzzer keeps the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recordio/read_free.h"

namespace recordio = quorvel_suite::recordio;

namespace fuzz {

// Ends the process with `what` on standard error, as a finding.
[[noreturn]] void finding(const std::string& what);

// Checks that a message holds nothing a terminal would act on: no control
// byte but a final line feed, only valid UTF-8, no C1 control or BOM.
void check_message_text(std::string_view message, std::string_view context);

// One program's read statements on one table, each checked and recorded.
class session {
 public:
  // Header records: `count` statements of one text item of `length`, without status.
  void header(int count, int length);
  // Statements of one item with status until the status is negative; returns
  // the number of statements that did not meet the end of the file.
  std::int64_t loop_count(recordio::item_kind kind);
  // count_records with the run's row-count limit (or `limit` when the run
  // has none), checked against the last loop_count.
  std::int64_t count(recordio::item_kind kind, std::int64_t limit);
  // One statement without status of two or five binary64 items; `values`
  // receives them (five: the third and fourth are one variable, as in quorvel).
  void reals(std::span<double> values);
  // One statement with status and failure text of v.size() binary64 items
  // (from 1 to 5), as the programs read their rows once; returns the status.
  int reals_with_status(std::span<double> values);
  void rewind();
  void close();

  // Set by the harness.
  std::vector<std::string> lines;         // the transcript, one line per statement
  std::vector<std::string_view> records;  // the table split into records, line ends removed
  std::size_t longest = 0;                // the run's record-length limit (0: the default)
  std::int64_t count_limit = 0;           // the run's row-count limit (0: none)
  std::int64_t loop_result = -1;          // the last loop_count

 private:
  void after(const char* what, int status, std::size_t items, const std::string& values);
  long long previous_last = 0;  // the last record a statement touched since the start or a rewind
};

// Runs `pattern` on `data` as the table of `program` and checks the runs
// against one another (see the top of this file).
void check_read_pattern(std::span<const std::uint8_t> data, std::string_view program, void (*pattern)(session&));

}  // namespace fuzz
