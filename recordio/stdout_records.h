// Inside the record module: standard output written in whole records. Records
// wait in a buffer of 256 KiB and go out in one write (more only if the system
// takes fewer bytes) at a record boundary, with the signals that end a run held
// back, so that a run killed at any moment leaves whole records. On a pipe, a
// FIFO, a socket or a terminal, which a reader may leave unread, records go
// out at least every 0.2 s, in pieces of whole records of at most PIPE_BUF
// bytes, each written once the reader has room for it; an ending signal that
// comes while the run waits for that room ends it at once (a stalled reader
// never holds a run), and a broken pipe ends it by SIGPIPE. A write that
// fails part way (a full disk, a file size limit: EFBIG) is cut back on a
// regular file to the last whole record that reached it, and the offset put
// there, with `>` and `>>` alike and with a standard error sent to the same
// file (`2>&1`): its messages before that write stay, and the failure message
// follows the last whole record. A record longer than the buffer goes out alone.
#pragma once

#include <string_view>

namespace quorvel_suite::recordio::detail {

// Adds a record (with its line end) to standard output; false when a write of
// the waiting records failed (errno set; the run should end).
bool stdout_append(std::string_view record);

// Writes out the waiting records; false when that failed (errno set). Once a
// write has failed, every later call fails with the same errno.
bool stdout_flush();

// The last words of a caught signal (safe in its handler): writes out the
// waiting records, and those of a write to a stream that the signal ended.
// On a pipe or a terminal it waits at most 0.3 s for the reader, then gives
// up the records not written; whole records either way.
void stdout_last_words();

// Forgets the waiting records and a failed write (a harness between runs).
void stdout_forget();

}  // namespace quorvel_suite::recordio::detail
