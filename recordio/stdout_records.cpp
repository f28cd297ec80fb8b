#include "recordio/stdout_records.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "recordio/ending_signals.h"

namespace recordio::detail {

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

long long now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

bool is_stream() {
  if (kind == 0) {
    struct stat st {};
    const bool stalls =
        fstat(STDOUT_FILENO, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || isatty(STDOUT_FILENO) == 1);
    kind = stalls ? 2 : 1;
    last_write = now();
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

// The length of the next piece of `rest` for a stream: whole records of at
// most PIPE_BUF bytes, which a pipe takes in one piece or not at all (a
// record longer than that alone).
std::size_t piece_of(std::string_view rest) {
  if (rest.size() <= PIPE_BUF) return rest.size();
  const std::size_t end = rest.substr(0, PIPE_BUF).rfind('\n');
  if (end != std::string_view::npos) return end + 1;
  const std::size_t next = rest.find('\n');
  return next == std::string_view::npos ? rest.size() : next + 1;
}

// Writes `bytes` (whole records) to a stream that may stall, in pieces that
// each go out whole once the stream has room, so that a reader is never left
// with part of a record. The wait for room lets the ending signals through
// (they are held during each write, which then cannot wait): a signal that
// comes meanwhile ends the run at once, with the records written so far. In
// the last words of a signal (`deadline` >= 0) the wait ends at the deadline,
// the records not written are given up, and true is returned.
bool write_to_stream(std::string_view bytes, long long deadline) {
  sigset_t before;
  {
    sigset_t ending;
    sigemptyset(&ending);
    for (const int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) sigaddset(&ending, s);
    pthread_sigmask(SIG_BLOCK, &ending, &before);
  }
  bool ok = true;
  std::size_t done = 0;
  if (deadline < 0) {
    in_flight = bytes;
    in_flight_sent = 0;
  }
  while (done < bytes.size()) {
    if (deadline < 0 && waiting_signal() != 0) end_by_signal(waiting_signal());
    pollfd p{STDOUT_FILENO, POLLOUT, 0};
    int ready = 0;
    if (deadline < 0) {
      ready = ppoll(&p, 1, nullptr, &before);
    } else {
      const long long left = deadline - now();
      if (left <= 0) break;
      const timespec wait{static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
      ready = ppoll(&p, 1, &wait, nullptr);
    }
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) continue;
    const std::size_t n = piece_of(bytes.substr(done));
    std::size_t put_of_piece = 0;
    while (put_of_piece < n) {
      const ssize_t put = write(STDOUT_FILENO, bytes.data() + done + put_of_piece, n - put_of_piece);
      if (put < 0 && errno == EINTR) continue;
      if (put < 0 && errno == EAGAIN) break;  // a descriptor shared in non-blocking mode: wait again
      if (put <= 0) {
        failed = put < 0 ? errno : ENOSPC;
        if (failed == EPIPE && deadline < 0) end_on_broken_pipe();
        ok = false;
        break;
      }
      put_of_piece += static_cast<std::size_t>(put);
    }
    done += put_of_piece;
    if (deadline < 0) in_flight_sent = done;
    if (!ok) break;
  }
  if (deadline < 0) in_flight = {};
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  last_write = now();
  if (!ok) errno = failed;
  return ok;
}

bool write_whole(std::string_view bytes, long long deadline = -1) {
  if (failed != 0) {
    errno = failed;
    return false;
  }
  if (bytes.empty()) return true;
  return is_stream() ? write_to_stream(bytes, deadline) : write_to_file(bytes);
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
  if (is_stream() && now() - last_write >= streaming_interval) return stdout_flush();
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
  const long long deadline = is_stream() ? now() + last_words_wait : -1;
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
}

}  // namespace recordio::detail
