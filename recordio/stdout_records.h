// Inside the record module: standard output written in whole records. Records
// wait in a buffer of 256 KiB and go out in one write (more only if the system
// takes fewer bytes) at a record boundary, with the signals that end a run held
// back, so that a run killed at any moment leaves whole records. A write that
// fails part way (a full disk, a file size limit: EFBIG) is cut back on a
// regular file to the last whole record that reached it, and the offset put
// there, with `>` and `>>` alike and with a standard error sent to the same
// file (`2>&1`): its messages before that write stay, and the failure message
// follows the last whole record. A record longer than the buffer goes out alone.
#pragma once

#include <string_view>

namespace recordio::detail {

// Adds a record (with its line end) to standard output; false when a write of
// the waiting records failed (errno set; the run should end).
bool stdout_append(std::string_view record);

// Writes out the waiting records; false when that failed (errno set). Once a
// write has failed, every later call fails with the same errno.
bool stdout_flush();

// Forgets the waiting records and a failed write (a harness between runs).
void stdout_forget();

}  // namespace recordio::detail
