#include "recordio/input_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "recordio/escape.h"
#include "recordio/memory.h"
#include "recordio/units.h"

namespace quorvel_suite::recordio::detail {

std::size_t longest_record = default_longest_record;

void set_longest_record(std::size_t bytes) { longest_record = bytes == 0 ? default_longest_record : bytes; }

std::size_t read_block = default_read_block;

void set_read_block(std::size_t bytes) { read_block = bytes == 0 ? default_read_block : bytes; }

namespace {

std::string where(const input_stream& s) { return escaped(s.name) + " on unit " + std::to_string(s.unit); }

[[noreturn]] void fail_errno(const std::string& what, int e) { fail_run(what + ": " + std::strerror(e)); }

// Reads up to n bytes of the input into `to`; 0 at its end.
std::size_t take(input_stream& s, char* to, std::size_t n) {
  if (s.source_ended) return 0;
  ssize_t got = 0;
  for (;;) {
    got = read(s.fd, to, n);
    if (got >= 0) break;
    if (errno != EINTR) fail_errno("cannot read " + where(s), errno);
  }
  if (got == 0) {
    s.source_ended = true;
    return 0;
  }
  return static_cast<std::size_t>(got);
}

// Makes the buffer `bytes` long, keeping what it holds.
void grow(input_stream& s, std::size_t bytes) {
  char* const p = static_cast<char*>(std::realloc(s.buf.get(), bytes));
  if (p == nullptr) throw out_of_memory(bytes);
  (void)s.buf.release();
  s.buf.reset(p);
  s.capacity = bytes;
}

// Moves the unread bytes to the front, grows the buffer when they fill it, and
// reads more after them. False when the input has no more bytes.
bool refill(input_stream& s) {
  if (s.begin > 0) {
    const std::size_t unread = s.end - s.begin;
    if (unread > 0) std::memmove(s.buf.get(), s.buf.get() + s.begin, unread);
    s.scanned -= s.begin;
    s.end = unread;
    s.begin = 0;
  }
  const std::size_t block = read_block;
  if (s.capacity - s.end < block) {
    // Only a record longer than the buffer gets here: double it, up to the
    // longest record and one block more.
    std::size_t grown = s.capacity < block ? block : 2 * s.capacity;
    if (grown > longest_record + 2 * block) grown = longest_record + 2 * block;
    grow(s, grown);
  }
  const std::size_t got = take(s, s.buf.get() + s.end, s.capacity - s.end);
  s.end += got;
  s.delivered += got;
  return got > 0;
}

[[noreturn]] void too_long(const input_stream& s) {
  fail_run("record " + std::to_string(s.records + 1) + " of " + where(s) + " is longer than " +
           std::to_string(longest_record) + " bytes" + (longest_record == default_longest_record ? " (1 GiB)" : "") +
           ", the longest record a table may hold");
}

}  // namespace

void connect(input_stream& s, int unit, int fd, bool owns, std::string_view name) {
  s.name = std::string(name);
  s.unit = unit;
  s.fd = fd;
  s.owns_fd = owns;
  struct stat st {};
  const bool stat_ok = fstat(fd, &st) == 0;
  if (stat_ok && S_ISDIR(st.st_mode)) fail_errno("cannot read " + where(s), EISDIR);
  const off_t at = lseek(fd, 0, SEEK_CUR);
  s.seekable = at >= 0 && stat_ok && !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode);
  s.origin = s.seekable ? at : 0;
  grow(s, read_block);
  refill(s);
}

bool next_line(input_stream& s, const char*& p, std::size_t& n) {
  for (;;) {
    const char* const b = s.buf.get();
    if (s.scanned < s.end) {
      const void* lf = std::memchr(b + s.scanned, '\n', s.end - s.scanned);
      if (lf != nullptr) {
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - b);
        p = b + s.begin;
        n = at - s.begin;
        s.begin = s.scanned = at + 1;
        break;
      }
      s.scanned = s.end;
    }
    if (s.end - s.begin > longest_record + 1) too_long(s);  // longer even without a CR at its end
    if (!refill(s)) {
      if (s.begin == s.end) return false;
      p = s.buf.get() + s.begin;  // the last record, without its line feed
      n = s.end - s.begin;
      s.begin = s.scanned = s.end;
      break;
    }
  }
  if (n > 0 && p[n - 1] == '\r') --n;  // part of the line end
  if (n > longest_record) too_long(s);
  ++s.records;
  return true;
}

void rewind(input_stream& s) {
  // Nothing of an input that cannot seek is kept once it has been read.
  if (!s.seekable) fail_run("cannot read " + where(s) + " again from its first record: it cannot seek");
  if (lseek(s.fd, s.origin, SEEK_SET) < 0) fail_errno("cannot rewind " + where(s), errno);
  s.source_ended = false;
  s.delivered = 0;
  s.begin = s.end = s.scanned = 0;
  s.records = 0;
  s.data_records = 0;
  s.eof = false;
  s.trace = {};
  s.first_copy.clear();
}

void disconnect(input_stream& s) {
  if (s.owns_fd && s.fd >= 0) close(s.fd);
  s.fd = -1;
  s.buf.reset();
  s.capacity = s.begin = s.end = s.scanned = 0;
}

}  // namespace quorvel_suite::recordio::detail
