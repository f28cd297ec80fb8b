// Calls of the record module in this process that may end the run: what ended
// it, caught as the exception it throws, with every unit disconnected after.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "recordio/units.h"

namespace recordio = quorvel_suite::recordio;

namespace probe {

struct run_ending {
  enum class kind { none, failure, stop };
  kind how = kind::none;
  std::string message;  // of the failure (without a program name), or the text of the stop
  int status = 0;       // of the failure
};

// Runs body() and returns how it ended; the units are reset afterwards
// (recordio::reset_units), so that the next case starts afresh.
inline run_ending ending_of(const std::function<void()>& body) {
  run_ending e;
  try {
    body();
  } catch (const recordio::run_failure& f) {
    e = {run_ending::kind::failure, f.message(), f.status()};
  } catch (const recordio::run_stop& s) {
    e = {run_ending::kind::stop, s.text(), 0};
  }
  recordio::reset_units();
  return e;
}

// The message of the failure that body() ends with, "" when it ends otherwise.
inline std::string failure_of(const std::function<void()>& body) {
  const run_ending e = ending_of(body);
  return e.how == run_ending::kind::failure && e.status == 1 ? e.message : "";
}

// The working directory is `dir` for the life of the object (files that a
// case opens by a relative name, as a run does); the earlier one comes back.
class in_directory {
 public:
  explicit in_directory(const std::filesystem::path& dir) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~in_directory() { std::filesystem::current_path(before_); }
  in_directory(const in_directory&) = delete;
  in_directory& operator=(const in_directory&) = delete;

 private:
  std::filesystem::path before_;
};

// The line a run would end with: "<program>: <message>" and a line feed.
inline std::string failure_line(const std::string& program, const std::string& message) {
  return message.empty() ? "" : program + ": " + message + "\n";
}

}  // namespace probe
