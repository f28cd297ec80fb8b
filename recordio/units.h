// The unit table: small integers naming the connections of a run, and the
// ways a run ends. A failure or a stop is thrown (run_failure, run_stop) and
// travels up to the program's run_program, which flushes and closes every
// unit; nothing here ends the process.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace quorvel_suite::recordio {

// Standard output, connected for the whole run.
inline constexpr int stdout_unit = 6;

// Names the program in the messages that end a run ("<program>: <text>"), and
// makes sure the standard streams are usable before anything else is opened (a
// run whose standard output is closed ends at once with a failure; a closed
// standard error is replaced by /dev/null). Call it first, before any output.
void start_run(std::string_view program);

// The program named by start_run ("" before it).
std::string_view program_name();

// Connects `unit` to the existing file `name` (trailing blanks are not part of
// the name) in the working directory, positioned before its first record.
// A missing or unreadable file ends the run through fail_run, naming the file.
// The file is read as a stream through a bounded buffer; a record longer than
// 1 GiB ends the run through fail_run, naming the file and the record.
void open_old(int unit, std::string_view name);

// Connects `unit` to the open descriptor fd (0 for standard input), read as
// open_old reads a file and named `name` in messages. The descriptor stays
// open after close_unit. An input that cannot seek (pipe, FIFO, terminal) is
// read once, keeping nothing beyond the buffer: rewind_unit refuses it.
void open_descriptor(int unit, int fd, std::string_view name);

// open_old, except that the name "-" connects standard input (named
// "standard input" in messages).
void open_input(int unit, std::string_view name);

// Positions an input unit before its first record again and forgets a met end
// of file. An input that cannot seek ends the run through fail_run.
void rewind_unit(int unit);

// Closes the unit's file (input or side file) and leaves the unit unconnected.
// A side file whose records cannot be written out ends the run through fail_run.
// A later write to the unit connects it afresh, emptying its side file; an
// unconnected unit is left as it is; unit 6 is flushed and stays connected.
void close_unit(int unit);

// A failure that ends the run: its message (without the program name), the
// program named in the message ("" for none) and the exit status of the run.
class run_failure : public std::exception {
 public:
  run_failure(std::string message, int status, std::string program);
  const std::string& message() const noexcept { return message_; }
  int status() const noexcept { return status_; }
  // "<program>: <message>", or the message alone when no program is named.
  const std::string& line() const noexcept { return line_; }
  const char* what() const noexcept override { return line_.c_str(); }

 private:
  std::string message_;
  int status_;
  std::string line_;
};

// A stop ("STOP <text>"): the run ends there, with status 0.
class run_stop : public std::exception {
 public:
  explicit run_stop(std::string text) : text_(std::move(text)), line_("STOP " + text_) {}
  const std::string& text() const noexcept { return text_; }
  const char* what() const noexcept override { return line_.c_str(); }

 private:
  std::string text_;
  std::string line_;
};

// A run that has said all it had to say before its end (a --help answer):
// every unit is flushed and closed, and it ends with `status`.
struct run_ended {
  int status;
};

// Ends the run as a stop: throws run_stop(text). run_program then writes "STOP "
// + text on standard error, flushes and closes every unit, and ends the run
// with status 0 (1, with a message, if output could not be written).
[[noreturn]] void stop_run(std::string_view text);

// Ends the run as a failure: throws run_failure(message, status) naming the
// program of start_run. run_program then writes the message (prefixed with the
// program name) on standard error, flushes and closes every unit and ends the
// run with status `status` (1; 2 for input that the settings of the run refuse
// before writing anything).
[[noreturn]] void fail_run(std::string_view message, int status = 1);

// A warning about input that is almost surely a mistake: "<program>: warning:
// <text>" on standard error in one piece, unless warnings are off. The run
// goes on; nothing else changes.
void warn(std::string_view text);

// Turns warnings off (--quiet) or on again; they are on at the start.
void silence_warnings(bool quiet);

// With `on` (--strict), a warning about the input ends the run instead, as a
// failure with exit status 1: its text, and that --strict refused the input;
// off at the start. Set once, as the run starts.
void make_warnings_fail(bool on);

// Says that the run's inputs have been read and looked at: a warning after
// this is about the run, not the input, and --strict refuses none.
void inputs_read();

// Writes `text` as it stands on standard error, in one piece: a report the
// user asked for, which --quiet does not silence.
void write_error_text(std::string_view text);

// Names a side file that the run may write (unit, and what it holds, as in
// "accuracy records"), before its inputs are opened: an input that is that
// file (the same device and inode, through any link or name) ends the run
// through fail_run, naming both, before anything is written.
void watch_side_file(int unit, std::string_view what);

// Says that the run has reached the point where it writes the side file of
// `unit` (a watched one): a run that ends after this without writing to it,
// while a file of that name lies in the working directory, says so in a
// warning, since that file is from an earlier run. A run that ends before
// (a refused table, a mode that writes no such file) says nothing of it.
void reach_side_file(int unit);

// Ends the run through fail_run, naming both, when the output file `path`
// (`what` names it in the message, as in "the check report") is a watched
// side file, or would take its name; to be called before it is opened.
void refuse_side_file_as_output(const std::string& path, std::string_view what);

// The ends of a run, for run_program (run_program.h): each flushes and closes
// every unit and returns the exit status of the run.
// A body that returned `status` (0; 1 for a run whose report found something,
// when asked to say so); a write that failed on the way (a full disk, a closed
// stream) makes it 1, with its message.
int finish_run(int status);
// A failure: its line on standard error first; its status (a write that
// failed on the way adds its message; the status stays).
int finish_failed_run(const run_failure& failure);
// A failed allocation of `bytes` bytes (0: not known) that nothing caught:
// "<program>: cannot obtain N bytes of memory" from storage of its own, then
// every unit closed as far as memory allows; 1.
int finish_memory_failure(std::size_t bytes, std::string_view program);
// A stop: "STOP <text>" on standard error first; 0, or 1 if output could not
// be written.
int finish_stopped_run(const run_stop& stop);

// Side files (units other than 6) and standard output are written in whole
// records: a record is never split between two writes, and the signals that
// end a run from outside (SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE) are held
// back during each write to a file. A pipe, a FIFO or a terminal takes whole
// pieces once its reader has room, and the signals end the run while it
// waits for that room (stream_write.h). (Threads other than the writing one should block
// those signals, so that the process receives them in the writing thread.) A
// write that fails part way is taken back to the last whole record (see
// stdout_records.h), and a file size limit (SIGXFSZ, ignored from start_run on)
// fails a write as a full disk does.
//
// A side file replaces the file of its name whole when the run ends, in every
// way that the run controls (see replaced_file.h): a normal end, a stop, a
// failure (with the records written before it, which a line after the message
// counts), and SIGTERM, SIGINT, SIGHUP and SIGPIPE, which start_run catches
// (unless they are ignored) to put the side files in place and write out the
// waiting records of standard output before the run ends by the signal. A run
// that --strict refuses drops its side files. A run killed otherwise (SIGKILL,
// SIGQUIT) leaves the files of an earlier run as they were.
//
// A broken pipe on standard output ends the run by SIGPIPE as above, or, when
// SIGPIPE is ignored, is a write failure ("cannot write to standard output:
// Broken pipe", status 1).

// For a harness that runs many inputs in one process (a fuzz target, a test):
// Disconnects every unit without writing out anything still buffered for a
// side file, forgets failed writes to standard output, turns warnings on, and
// forgets the program name: the state of a process that has not started a run.
void reset_units();

}  // namespace quorvel_suite::recordio
