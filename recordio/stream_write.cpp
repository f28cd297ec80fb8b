/*
 * Sends newline-ended records piece by piece: ppoll waits for room, a piece ending at a record
 * boundary is chosen and written, and `sent` advances. The ending signals stay blocked meanwhile,
 * except inside the ppoll of a call without a deadline. The caller keeps `sent`, so a later call
 * resumes where this one stopped.
 */
#include "recordio/stream_write.h"

#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "recordio/ending_signals.h"

namespace quorvel_suite::recordio::detail {

namespace {

// The length of the next piece of `rest`.
std::size_t piece_of(std::string_view rest) {
  if (rest.size() <= PIPE_BUF) return rest.size();
  // With PIPE_BUF 4096, records of 3000 and 2000 bytes give a piece of 3000: the second would
  // cross the limit.
  const std::size_t end = rest.substr(0, PIPE_BUF).rfind('\n');
  if (end != std::string_view::npos) return end + 1;
  const std::size_t next = rest.find('\n');
  return next == std::string_view::npos ? rest.size() : next + 1;
}

}  // namespace

bool stalls(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || isatty(fd) == 1);
}

long long now_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

bool write_to_stream(int fd, std::string_view bytes, std::size_t& sent, long long deadline) {
  sigset_t before;
  {
    sigset_t ending;
    sigemptyset(&ending);
    for (const int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) sigaddset(&ending, s);
    pthread_sigmask(SIG_BLOCK, &ending, &before);
  }
  int failed = 0;
  while (sent < bytes.size()) {
    if (deadline < 0 && waiting_signal() != 0) end_by_signal(waiting_signal());
    pollfd p{fd, POLLOUT, 0};
    int ready = 0;
    if (deadline < 0) {
      // Swapping the mask and waiting are one atomic step, so a signal arriving after the check
      // above still interrupts the wait.
      ready = ppoll(&p, 1, nullptr, &before);
    } else {
      const long long left = deadline - now_ns();
      // Running out of time is no failure: the result is true, and only `sent` short of the size
      // shows the rest.
      if (left <= 0) break;
      const timespec wait{static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
      ready = ppoll(&p, 1, &wait, nullptr);
    }
    if (ready <= 0) continue;  // a signal (looked at above), or the deadline
    const std::size_t n = piece_of(bytes.substr(sent));
    std::size_t put_of_piece = 0;
    while (put_of_piece < n && failed == 0) {
      const ssize_t put = write(fd, bytes.data() + sent + put_of_piece, n - put_of_piece);
      if (put < 0 && errno == EINTR) continue;
      if (put < 0 && errno == EAGAIN) break;  // a descriptor shared in non-blocking mode: wait again
      if (put <= 0) {
        failed = put < 0 ? errno : ENOSPC;
        if (failed == EPIPE && deadline < 0 && catches(SIGPIPE)) end_by_signal(SIGPIPE);
        break;
      }
      put_of_piece += static_cast<std::size_t>(put);
    }
    // Counts a partly written piece too, so that no byte is sent twice.
    sent += put_of_piece;
    if (failed != 0) break;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  // A write that took zero bytes set no errno; the saved code supplies it.
  if (failed != 0) errno = failed;
  return failed == 0;
}

}  // namespace quorvel_suite::recordio::detail
