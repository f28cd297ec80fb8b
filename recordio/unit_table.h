// Inside the record module: the state of an input unit as the reader sees it,
// and the one path by which every output record reaches its unit.
#pragma once

#include <string>

#include "recordio/input_stream.h"

namespace quorvel_suite::recordio::detail {

// The input stream connected to `unit`; a unit that is not connected for
// reading ends the run through fail_run.
input_stream& input_unit(int unit);

// Appends a line feed to `record` and writes it to `unit` (6, or a side file
// connected at its first write). A failed write ends the run through fail_run.
void write_record(int unit, std::string& record);

}  // namespace quorvel_suite::recordio::detail
