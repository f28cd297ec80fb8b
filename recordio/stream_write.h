// Inside the record module: whole records written to an output that a reader
// may leave unread (a pipe, a FIFO, a socket, a terminal), so that neither a
// stalled reader nor one that has gone holds a run that is told to end.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorvel_suite::recordio::detail {

// Whether fd is such an output (not a regular file or a device that always
// takes what it is given).
bool stalls(int fd);

// Nanoseconds on the monotonic clock; safe in a signal handler.
long long now_ns();

// Writes bytes from bytes[sent] on, in pieces of whole records of at most
// PIPE_BUF bytes (a record longer than that alone), each written once the
// reader has room for it, so that a pipe takes it whole or not at all;
// `sent` follows the pieces that went out. With deadline < 0 it waits for
// room as long as it takes, the ending signals let through while it waits:
// a caught one that comes then ends the run at once (end_by_signal), and a
// broken pipe ends it by SIGPIPE when the run catches SIGPIPE. With a
// deadline (the last words of a signal, in its handler) it waits until then
// at most and gives up the rest. False, with errno set, when a write failed.
bool write_to_stream(int fd, std::string_view bytes, std::size_t& sent, long long deadline);

}  // namespace quorvel_suite::recordio::detail
