#include "recordio/units.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "recordio/escape.h"
#include "recordio/unit_table.h"

namespace recordio {

namespace {

// A side file, opened at its first write: whole records wait in `pending`
// until it is full, then go out in one write.
struct side_file {
  int fd = -1;
  std::string name;
  std::string pending;
  off_t written = 0;  // bytes of whole records in the file
  int error = 0;      // errno of a failed write, once it has happened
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

// Set by start_run: a run that never started (a command line refused before
// it) leaves standard output as it found it.
bool started = false;

// Set once a write to standard output has failed and been reported, so that
// the end of the run does not report it a second time.
bool stdout_failed = false;

// Large enough that a whole run of result rows goes out in a few writes.
char stdout_buffer[1 << 18];

std::string unit_text(int unit) { return "unit " + std::to_string(unit); }

// Writes "<program>: <text>" and a line feed to standard error in one piece.
void report(std::string_view text) {
  std::string line;
  if (!program().empty()) line = program() + ": ";
  line += text;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::string side_file_name(int unit) { return "fort." + std::to_string(unit); }

std::string side_file_text(const std::string& name, int unit) { return name + " (" + unit_text(unit) + ")"; }

// Writes the pending records of a side file in one write (more only if the
// system takes fewer bytes), with the signals that end a run held back, so
// that a run killed meanwhile leaves whole records. A failed write takes back
// the part of it that reached the file. False on failure, with f.error set.
bool write_pending(side_file& f) {
  if (f.error != 0) return false;
  if (f.pending.empty()) return true;
  sigset_t held, before;
  sigemptyset(&held);
  for (const int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) sigaddset(&held, s);
  pthread_sigmask(SIG_BLOCK, &held, &before);
  std::size_t done = 0;
  while (done < f.pending.size()) {
    const ssize_t put = write(f.fd, f.pending.data() + done, f.pending.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      f.error = put < 0 ? errno : ENOSPC;
      if (done > 0 && ftruncate(f.fd, f.written) != 0) {
        // The file then ends in a partial record; the failure is reported anyway.
      }
      break;
    }
    done += static_cast<std::size_t>(put);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (f.error != 0) return false;
  f.written += static_cast<off_t>(done);
  f.pending.clear();
  return true;
}

// Writes out and closes a side file; "" when every record was written, and
// otherwise the message "cannot write <name> (unit N): <reason>".
std::string close_side_file(side_file& f, int unit) {
  const bool wrote = write_pending(f);
  errno = 0;
  const bool closed = close(f.fd) == 0 || errno == EINTR;
  if (wrote && closed) return {};
  const int e = !wrote ? f.error : errno;
  return "cannot write " + side_file_text(f.name, unit) + (e != 0 ? std::string(": ") + std::strerror(e) : "");
}

// Flushes and closes standard output's stream; false when some of its records
// could not be written, reported unless reported already.
bool flush_stdout() {
  const bool had_error = std::ferror(stdout) != 0;
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int e = errno;
  if (flushed && !had_error) return true;
  if (!stdout_failed) report("cannot write to standard output" + (e != 0 ? std::string(": ") + std::strerror(e) : ""));
  stdout_failed = true;
  return false;
}

// Flushes and closes every connected unit and, once a run has started,
// standard output. Returns false
// when some output could not be written; every such failure has been reported.
bool close_all() {
  bool ok = true;
  auto& units = table();
  while (!units.empty()) {
    auto it = units.begin();
    const int unit = it->first;
    unit_entry entry = std::move(it->second);
    units.erase(it);
    forget_cached_unit();
    if (entry.input) {
      detail::disconnect(entry.in);
    } else if (const std::string failure = close_side_file(entry.out, unit); !failure.empty()) {
      report(failure);
      ok = false;
    }
  }
  if (!started) return ok;
  if (!flush_stdout()) ok = false;
  if (std::fclose(stdout) != 0 && !stdout_failed) {
    const int e = errno;
    report(std::string("cannot write to standard output: ") + std::strerror(e));
    ok = false;
  }
  return ok;
}

// Ends the run on a failed write to a side file. The file is closed and
// disconnected first, so that the end of the run does not report it again.
[[noreturn]] void fail_side_file(int unit, side_file& f) {
  const int e = f.error;
  const std::string name = f.name;
  close(f.fd);
  table().erase(unit);
  forget_cached_unit();
  fail_run("cannot write " + side_file_text(name, unit) + ": " + std::strerror(e));
}

// Connects a side file to `unit`, created or emptied.
unit_entry& connect_side_file(int unit) {
  const std::string name = side_file_name(unit);
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int e = errno;
    fail_run("cannot create " + name + " for " + unit_text(unit) + ": " + std::strerror(e));
  }
  unit_entry& entry = table()[unit];
  entry.input = false;
  entry.out = side_file{};
  entry.out.fd = fd;
  entry.out.name = name;
  return entry;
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

void connect_input(int unit, int fd, bool owns, const std::string& name) {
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
    if (std::fflush(stdout) != 0) {
      const int e = errno;
      stdout_failed = true;
      fail_run(std::string("cannot write to standard output: ") + std::strerror(e));
    }
    return;
  }
  auto it = table().find(unit);
  if (it == table().end()) return;
  unit_entry entry = std::move(it->second);
  table().erase(it);
  forget_cached_unit();
  if (entry.input) {
    detail::disconnect(entry.in);
  } else if (const std::string failure = close_side_file(entry.out, unit); !failure.empty()) {
    fail_run(failure);
  }
}

run_failure::run_failure(std::string message, int status, std::string program)
    : message_(std::move(message)), status_(status), line_(program.empty() ? message_ : program + ": " + message_) {}

void stop_run(std::string_view text) { throw run_stop(std::string(text)); }

void fail_run(std::string_view message, int status) { throw run_failure(std::string(message), status, program()); }

int finish_run(int status) { return close_all() ? status : 1; }

int finish_failed_run(const run_failure& failure) {
  std::string line = failure.line();
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  close_all();
  return failure.status();
}

int finish_stopped_run(const run_stop& stop) {
  std::string line = stop.what();
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return close_all() ? 0 : 1;
}

void warn(std::string_view text) {
  if (!warnings_off) report("warning: " + std::string(text));
}

void silence_warnings(bool quiet) { warnings_off = quiet; }

void write_error_text(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void reset_units() {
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
  warnings_off = false;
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
    if (std::fwrite(record.data(), 1, record.size(), stdout) != record.size()) {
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
  if (f.pending.size() + record.size() > side_buffer) {
    if (!write_pending(f)) fail_side_file(unit, f);
    if (record.size() > side_buffer) {
      f.pending.swap(record);  // a long record goes out alone
      if (!write_pending(f)) fail_side_file(unit, f);
      return;
    }
  }
  f.pending += record;
}

}  // namespace detail

}  // namespace recordio
