#include "recordio/stdout_records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "recordio/ending_signals.h"
#include "recordio/progress.h"
#include "recordio/stream_write.h"

namespace quorvel_suite::recordio::detail {

namespace {

constexpr std::size_t capacity = std::size_t{1} << 18;

// How long waiting records may wait on a pipe or a terminal, and how long the
// last words of a caught signal wait for a reader there, in nanoseconds.
constexpr long long streaming_interval = 200'000'000;
constexpr long long last_words_wait = 300'000'000;

std::string& waiting() {
  static std::string records;
  return records;
}

int failed = 0;  // errno of the failed write, once one has failed

// Standard output as this run found it: 0 not looked at yet, 1 a regular file
// (or anything that cannot stall), 2 a pipe, a FIFO, a socket or a terminal,
// which a reader may leave unread.
int kind = 0;
long long last_write = 0;  // when records last went out to a stream

// The records a write to a stream is taking out, and how many of their bytes
// it has sent, for the last words of a signal that ends that write.
std::string_view in_flight;
std::size_t in_flight_sent = 0;

bool on_terminal = false;  // standard output is a terminal
// Where records to a stream go: descriptor 1, or for a terminal a descriptor
// of its own in non-blocking mode. A write to a terminal may block after poll
// has found room (it takes less than a piece), where no ending signal would
// end it; the shell's descriptor keeps its mode.
int stream_fd = STDOUT_FILENO;

bool is_stream() {
  if (kind == 0) {
    kind = stalls(STDOUT_FILENO) ? 2 : 1;
    on_terminal = isatty(STDOUT_FILENO) == 1;
    if (on_terminal && stream_fd == STDOUT_FILENO) {
      const int own = open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (own >= 0 && isatty(own) == 1) {
        stream_fd = own;
      } else if (own >= 0) {
        close(own);
      }
    }
    last_write = now_ns();
  }
  return kind == 2;
}

// Where a write to standard output begins when it is a regular file (the end
// of the file when it is opened for appending), or -1 for other outputs.
off_t write_start(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_APPEND) != 0) return st.st_size;
  return lseek(fd, 0, SEEK_CUR);
}

// A broken pipe ends the run by SIGPIPE when the run catches it (side files
// put in place, nothing said, as the tools of a pipeline end); a SIGPIPE
// ignored leaves the write failure (EPIPE) to the caller.
void end_on_broken_pipe() {
  if (catches(SIGPIPE)) end_by_signal(SIGPIPE);
}

// Writes `bytes` (whole records) to a regular file; when that fails part way,
// the file is cut after the last whole record that reached it. The ending
// signals are held: such a write does not wait for anyone.
bool write_to_file(std::string_view bytes) {
  const ending_signals_held held;
  const off_t start = write_start(STDOUT_FILENO);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      failed = put < 0 ? errno : ENOSPC;
      if (failed == EPIPE) end_on_broken_pipe();
      if (done > 0 && start >= 0) {
        // The whole records among the bytes that reached the file stay.
        const std::size_t whole = bytes.substr(0, done).rfind('\n');
        const off_t keep = start + static_cast<off_t>(whole == std::string_view::npos ? 0 : whole + 1);
        if (ftruncate(STDOUT_FILENO, keep) == 0) lseek(STDOUT_FILENO, keep, SEEK_SET);
      }
      errno = failed;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// Writes `bytes` (whole records) to a stream (stream_write.h); in the last
// words of a signal (`deadline` >= 0) it gives up what the deadline leaves.
bool write_to_stdout_stream(std::string_view bytes, long long deadline) {
  std::size_t sent = 0;
  // On a terminal, which may be the one that shows the progress line, the
  // line is erased first and stays away until the rows are out, so that no
  // row starts after its text; the wait for it ends at an ending signal.
  std::unique_lock<std::mutex> line_away;
  while (deadline < 0 && on_terminal && !line_away.owns_lock()) {
    line_away = standard_error_held_if_free();
    if (line_away.owns_lock()) break;
    if (waiting_signal() != 0) end_by_signal(waiting_signal());
    const timespec pause{0, 1'000'000};
    nanosleep(&pause, nullptr);
  }
  if (deadline < 0) {
    in_flight = bytes;
    in_flight_sent = 0;
  }
  const bool ok = write_to_stream(stream_fd, bytes, deadline < 0 ? in_flight_sent : sent, deadline);
  if (deadline < 0) in_flight = {};
  last_write = now_ns();
  if (!ok) failed = errno;
  return ok;
}

bool write_whole(std::string_view bytes, long long deadline = -1) {
  if (failed != 0) {
    errno = failed;
    return false;
  }
  if (bytes.empty()) return true;
  return is_stream() ? write_to_stdout_stream(bytes, deadline) : write_to_file(bytes);
}

}  // namespace

bool stdout_append(std::string_view record) {
  const units_changing changing;
  std::string& w = waiting();
  if (w.size() + record.size() > capacity) {
    if (!stdout_flush()) return false;
    if (record.size() > capacity) return write_whole(record);
  }
  if (w.capacity() < capacity) w.reserve(capacity);
  w += record;
  // On a stream the reader sees the records as they come, at least every
  // streaming_interval; a file keeps the large buffer.
  if (is_stream() && now_ns() - last_write >= streaming_interval) return stdout_flush();
  return true;
}

bool stdout_flush() {
  const units_changing changing;
  std::string& w = waiting();
  const bool ok = write_whole(w);
  w.clear();
  return ok;
}

void stdout_last_words() {
  std::string& w = waiting();
  const long long deadline = is_stream() ? now_ns() + last_words_wait : -1;
  // A write to a stream that the signal ended: the rest of its records first
  // (whole pieces went out; the rest is whole records).
  const bool flushing = in_flight.data() == w.data();
  if (!in_flight.empty()) write_whole(in_flight.substr(in_flight_sent), deadline);
  in_flight = {};
  if (!flushing) write_whole(w, deadline);
  w.clear();
}

void stdout_forget() {
  waiting().clear();
  failed = 0;
  kind = 0;
  if (stream_fd != STDOUT_FILENO) close(stream_fd);
  stream_fd = STDOUT_FILENO;
}

}  // namespace quorvel_suite::recordio::detail
