#include "recordio/units.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "recordio/ending_signals.h"
#include "recordio/escape.h"
#include "recordio/memory.h"
#include "recordio/progress.h"
#include "recordio/replaced_file.h"
#include "recordio/stdout_records.h"
#include "recordio/stream_write.h"
#include "recordio/unit_table.h"

namespace quorvel_suite::recordio {

namespace {

// A side file, opened at its first write: whole records wait in `pending`
// until it is full, then go out in one write. The file is put in place when it
// is closed (see replaced_file.h).
struct side_file {
  int fd = -1;
  std::string name;
  detail::replaced_file place;
  std::string pending;
  std::int64_t pending_records = 0;
  off_t written = 0;         // bytes of whole records in the file
  std::int64_t records = 0;  // whole records in the file
  bool regular = false;      // a regular file, whose records can be counted
  bool stream = false;       // a FIFO or the like, which a reader may leave unread
  std::size_t sent = 0;      // bytes of `pending` sent to a stream
  int error = 0;             // errno of a failed write, once it has happened
  bool reported = false;     // that failure has been reported
};

// Large enough that a side file goes out in few writes.
constexpr std::size_t side_buffer = std::size_t{1} << 16;

// A connected unit other than 6: an input stream, or a side file.
struct unit_entry {
  bool input = false;
  detail::input_stream in;
  side_file out;
};

std::map<int, unit_entry>& table() {
  static std::map<int, unit_entry> units;
  return units;
}

// The input unit found last, for the statements that follow one another on
// it; forgotten whenever an entry leaves the table.
int cached_unit = -1;
detail::input_stream* cached_stream = nullptr;

void forget_cached_unit() {
  cached_unit = -1;
  cached_stream = nullptr;
}

std::string& program() {
  static std::string name;
  return name;
}

bool warnings_off = false;
bool warnings_fail = false;
// Set once the run's inputs have been read and looked at (inputs_read).
bool inputs_done = false;

// Set when --strict refuses the input: the side files of the run are dropped,
// and the ones of an earlier run stay as they were.
bool discard_side_files = false;

// The side files that a run may write, with what they hold and whether the
// run has reached the point of writing them, for the check of its inputs and
// the warning about a file of an earlier run; and the units written in this run.
struct watched_side_file {
  int unit;
  std::string what;
  bool reached = false;
};
std::vector<watched_side_file>& watched_side_files() {
  static std::vector<watched_side_file> watched;
  return watched;
}
std::set<int>& written_units() {
  static std::set<int> written;
  return written;
}

// The lines of side files closed on a failure, for the end of the run.
std::vector<std::string>& closed_side_files_left() {
  static std::vector<std::string> left;
  return left;
}

// Large enough that a text written through the C stream (a help text) goes
// out in one write.
char stdout_buffer[1 << 18];

// Set by start_run: a run that never started (a command line refused before
// it) leaves standard output as it found it.
bool started = false;

// Set once a write to standard output has failed and been reported, so that
// the end of the run does not report it a second time.
bool stdout_failed = false;

std::string unit_text(int unit) { return "unit " + std::to_string(unit); }

// Writes "<program>: <text>" and a line feed to standard error in one piece.
// Allocates nothing: it may say that memory ran out.
void report_of(std::string_view name, std::string_view text) {
  std::fflush(stderr);
  // The progress line is erased first and stays away while this is written.
  const std::unique_lock<std::mutex> held = detail::standard_error_held();
  iovec parts[4];
  int n = 0;
  const auto add = [&](std::string_view part) {
    parts[n].iov_base = const_cast<char*>(part.data());
    parts[n].iov_len = part.size();
    ++n;
  };
  if (!name.empty()) {
    add(name);
    add(": ");
  }
  add(text);
  add("\n");
  while (writev(STDERR_FILENO, parts, n) < 0 && errno == EINTR) {
  }
}

void report(std::string_view text) { report_of(program(), text); }

std::string side_file_name(int unit) { return "fort." + std::to_string(unit); }

std::string side_file_text(const std::string& name, int unit) { return name + " (" + unit_text(unit) + ")"; }

// Writes the pending records of a side file in one write (more only if the
// system takes fewer bytes), with the signals that end a run held back, so
// that a run killed meanwhile leaves whole records. A failed write takes back
// the partial record at the end of what reached the file. False on failure, with f.error set.
bool write_pending(side_file& f, long long deadline = -1) {
  if (f.error != 0) return false;
  if (f.pending.empty()) return true;
  if (f.stream) {
    // Whole pieces, an ending signal let through while the reader has no
    // room (stream_write.h); in the last words the deadline may leave some.
    if (!detail::write_to_stream(f.fd, f.pending, f.sent, deadline)) {
      f.error = errno;
      return false;
    }
    if (f.sent < f.pending.size()) return true;
    f.records += f.pending_records;
    f.pending.clear();
    f.pending_records = 0;
    f.sent = 0;
    return true;
  }
  std::size_t done = 0;
  const detail::ending_signals_held held;
  while (done < f.pending.size()) {
    const ssize_t put = write(f.fd, f.pending.data() + done, f.pending.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      f.error = put < 0 ? errno : ENOSPC;
      if (done > 0) {
        // The whole records among the bytes that reached the file stay.
        const std::string_view reached = std::string_view(f.pending).substr(0, done);
        const std::size_t whole = reached.rfind('\n');
        const off_t kept = whole == std::string_view::npos ? 0 : static_cast<off_t>(whole + 1);
        if (ftruncate(f.fd, f.written + kept) == 0) {
          f.written += kept;
          for (const char c : reached.substr(0, static_cast<std::size_t>(kept))) f.records += c == '\n' ? 1 : 0;
        }
        // Otherwise the file ends in a partial record; the failure is reported anyway.
      }
      break;
    }
    done += static_cast<std::size_t>(put);
  }
  if (f.error != 0) return false;
  f.written += static_cast<off_t>(done);
  f.records += f.pending_records;
  f.pending.clear();
  f.pending_records = 0;
  return true;
}

// A side file to which no whole record of the run could be written (a full
// disk) leaves the file of an earlier run as it was: its new file, unnamed,
// goes when it is closed.
bool keeps_earlier_file(const side_file& f) { return f.error != 0 && f.records == 0 && !f.place.unnamed_path.empty(); }

// The line that follows a failure for each side file it leaves: how many
// records of the run the file holds.
std::string records_left_text(const side_file& f, int unit) {
  const std::string file = side_file_text(f.name, unit);
  if (keeps_earlier_file(f)) {
    struct stat st {};
    if (lstat(f.name.c_str(), &st) != 0) return file + " is not created: no record of this run could be written to it";
    return file + " is left as it was, from an earlier run: no record of this run could be written to it";
  }
  if (f.records == 0) return file + " is empty: no record was written to it before the failure";
  return file + " holds the " + (f.records == 1 ? std::string("1 record") : std::to_string(f.records) + " records") +
         " written before the failure";
}

// Puts a side file in place, with the ending signals held; false, with errno
// set, when that failed.
bool place_side_file(const side_file& f) {
  const detail::ending_signals_held held;
  return detail::put_in_place(f.place);
}

// Writes out, puts in place and closes a side file; "" when every record was
// written, and otherwise the message "cannot write <name> (unit N): <reason>".
std::string close_side_file(side_file& f, int unit) {
  const bool wrote = write_pending(f);
  errno = 0;
  const bool placed = discard_side_files || keeps_earlier_file(f) || place_side_file(f);
  const int place_error = errno;
  errno = 0;
  const bool closed = close(f.fd) == 0 || errno == EINTR;
  if (wrote && placed && closed) return {};
  const int e = !wrote ? f.error : !placed ? place_error : errno;
  return "cannot write " + side_file_text(f.name, unit) + (e != 0 ? std::string(": ") + std::strerror(e) : "");
}

// Flushes and closes standard output's stream; false when some of its records
// could not be written, reported unless reported already.
bool flush_stdout() {
  errno = 0;
  const bool flushed = detail::stdout_flush() && std::fflush(stdout) == 0;
  const int e = errno;
  if (flushed && std::ferror(stdout) == 0) return true;
  if (!stdout_failed) report("cannot write to standard output" + (e != 0 ? std::string(": ") + std::strerror(e) : ""));
  stdout_failed = true;
  return false;
}

// How a run ends, for close_all.
enum class ending { normal, stop, failure };

// Warns of a side file of an earlier run that a run left beside its results
// (or its failure) without writing to it.
void warn_of_earlier_side_files() {
  if (warnings_off) return;
  for (const auto& [unit, what, reached] : watched_side_files()) {
    if (!reached || written_units().count(unit) != 0) continue;
    const std::string name = side_file_name(unit);
    // Only a regular file is something an earlier run left (a FIFO, a device
    // holds nothing of it).
    struct stat st {};
    if (stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    report("warning: " + name + " is from an earlier run: this run wrote no " + what + " to it");
  }
}

// Flushes and closes every connected unit and, once a run has started,
// standard output. Returns false when some output could not be written; every
// such failure has been reported. After a failure, each side file put in place
// says how many records it holds.
bool close_all(ending how) {
  const detail::units_changing changing;
  bool ok = true;
  // Standard output first: a run whose last rows cannot be written fails, and
  // its side files then say what they hold, as after any other failure.
  if (started && how != ending::failure && !flush_stdout()) {
    ok = false;
    how = ending::failure;
  }
  // After any ending: a failure leaves the earlier file too, which could pass
  // for what the run wrote before it failed. (--strict's refusal, which keeps
  // the earlier files by design, says nothing more than its one line.)
  if (!discard_side_files) warn_of_earlier_side_files();
  auto& units = table();
  while (!units.empty()) {
    auto it = units.begin();
    const int unit = it->first;
    unit_entry entry = std::move(it->second);
    units.erase(it);
    forget_cached_unit();
    if (entry.input) {
      detail::disconnect(entry.in);
      continue;
    }
    const std::string failure = close_side_file(entry.out, unit);
    if (!failure.empty()) {
      if (!entry.out.reported) report(failure);
      ok = false;
    }
    if ((how == ending::failure || !failure.empty()) && !discard_side_files && entry.out.regular)
      report(records_left_text(entry.out, unit));
  }
  if (how == ending::failure)
    for (const std::string& left : closed_side_files_left()) report(left);
  closed_side_files_left().clear();
  if (!started) return ok;
  if (!flush_stdout()) ok = false;
  if (std::fclose(stdout) != 0 && !stdout_failed) {
    const int e = errno;
    report(std::string("cannot write to standard output: ") + std::strerror(e));
    ok = false;
  }
  return ok;
}

// Ends the run on a failed write to a side file. The file stays connected,
// marked as reported, so that the end of the run puts it in place with the
// whole records that reached it and says how many, without a second message.
[[noreturn]] void fail_side_file(int unit, side_file& f) {
  f.reported = true;
  fail_run("cannot write " + side_file_text(f.name, unit) + ": " + std::strerror(f.error));
}

// Connects a side file to `unit`: a new file that replaces the one of that
// name when it is closed (see replaced_file.h).
unit_entry& connect_side_file(int unit) {
  const std::string name = side_file_name(unit);
  // Tried: the file is no longer an earlier run's to warn of, whatever follows.
  written_units().insert(unit);
  detail::replaced_file place;
  const int fd = detail::open_replacement(name, place);
  if (fd < 0) {
    const int e = errno;
    if (e == ENXIO)
      fail_run("cannot write " + side_file_text(name, unit) + ": it is a FIFO that no process reads (" +
               std::strerror(e) + ")");
    fail_run("cannot create " + name + " for " + unit_text(unit) + ": " + std::strerror(e));
  }
  struct stat st {};
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const detail::units_changing changing;
  unit_entry& entry = table()[unit];
  entry.input = false;
  entry.out = side_file{};
  entry.out.fd = fd;
  entry.out.name = name;
  entry.out.place = std::move(place);
  entry.out.regular = regular;
  entry.out.stream = !regular && detail::stalls(fd);
  return entry;
}

// The last words of a run ended by a caught signal (in its handler): every
// side file gets the records written so far and is put in place, and standard
// output gets its waiting records.
void write_out_before_the_signal() {
  detail::erase_progress_line_for_signal();
  for (auto& [unit, entry] : table()) {
    if (entry.input) continue;
    write_pending(entry.out, entry.out.stream ? detail::now_ns() + 300'000'000 : -1);
    if (!discard_side_files && !keeps_earlier_file(entry.out)) detail::put_in_place(entry.out.place);
  }
  detail::stdout_last_words();
}

// Checks the unit and name of an input connection and leaves the unit free.
std::string input_name(int unit, std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  const std::string file(name);
  if (unit == stdout_unit) fail_run("cannot open " + escaped(file) + " on unit 6: unit 6 is standard output");
  if (unit < 0) fail_run("cannot open " + escaped(file) + " on " + unit_text(unit) + ": units are non-negative");
  if (file.empty()) fail_run("no file name given for " + unit_text(unit));
  if (table().count(unit) != 0) close_unit(unit);
  return file;
}

// The side file of the run that `same(side_file_name)` finds to be the file
// in question, or nullptr.
template <class Same>
const watched_side_file* side_file_that_is(Same same) {
  for (const watched_side_file& w : watched_side_files())
    if (same(side_file_name(w.unit))) return &w;
  return nullptr;
}

// "<shown> is fort.42, where marlith writes its noisy rows (unit 42): ...".
std::string same_file_text(const std::string& shown, const std::string& name, const watched_side_file& w) {
  const std::string side = side_file_name(w.unit);
  return (name == side ? side + " is" : shown + " is " + side + ",") + " where " + program() + " writes its " + w.what +
         " (" + unit_text(w.unit) + "): one file cannot be both; give it another name";
}

bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// An input that is a side file of the run (by device and inode, through
// any link or name) is refused before anything is written.
void refuse_side_file_as_input(int fd, bool owns, const std::string& name) {
  struct stat in {};
  if (watched_side_files().empty() || fstat(fd, &in) != 0) return;
  const watched_side_file* w = side_file_that_is([&](const std::string& side) {
    struct stat st {};
    return stat(side.c_str(), &st) == 0 && same_inode(st, in);
  });
  if (w == nullptr) return;
  if (owns) close(fd);
  fail_run(same_file_text(name == "standard input" ? name : escaped(name), name, *w));
}

void connect_input(int unit, int fd, bool owns, const std::string& name) {
  refuse_side_file_as_input(fd, owns, name);
  const detail::units_changing changing;
  unit_entry& entry = table()[unit];
  entry.input = true;
  entry.in = detail::input_stream{};
  detail::connect(entry.in, unit, fd, owns, name);
}

}  // namespace

void start_run(std::string_view program_name) {
  program() = std::string(program_name);
  started = true;
  // A closed descriptor 1 or 2 would be taken by the first file opened later,
  // and result rows or messages would land in it.
  if (fcntl(STDERR_FILENO, F_GETFD) == -1 && errno == EBADF) {
    // Messages then go nowhere, but later files stay off descriptor 2.
    const int fd = open("/dev/null", O_WRONLY);
    if (fd >= 0 && fd != STDERR_FILENO) {
      dup2(fd, STDERR_FILENO);
      close(fd);
    }
  }
  if (fcntl(STDOUT_FILENO, F_GETFD) == -1 && errno == EBADF) {
    stdout_failed = true;
    fail_run("standard output is closed");
  }
  // A file size limit (ulimit -f) makes a write fail with EFBIG, as a full
  // disk does, instead of killing the run in the middle of a record.
  signal(SIGXFSZ, SIG_IGN);
  // What the last words of a caught signal look at exists before a signal can
  // come: a first use in the handler would register its destructor there.
  table();
  detail::stdout_flush();
  detail::catch_ending_signals(write_out_before_the_signal);
  std::setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
}

std::string_view program_name() { return program(); }

void open_old(int unit, std::string_view name) {
  const std::string file = input_name(unit, name);
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    fail_run("cannot open " + escaped(file) + " for reading on " + unit_text(unit) + ": " + std::strerror(e));
  }
  connect_input(unit, fd, true, file);
}

void open_descriptor(int unit, int fd, std::string_view name) {
  const std::string shown = input_name(unit, name);
  if (fcntl(fd, F_GETFD) == -1) {
    const int e = errno;
    fail_run("cannot read " + escaped(shown) + " on " + unit_text(unit) + ": " + std::strerror(e));
  }
  connect_input(unit, fd, false, shown);
}

void open_input(int unit, std::string_view name) {
  if (name == "-") return open_descriptor(unit, STDIN_FILENO, "standard input");
  open_old(unit, name);
}

void rewind_unit(int unit) {
  if (unit != stdout_unit && table().count(unit) == 0) return;  // nothing connected: nothing to do
  detail::rewind(detail::input_unit(unit));
}

void close_unit(int unit) {
  if (unit == stdout_unit) {
    // Standard output stays connected; its records go out now.
    if (!detail::stdout_flush()) {
      const int e = errno;
      stdout_failed = true;
      fail_run(std::string("cannot write to standard output: ") + std::strerror(e));
    }
    return;
  }
  auto it = table().find(unit);
  if (it == table().end()) return;
  std::string failure;
  {
    const detail::units_changing changing;
    unit_entry& entry = it->second;
    if (entry.input) {
      detail::disconnect(entry.in);
    } else {
      failure = close_side_file(entry.out, unit);
      if (!failure.empty() && entry.out.regular) closed_side_files_left().push_back(records_left_text(entry.out, unit));
    }
    table().erase(it);
    forget_cached_unit();
  }
  if (!failure.empty()) fail_run(failure);
}

run_failure::run_failure(std::string message, int status, std::string program)
    : message_(std::move(message)), status_(status), line_(program.empty() ? message_ : program + ": " + message_) {}

void stop_run(std::string_view text) { throw run_stop(std::string(text)); }

void fail_run(std::string_view message, int status) { throw run_failure(std::string(message), status, program()); }

int finish_run(int status) { return close_all(ending::normal) ? status : 1; }

int finish_failed_run(const run_failure& failure) {
  std::string line = failure.line();
  line += '\n';
  detail::write_standard_error(line);
  try {
    close_all(ending::failure);
  } catch (const std::bad_alloc&) {
    // The units are closed as far as memory allowed; the failure stands.
  }
  return failure.status();
}

int finish_memory_failure(std::size_t bytes, std::string_view program_named) {
  const memory_words words = memory_words_of(bytes);
  report_of(program_named, std::string_view(words.text, words.size));
  try {
    close_all(ending::failure);
  } catch (const std::bad_alloc&) {
    // The units are closed as far as memory allowed; the message stands.
  }
  return 1;
}

int finish_stopped_run(const run_stop& stop) {
  std::string line = stop.what();
  line += '\n';
  detail::write_standard_error(line);
  return close_all(ending::stop) ? 0 : 1;
}

void warn(std::string_view text) {
  if (warnings_fail && !inputs_done) {
    discard_side_files = true;
    fail_run(std::string(text) + " (--strict: a warning about the input is a failure)");
  }
  if (!warnings_off) report("warning: " + std::string(text));
}

void silence_warnings(bool quiet) { warnings_off = quiet; }

void make_warnings_fail(bool on) { warnings_fail = on; }

void inputs_read() { inputs_done = true; }

void write_error_text(std::string_view text) { detail::write_standard_error(text); }

void watch_side_file(int unit, std::string_view what) {
  watched_side_files().push_back(watched_side_file{unit, std::string(what)});
}

void reach_side_file(int unit) {
  for (watched_side_file& w : watched_side_files())
    if (w.unit == unit) w.reached = true;
}

void refuse_side_file_as_output(const std::string& path, std::string_view what) {
  struct stat out {};
  const bool exists = stat(path.c_str(), &out) == 0;
  // A file not there yet is the side file when it would take its name in
  // the working directory.
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  struct stat here {
  }, there{};
  const bool same_dir = stat(".", &here) == 0 && stat(dir.c_str(), &there) == 0 && same_inode(here, there);
  const watched_side_file* w = side_file_that_is([&](const std::string& side) {
    struct stat st {};
    if (exists) return stat(side.c_str(), &st) == 0 && same_inode(st, out);
    return same_dir && base == side;
  });
  if (w != nullptr) fail_run(same_file_text(std::string(what) + " " + escaped(path), path, *w));
}

void reset_units() {
  const detail::units_changing changing;
  auto& units = table();
  for (auto& [unit, entry] : units) {
    if (entry.input) {
      detail::disconnect(entry.in);
    } else {
      close(entry.out.fd);
    }
  }
  units.clear();
  forget_cached_unit();
  stdout_failed = false;
  detail::stdout_forget();
  warnings_off = false;
  warnings_fail = false;
  inputs_done = false;
  discard_side_files = false;
  watched_side_files().clear();
  written_units().clear();
  closed_side_files_left().clear();
  started = false;
  std::clearerr(stdout);
  program().clear();
}

namespace detail {

input_stream& input_unit(int unit) {
  if (unit == cached_unit) return *cached_stream;
  auto it = table().find(unit);
  if (it == table().end() || !it->second.input) {
    if (unit == stdout_unit) fail_run("cannot read from unit 6: it is standard output");
    fail_run("cannot read from " + unit_text(unit) + ": no file is connected to it for reading");
  }
  cached_unit = unit;
  cached_stream = &it->second.in;
  return it->second.in;
}

void write_record(int unit, std::string& record) {
  record += '\n';
  if (unit == stdout_unit) {
    if (!detail::stdout_append(record)) {
      const int e = errno;
      stdout_failed = true;
      fail_run(std::string("cannot write to standard output: ") + std::strerror(e));
    }
    return;
  }
  if (unit < 0) fail_run("cannot write to " + unit_text(unit) + ": units are non-negative");
  auto it = table().find(unit);
  unit_entry& entry = it != table().end() ? it->second : connect_side_file(unit);
  if (entry.input)
    fail_run("cannot write to " + unit_text(unit) + ": it is connected to " + escaped(entry.in.name) + " for reading");
  side_file& f = entry.out;
  bool wrote = true;
  {
    // A failure is reported after this, when a caught signal may end the run.
    const units_changing changing;
    if (f.pending.size() + record.size() > side_buffer) {
      wrote = write_pending(f);
      if (wrote && record.size() > side_buffer) {
        f.pending.swap(record);  // a long record goes out alone
        f.pending_records = 1;
        wrote = write_pending(f);
        record.clear();
      }
    }
    if (wrote && !record.empty()) {
      f.pending += record;
      ++f.pending_records;
    }
  }
  if (!wrote) fail_side_file(unit, f);
}

}  // namespace detail

}  // namespace quorvel_suite::recordio
