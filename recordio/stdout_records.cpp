#include "recordio/stdout_records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "recordio/ending_signals.h"

namespace recordio::detail {

namespace {

constexpr std::size_t capacity = std::size_t{1} << 18;

std::string& waiting() {
  static std::string records;
  return records;
}

int failed = 0;  // errno of the failed write, once one has failed

// Where a write to standard output begins when it is a regular file (the end
// of the file when it is opened for appending), or -1 for other outputs.
off_t write_start(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_APPEND) != 0) return st.st_size;
  return lseek(fd, 0, SEEK_CUR);
}

// Writes `bytes` (whole records) to standard output; when that fails part way
// on a regular file, the file is cut after the last whole record that reached it.
bool write_whole(std::string_view bytes) {
  if (failed != 0) {
    errno = failed;
    return false;
  }
  if (bytes.empty()) return true;
  const ending_signals_held held;
  const off_t start = write_start(STDOUT_FILENO);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      failed = put < 0 ? errno : ENOSPC;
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
  return true;
}

bool stdout_flush() {
  const units_changing changing;
  std::string& w = waiting();
  const bool ok = write_whole(w);
  w.clear();
  return ok;
}

void stdout_forget() {
  waiting().clear();
  failed = 0;
}

}  // namespace recordio::detail
