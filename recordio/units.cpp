#include "recordio/units.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "recordio/unit_table.h"

namespace recordio {

namespace {

// A connected unit other than 6: an input file held in memory, or a side file
// opened at its first write.
struct unit_entry {
  bool input = false;
  detail::input_file in;
  std::FILE* out = nullptr;
  std::string out_name;
};

std::map<int, unit_entry>& table() {
  static std::map<int, unit_entry> units;
  return units;
}

std::string& program() {
  static std::string name;
  return name;
}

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

// Flushes and closes one stream; false when some of its records could not be
// written out, with the message "cannot write <what>: <reason>" unless the
// failure was reported already.
bool flush_and_close(std::FILE* f, const std::string& what, bool reported) {
  const bool had_error = std::ferror(f) != 0;
  errno = 0;
  const bool flushed = std::fflush(f) == 0;
  const int flush_errno = errno;
  const bool closed = std::fclose(f) == 0;
  const int close_errno = errno;
  if (flushed && closed && !had_error) return true;
  const int e = !flushed ? flush_errno : close_errno;
  if (!reported) report("cannot write " + what + (e != 0 ? std::string(": ") + std::strerror(e) : ""));
  return false;
}

std::string side_file_text(const std::string& name, int unit) { return name + " (" + unit_text(unit) + ")"; }

// Flushes and closes every connected unit and standard output. Returns false
// when some output could not be written; every such failure has been reported.
bool close_all() {
  bool ok = true;
  auto& units = table();
  while (!units.empty()) {
    auto it = units.begin();
    const int unit = it->first;
    unit_entry entry = std::move(it->second);
    units.erase(it);
    if (!entry.input && !flush_and_close(entry.out, side_file_text(entry.out_name, unit), false)) ok = false;
  }
  if (!flush_and_close(stdout, "to standard output", stdout_failed)) ok = false;
  return ok;
}

// Connects a side file to `unit`, created or emptied.
unit_entry& connect_side_file(int unit) {
  const std::string name = side_file_name(unit);
  std::FILE* f = std::fopen(name.c_str(), "w");
  if (f == nullptr) {
    const int e = errno;
    fail_run("cannot create " + name + " for " + unit_text(unit) + ": " + std::strerror(e));
  }
  std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
  unit_entry& entry = table()[unit];
  entry.input = false;
  entry.out = f;
  entry.out_name = name;
  return entry;
}

}  // namespace

void start_run(std::string_view program_name) {
  program() = std::string(program_name);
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

void open_old(int unit, std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  const std::string file(name);
  if (unit == stdout_unit) fail_run("cannot open " + file + " on unit 6: unit 6 is standard output");
  if (unit < 0) fail_run("cannot open " + file + " on " + unit_text(unit) + ": units are non-negative");
  if (file.empty()) fail_run("no file name given for " + unit_text(unit));
  if (table().count(unit) != 0) close_unit(unit);

  detail::input_file in;
  in.name = file;
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    fail_run("cannot open " + file + " for reading on " + unit_text(unit) + ": " + std::strerror(e));
  }
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) in.data.reserve(static_cast<std::size_t>(st.st_size));
  char chunk[1 << 16];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got > 0) {
      in.data.append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      const int e = errno;
      close(fd);
      fail_run("cannot read " + file + " on " + unit_text(unit) + ": " + std::strerror(e));
    }
  }
  close(fd);
  unit_entry& entry = table()[unit];
  entry.input = true;
  entry.in = std::move(in);
}

void rewind_unit(int unit) {
  if (unit != stdout_unit && table().count(unit) == 0) return;  // nothing connected: nothing to do
  detail::input_file& in = detail::input_unit(unit);
  in.pos = 0;
  in.record = 1;
  in.eof = false;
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
  if (!entry.input && !flush_and_close(entry.out, side_file_text(entry.out_name, unit), false)) {
    // Already reported; end the run as the failure it is.
    close_all();
    std::exit(1);
  }
}

void stop_run(std::string_view text) {
  std::string line = "STOP ";
  line += text;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::exit(close_all() ? 0 : 1);
}

void fail_run(std::string_view message) {
  report(message);
  close_all();
  std::exit(1);
}

void end_run() { std::exit(close_all() ? 0 : 1); }

namespace detail {

input_file& input_unit(int unit) {
  auto it = table().find(unit);
  if (it == table().end() || !it->second.input) {
    if (unit == stdout_unit) fail_run("cannot read from unit 6: it is standard output");
    fail_run("cannot read from " + unit_text(unit) + ": no file is connected to it for reading");
  }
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
  if (entry.input) fail_run("cannot write to " + unit_text(unit) + ": it is connected to " + entry.in.name + " for reading");
  if (std::fwrite(record.data(), 1, record.size(), entry.out) != record.size()) {
    const int e = errno;
    // The file is closed here, so that the end of the run reports it once.
    std::FILE* f = entry.out;
    const std::string name = entry.out_name;
    table().erase(unit);
    std::fclose(f);
    fail_run("cannot write " + side_file_text(name, unit) + ": " + std::strerror(e));
  }
}

}  // namespace detail

}  // namespace recordio
