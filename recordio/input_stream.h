// Inside the record module: an input unit read as a stream of records through
// a bounded buffer. An input that cannot seek (a pipe, a FIFO, standard input)
// is read once: nothing of it is kept beyond the buffer.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace quorvel_suite::recordio::detail {

// The longest record the reader takes, without its line end: 1 GiB. A longer
// one ends the run through fail_run, naming the file and the record.
inline constexpr std::size_t default_longest_record = std::size_t{1} << 30;
extern std::size_t longest_record;

// Tests only: another limit (0: the default), so that the limit shows on a
// small input.
void set_longest_record(std::size_t bytes);

// Bytes asked of the input at a time, and the buffer's first size: 64 KiB.
inline constexpr std::size_t default_read_block = std::size_t{1} << 16;
extern std::size_t read_block;

// Tests only: another block size (0: the default), so that values and line
// ends straddle refills of the buffer on a small input.
void set_read_block(std::size_t bytes);

// What the last read statement on a unit touched (see last_statement).
struct statement_trace {
  long long first_record = 0;
  long long last_record = 0;
  std::size_t first_values = 0;
  std::string_view first_text;
};

// The buffer is grown with realloc, which moves a large block by remapping it
// rather than copying it beside the old one.
struct free_buffer {
  void operator()(char* p) const noexcept { std::free(p); }
};

struct input_stream {
  std::string name;  // as given; messages show it escaped
  int unit = 0;
  int fd = -1;
  bool owns_fd = false;
  bool seekable = false;
  off_t origin = 0;             // offset of the first record in fd (seekable inputs)
  std::uint64_t delivered = 0;  // bytes of the input taken into the buffer since its start
  bool source_ended = false;    // fd has no more bytes
  std::unique_ptr<char, free_buffer> buf;
  std::size_t capacity = 0;
  std::size_t begin = 0;  // the unread bytes are buf[begin, end)
  std::size_t end = 0;
  std::size_t scanned = 0;     // buf[begin, scanned) holds no line feed
  long long records = 0;       // records taken since the start (the number of the last one)
  long long data_records = 0;  // of those, the ones a statement found more than blanks in
  bool skip_comments = false;  // records whose first non-blank character is # count as blank
  // The header records skipped before the data records (skip_header_records);
  // -1 where the program takes no header count for the unit.
  std::int32_t header_records = -1;
  bool eof = false;  // a statement has met the end of the file
  statement_trace trace;
  std::string first_copy;  // the first record of the last statement, once it moved on
};

// Connects `s` to the open descriptor fd and reads its first block; a read
// error ends the run through fail_run. With owns, disconnect closes fd.
void connect(input_stream& s, int unit, int fd, bool owns, std::string_view name);

// The next record without its line end (a CR before the LF belongs to the line
// end) in [p, p + n), valid until the next call; false at the end of the file.
bool next_line(input_stream& s, const char*& p, std::size_t& n);

// next_line when the record's line feed is already in the buffer (most calls):
// the same result without the call.
inline bool next_line_fast(input_stream& s, const char*& p, std::size_t& n) {
  const char* const b = s.buf.get();
  if (s.scanned == s.begin && s.begin < s.end) {
    const void* lf = std::memchr(b + s.begin, '\n', s.end - s.begin);
    if (lf != nullptr) {
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - b);
      p = b + s.begin;
      n = at - s.begin;
      if (n > longest_record) return next_line(s, p, n);
      s.begin = s.scanned = at + 1;
      if (n > 0 && p[n - 1] == '\r') --n;
      ++s.records;
      return true;
    }
  }
  return next_line(s, p, n);
}

// Back to the first record, end of file forgotten; an input that cannot seek
// ends the run through fail_run.
void rewind(input_stream& s);

// Closes the descriptors that belong to the stream.
void disconnect(input_stream& s);

}  // namespace quorvel_suite::recordio::detail
