/*
 * Runs one read pattern over the same bytes three times and compares the results.
 * check_read_pattern calls run for a reference setup, a piped setup with tiny blocks and a setup
 * with limits; each gives a transcript of the statements, the ending status and the text written
 * to standard error. The pattern reads through a session, whose after checks each read against an
 * independent split of the table into records and appends the transcript line. The first two
 * transcripts must be equal, while the third may stop early at a limit. The descriptors are shared
 * by all runs of the process, so set_up_once comes first and runs can't overlap.
 */
#include "tests/fuzz/reader_harness.h"

#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "recordio/escape.h"
#include "recordio/input_stream.h"
#include "recordio/units.h"

namespace recordio = quorvel_suite::recordio;

namespace fuzz {

namespace {

// Standard error as the process had it; fd 2 points at `captured` while a
// run is on, so that the run's message can be checked.
int saved_stderr = -1;
int captured = -1;
int table_fd = -1;  // the table of the seekable runs

// Loops because write may take fewer bytes than asked. A return of 0 counts as a failure too, so
// the loop can't spin without progress.
void write_all(int fd, const void* p, std::size_t n) {
  const char* c = static_cast<const char*>(p);
  while (n > 0) {
    const ssize_t put = write(fd, c, n);
    if (put <= 0) {
      std::perror("fuzz harness: write");
      std::abort();
    }
    c += put;
    n -= static_cast<std::size_t>(put);
  }
}

int new_memfd(const char* name) {
  const int fd = memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) {
    std::perror("fuzz harness: memfd_create");
    std::abort();
  }
  return fd;
}

// Runs its body once per process, with saved_stderr as the mark that it is done. The copy gets the
// lowest free descriptor from 10 up, clear of the standard ones, and must be taken before fd 2 is
// first redirected.
void set_up_once() {
  if (saved_stderr >= 0) return;
  saved_stderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 10);
  // Sanitizer reports go to the real standard error even while a run's
  // messages are captured.
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(saved_stderr)));
  captured = new_memfd("fuzz-stderr");
  table_fd = new_memfd("fuzz-table");
}

// The harness's own idea of the records, which after holds the library's trace against. A line
// feed at the end opens no further record: "a\n" gives one record, "a\n\n" gives two, and empty
// text none. The views point into the text, which must outlive them.
std::vector<std::string_view> split_records(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t lf = text.find('\n', at);
    const bool last = lf == std::string_view::npos;
    if (last) lf = text.size();
    std::string_view r = text.substr(at, lf - at);
    // A CR before the line feed, or at the very end, is part of the line end.
    if (!r.empty() && r.back() == '\r') r.remove_suffix(1);
    out.push_back(r);
    // After an unterminated last record this is size + 1, which ends the loop as well.
    at = lf + 1;
  }
  return out;
}

// An empty record counts as blank, since the search then finds nothing.
bool blank(std::string_view r) { return r.find_first_not_of(" \t") == std::string_view::npos; }

// The bit pattern rather than a decimal, so that transcripts tell -0 from 0 and one NaN from
// another: 1.0 gives " 3ff0000000000000". The leading space separates the values on a line.
std::string bits(double x) {
  char b[24];
  std::uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  std::snprintf(b, sizeof b, " %016llx", static_cast<unsigned long long>(u));
  return b;
}

std::string bits(float x) {
  char b[16];
  std::uint32_t u;
  std::memcpy(&u, &x, sizeof u);
  std::snprintf(b, sizeof b, " %08x", u);
  return b;
}

constexpr int table_unit = 42;

// How one run reads the table.
struct setup {
  const char* what;
  bool plain = true;
  bool pipe = false;
  std::size_t block = 0;    // 0: the default
  std::size_t longest = 0;  // 0: the default
  // 0 leaves the limit that the pattern passes to session::count.
  std::int64_t count_limit = 0;
};

// What is compared between runs: one line per session call that completed, then how the run ended.
// The status stays -1 until the pattern returns or a run_failure is caught.
struct transcript {
  std::vector<std::string> lines;
  int status = -1;
  std::string message;
};

std::string show(const transcript& t) {
  std::string s;
  for (const auto& l : t.lines) s += "  " + recordio::escaped(l) + "\n";
  s += "  ended with status " + std::to_string(t.status) + ": " + recordio::escaped(t.message) + "\n";
  return s;
}

// A pipe holding the whole table, its writing end closed; -1 when the table
// does not fit into a pipe.
int table_pipe(std::string_view text) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  // The whole table is written before anything reads, so a pipe too small for it would block
  // write_all for good. A Linux pipe normally holds 65536 bytes; a larger table needs the capacity
  // raised first, which the system may refuse.
  if (text.size() > 65536 && fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(text.size())) < 0) {
    close(fds[0]);
    close(fds[1]);
    return -1;
  }
  write_all(fds[1], text.data(), text.size());
  // With the writing end closed, the reader meets the end of the file after the last byte instead
  // of waiting.
  close(fds[1]);
  return fds[0];
}

// Carries out one run from a fresh state: sets the reading options, supplies the table, captures
// fd 2 around the pattern, then undoes all of it before judging the message. A failure of the run
// is an expected outcome and becomes part of the transcript.
transcript run(const setup& how, std::string_view text, std::string_view program, void (*pattern)(session&)) {
  recordio::detail::use_plain_path(how.plain);
  recordio::detail::set_read_block(how.block);
  recordio::detail::set_longest_record(how.longest);

  // Without a pipe, whether by choice or because table_pipe gave -1, the table goes into the
  // shared memory file instead.
  int fd = how.pipe ? table_pipe(text) : -1;
  const bool piped = fd >= 0;
  if (!piped) {
    fd = table_fd;
    // Truncating doesn't move the file offset, so both steps are needed: writing at an old offset
    // would leave a gap of zero bytes before the table. The same holds for the captured messages
    // below.
    if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) std::abort();
    write_all(fd, text.data(), text.size());
    // Writing left the offset at the end, where a read would find nothing.
    lseek(fd, 0, SEEK_SET);
  }

  session s;
  s.records = split_records(text);
  s.longest = how.longest;
  s.count_limit = how.count_limit;
  transcript t;

  if (ftruncate(captured, 0) != 0 || lseek(captured, 0, SEEK_SET) != 0) std::abort();
  // From here to the second dup2, whatever goes to fd 2 lands in the memory file; finding still
  // reaches the real standard error through saved_stderr.
  dup2(captured, STDERR_FILENO);
  try {
    recordio::start_run(program);
    recordio::open_descriptor(table_unit, fd, "table.dat");
    pattern(s);
    t.status = 0;
  } catch (const recordio::run_failure& failure) {
    // Its message on the captured standard error, as the run's end writes it.
    recordio::write_error_text(failure.line() + "\n");
    t.status = failure.status();
  }
  dup2(saved_stderr, STDERR_FILENO);
  recordio::reset_units();
  if (piped) close(fd);
  // These settings outlive the run, so the defaults are put back for whatever runs next.
  recordio::detail::use_plain_path(true);
  recordio::detail::set_read_block(0);
  recordio::detail::set_longest_record(0);

  // The offset of the end is the length of the message; pread then reads from the start whatever
  // the offset is.
  const off_t n = lseek(captured, 0, SEEK_END);
  t.message.resize(static_cast<std::size_t>(n));
  if (n > 0 && pread(captured, t.message.data(), t.message.size(), 0) != n) std::abort();
  t.lines = std::move(s.lines);

  const std::string context = std::string(how.what) + " run";
  if (t.status != 0 && t.status != 1) finding(context + ": status " + std::to_string(t.status));
  // A run that ends well must be silent and a failed one must say something.
  if ((t.status == 0) != t.message.empty())
    finding(context + ": status " + std::to_string(t.status) + " with message '" + recordio::escaped(t.message) + "'");
  if (!t.message.empty()) {
    const std::string prefix = std::string(program) + ": ";
    if (t.message.rfind(prefix, 0) != 0)
      finding(context + ": message without the program name: " + recordio::escaped(t.message));
    check_message_text(t.message, context);
  }
  return t;
}

// The record number in "<program>: record N of ... is longer than", or 0.
long long too_long_record(const std::string& message) {
  const std::size_t at = message.find(": record ");
  if (at == std::string::npos || message.find(" is longer than ") == std::string::npos) return 0;
  return std::atoll(message.c_str() + at + 9);
}

}  // namespace

// Doesn't return. Callers rely on that: many index or dereference right after a check that ends
// here on failure.
void finding(const std::string& what) {
  const std::string line = "fuzz finding: " + what + "\n";
  const int fd = saved_stderr >= 0 ? saved_stderr : STDERR_FILENO;
  if (write(fd, line.data(), line.size()) < 0) {
    // Nothing more to say.
  }
  std::abort();
}

// Checks that a message is printable UTF-8: no control characters except one line feed as the very
// last byte, and no malformed or disallowed sequences. Empty text passes.
void check_message_text(std::string_view m, std::string_view context) {
  const auto fail = [&](std::size_t i, const char* why) {
    finding(std::string(context) + ": message byte " + std::to_string(i) + " " + why + ": " + recordio::escaped(m));
  };
  for (std::size_t i = 0; i < m.size();) {
    const auto c = static_cast<unsigned char>(m[i]);
    if (c < 0x80) {
      if ((c < 0x20 && !(c == '\n' && i + 1 == m.size())) || c == 0x7F) fail(i, "is a control");
      ++i;
      continue;
    }
    // The sequence length from the lead byte; a continuation byte (0x80 to 0xBF) in this place
    // gives 0.
    const std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (n == 0 || i + n > m.size()) fail(i, "starts no UTF-8 sequence");
    // The mask keeps the payload bits of the lead byte: for C3 A9, n is 2, C3 & 1F is 3, and the
    // next byte makes it 3 << 6 | 29, which is E9.
    char32_t cp = c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const auto b = static_cast<unsigned char>(m[i + k]);
      if ((b & 0xC0) != 0x80) fail(i, "starts a cut UTF-8 sequence");
      cp = (cp << 6) | (b & 0x3F);
    }
    // The smallest code point that needs n bytes, indexed by n. A smaller one is an overlong form,
    // such as C0 80 for 0.
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) fail(i, "is invalid UTF-8");
    if (cp <= 0x9F || cp == 0xFEFF) fail(i, "is a C1 control or a byte-order mark");
    i += n;
  }
}

// Checks the trace of the statement just done against records, then logs it. Record numbers count
// from 1, and previous_last is the last record used so far, so each statement must begin beyond
// it.
void session::after(const char* what, int status, std::size_t items, const std::string& values) {
  const recordio::statement_trace tr = recordio::last_statement(table_unit);
  const long long total = static_cast<long long>(records.size());
  std::string line = std::string(what) + " " + std::to_string(status) + values + " | " +
                     std::to_string(tr.first_record) + " " + std::to_string(tr.last_record) + " " +
                     std::to_string(tr.first_values) + " ";
  line.append(tr.first_text);
  const auto fail = [&](const std::string& why) {
    finding("statement " + std::to_string(lines.size() + 1) + " (" + recordio::escaped(line) + "): " + why +
            " (previous statement's last record " + std::to_string(previous_last) + ", " + std::to_string(total) +
            " records)");
  };
  long long passed_to = tr.first_record;  // the records before it were passed over as blank
  if (tr.first_record == 0) {
    if (tr.last_record != 0 || tr.first_values != 0 || !tr.first_text.empty()) fail("a trace without a first record");
    if (status != -1) fail("no record held a value, yet the status is not -1");
    // One past the end, so the loop below demands that all the remaining records are blank.
    passed_to = total + 1;
  } else {
    // Must precede the lookup below, as it keeps first_record within 1 to total.
    if (tr.first_record <= previous_last || tr.first_record > tr.last_record || tr.last_record > total)
      fail("records out of order");
    const std::string_view first = records[static_cast<std::size_t>(tr.first_record - 1)];
    if (tr.first_text != first)
      fail("first_text is not record " + std::to_string(tr.first_record) + ", '" + recordio::escaped(first) + "'");
    if (blank(first)) fail("the first record is blank");
    if (tr.first_values > items) fail("more values than items");
    if (status == -1 && tr.last_record != total) fail("the end of the file met before the last record");
    // A slash ends a statement early with items left over, so the count of values is binding only
    // for a record without one.
    if (status == 0 && tr.last_record == tr.first_record && first.find('/') == std::string_view::npos &&
        tr.first_values != items)
      fail("a statement done on one record without a slash did not count all its items there");
  }
  // With previous_last 3 and a first record of 6, records 4 and 5 must be blank.
  for (long long r = previous_last + 1; r < passed_to; ++r)
    if (!blank(records[static_cast<std::size_t>(r - 1)])) fail("record " + std::to_string(r) + " was passed over");
  // A record over the limit should have ended the run, so none may lie in the stretch this
  // statement covered, blank ones included.
  if (longest != 0) {
    const long long upto = tr.first_record == 0 ? total : tr.last_record;
    for (long long r = previous_last + 1; r <= upto; ++r)
      if (records[static_cast<std::size_t>(r - 1)].size() > longest)
        fail("record " + std::to_string(r) + " is longer than the limit " + std::to_string(longest));
  }
  previous_last = tr.first_record == 0 ? total : tr.last_record;
  lines.push_back(std::move(line));
}

void session::header(int count, int length) {
  // A null value leaves the item as it is: it starts at its length.
  std::string text(static_cast<std::size_t>(length), '?');
  // These reads take no status, so a failure has to leave by exception; getting past the read
  // counts as status 0.
  for (int i = 0; i < count; ++i) {
    recordio::read_free(table_unit, {recordio::text_item(text, length)});
    if (text.size() != static_cast<std::size_t>(length)) finding("a text item of the wrong length");
    after("header", 0, 1, " " + text);
  }
}

// Counts one-item statements up to the end of the file. A statement with a positive status is
// counted too, as only a negative one stops the loop. The result is kept for count to compare
// with.
std::int64_t session::loop_count(recordio::item_kind kind) {
  std::int64_t n = 0;
  for (;;) {
    int status = 0;
    double d = 0.0;
    float f = 0.0f;
    if (kind == recordio::item_kind::real32) {
      recordio::read_free(table_unit, {f}, status);
      after("count32", status, 1, bits(f));
    } else {
      recordio::read_free(table_unit, {d}, status);
      after("count64", status, 1, bits(d));
    }
    if (status < 0) break;
    ++n;
  }
  loop_result = n;
  return n;
}

// Needs an earlier loop_count from the same position in the table, with a rewind between them,
// because its result must equal loop_result.
std::int64_t session::count(recordio::item_kind kind, std::int64_t limit) {
  if (count_limit != 0) limit = count_limit;
  std::int64_t n = 0;
  try {
    n = recordio::count_records(table_unit, kind, limit);
  } catch (const recordio::run_failure&) {
    // Ended by the limit, a record too long, or a read error: the ending is
    // checked with the run's message.
    lines.push_back("count ended the run; the loop counted " + std::to_string(loop_result) + ", the limit " +
                    std::to_string(limit));
    // The line above is logged before rethrowing, so that check_read_pattern can recognise this
    // ending; run catches the exception and records the message.
    throw;
  }
  if (n != loop_result)
    finding("count_records gives " + std::to_string(n) + ", the loop " + std::to_string(loop_result));
  previous_last = static_cast<long long>(records.size());
  lines.push_back("count " + std::to_string(n));
  return n;
}

void session::reals(std::span<double> v) {
  std::string values;
  if (v.size() == 2) {
    recordio::read_free(table_unit, {v[0], v[1]});
  } else if (v.size() == 5) {
    recordio::read_free(table_unit, {v[0], v[1], v[2], v[2], v[4]});
    v[3] = v[2];
  } else {
    finding("reals takes two or five items");
  }
  for (const double x : v) values += bits(x);
  after("reals", 0, v.size(), values);
}

// Reads two or five items and returns the status, so the pattern decides when to stop. The failure
// text joins the transcript line and must therefore match between runs.
int session::reals_with_status(std::span<double> v) {
  int status = 0;
  std::string failure;
  switch (v.size()) {
    case 2: recordio::read_free(table_unit, {v[0], v[1]}, status, failure); break;
    case 5: recordio::read_free(table_unit, {v[0], v[1], v[2], v[3], v[4]}, status, failure); break;
    default: finding("reals_with_status takes two or five items");
  }
  // A failed statement says why in its text, which the transcript keeps.
  if (status > 0 && failure.empty()) finding("a failed statement without its failure text");
  check_message_text(failure, "failure text");
  std::string values;
  for (const double x : v) values += bits(x);
  after("reals?", status, v.size(), values + (failure.empty() ? "" : " " + recordio::escaped(failure)));
  return status;
}

void session::rewind() {
  recordio::rewind_unit(table_unit);
  // The records may be read again from the first, so the order check starts over.
  previous_last = 0;
  lines.push_back("rewind");
}

void session::close() {
  recordio::close_unit(table_unit);
  lines.push_back("close");
}

void check_read_pattern(std::span<const std::uint8_t> data, std::string_view program, void (*pattern)(session&)) {
  set_up_once();
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  check_message_text(recordio::escaped(text), "escaped table");

  // The tiny blocks and the limits follow from the input, so that a finding
  // reproduces from the input alone.
  const setup reference{"plain path, 64 KiB block"};
  // The block is 1 to 29 bytes, so records and numbers are split across reads. For 100 bytes of
  // input it is 1 + 13 = 14; the limited run below then has blocks of 3, a longest record of 30
  // and a count limit of 2. None can be 0, which would mean the default.
  const setup other{"general path, pipe, tiny block", false, true, 1 + data.size() % 29};
  const setup limited{"plain path, tiny block, limits",
                      true,
                      false,
                      1 + data.size() % 7,
                      4 + data.size() % 37,
                      static_cast<std::int64_t>(1 + data.size() % 11)};

  const transcript a = run(reference, text, program, pattern);
  const transcript b = run(other, text, program, pattern);
  if (a.lines != b.lines || a.status != b.status || a.message != b.message)
    finding(std::string("the ") + other.what + " run differs from the " + reference.what + " run:\n" + show(a) +
            "against\n" + show(b));

  const transcript d = run(limited, text, program, pattern);
  const auto differs = [&](const std::string& why) {
    finding("the run with limits " + why + ":\n" + show(a) + "against\n" + show(d));
  };
  // The length of the common beginning of the two transcripts.
  std::size_t same = 0;
  while (same < d.lines.size() && same < a.lines.size() && d.lines[same] == a.lines[same]) ++same;
  // The limited run may end early for two reasons, told apart by its message: a record too long or
  // too many records counted. Each is then checked to be justified, and without either the run
  // must equal the reference in full.
  const long long long_record = too_long_record(d.message);
  const bool by_count = d.message.find(" data records (unit ") != std::string::npos;
  if (long_record != 0) {
    if (long_record > static_cast<long long>(split_records(text).size()) ||
        split_records(text)[static_cast<std::size_t>(long_record - 1)].size() <= limited.longest)
      differs("names a record within the limit");
  } else if (by_count) {
    if (d.lines.empty() || d.lines.back().rfind("count ended the run", 0) != 0) differs("ends on a count elsewhere");
    const std::string& l = d.lines.back();
    // Reads back the loop's count from the line session::count logged; the 8 characters skipped
    // are "counted ". Stopping is right only when that count exceeds the limit.
    const std::int64_t loop = std::atoll(l.c_str() + l.find("counted ") + 8);
    if (loop <= limited.count_limit) differs("ends on a count within the limit");
  } else if (d.status != a.status || d.message != a.message || d.lines != a.lines) {
    differs("ends otherwise without a limit reached");
  }
  // Every statement before the limit was reached is the same; the count line
  // of a run ended by the count limit is its own.
  const std::size_t own = !d.lines.empty() && d.lines.back().rfind("count ended the run", 0) == 0 ? 1 : 0;
  // With 5 lines, the last being the count line, 4 common lines suffice: 4 + 1 is not below 5.
  // With 3 common lines, statement 4 is reported.
  if (same + own < d.lines.size()) differs("differs at statement " + std::to_string(same + 1));
}

}  // namespace fuzz
