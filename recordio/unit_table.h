// Inside the record module: the state of an input unit as the reader sees it,
// and the one path by which every output record reaches its unit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace recordio::detail {

// An input unit: the whole file in memory, the byte offset where the next
// record starts, that record's number (1-based, blank records counted) and
// whether a statement has met the end of the file.
struct input_file {
  std::string name;
  std::string data;
  std::size_t pos = 0;
  long long record = 1;
  bool eof = false;
};

// The input file connected to `unit`; a unit that is not connected for
// reading ends the run through fail_run.
input_file& input_unit(int unit);

// Appends a line feed to `record` and writes it to `unit` (6, or a side file
// connected at its first write). A failed write ends the run through fail_run.
void write_record(int unit, std::string& record);

}  // namespace recordio::detail
