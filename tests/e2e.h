// Helpers for end-to-end tests: fresh scratch directories, whole-file reads and
// writes, and running a built program there with its streams captured.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct run_result {
  int status = -1;         // exit status, or 128 + signal number
  std::string out;         // everything written to standard output
  std::string err;         // everything written to standard error
  bool timed_out = false;  // killed at the time limit of its options
};

// How a child runs: settings added to its environment ("NAME=value"), a
// time limit in seconds after which it is killed (0: none), so that a run
// that would never end fails its test instead of hanging it, and text for its
// standard input, given through a pipe (an input that cannot seek); without
// it standard input is /dev/null.
struct child_options {
  std::vector<std::string> env;
  double time_limit = 0.0;
  std::optional<std::string> input;
};

// A new, empty directory for the running test (named after it), under the
// build tree.
std::filesystem::path scratch_dir();

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& content);

// Copies a committed example input into `dir`.
void copy_example(const std::string& name, const std::filesystem::path& dir);
std::string example_text(const std::string& name);

// Runs `program` in `dir` with no arguments, standard input from /dev/null.
// When `stdout_path` is given, standard output goes to that file instead of
// being captured (for /dev/full and similar); closed_stdout runs it with
// descriptor 1 closed.
inline const std::string closed_stdout = "<closed>";
run_result run_program(const std::string& program, const std::filesystem::path& dir,
                       const std::string& stdout_path = "", const child_options& options = {});

// Runs `program` in `dir` as run_program does, with `args` after the program
// name, standard output captured.
run_result run_program_with(const std::string& program, const std::filesystem::path& dir,
                            const std::vector<std::string>& args, const child_options& options = {});

// Runs `body` in a child process in `dir`, streams captured as for a program.
// The body should end the child itself (for a whole run of the record module,
// probe::run_units ends it as a program's main does); if it returns, the child
// exits with status 0 without flushing anything.
run_result run_function(const std::function<void()>& body, const std::filesystem::path& dir);

// Splits a text into its records (lines without the line feed); a missing
// final line feed is reported by `complete` = false.
std::vector<std::string> records(const std::string& text, bool* complete = nullptr);

}  // namespace e2e
