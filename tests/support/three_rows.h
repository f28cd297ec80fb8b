// Whole runs of the record module in a child process (through run_program, as a
// program's main has them), some of which first write three known rows to
// standard output, for tests of what a later call does to a run.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include <unistd.h>

#include "cli/run_program.h"
#include "e2e.h"
#include "recordio/units.h"
#include "recordio/write_formatted.h"

namespace recordio = quorvel_suite::recordio;
namespace cli = quorvel_suite::cli;

namespace probe {

// The three rows under "(3Es15.7)", and their text.
inline void three_rows() {
  for (int i = 1; i <= 3; ++i) recordio::write_formatted(6, "(3Es15.7)", {1.0 * i, -0.5 * i, 0.0});
}

inline const std::string three_rows_text =
    "  1.0000000E+00 -5.0000000E-01  0.0000000E+00\n"
    "  2.0000000E+00 -1.0000000E+00  0.0000000E+00\n"
    "  3.0000000E+00 -1.5000000E+00  0.0000000E+00\n";

// Runs body() in a child in `dir` under run_program("units", ...), which ends
// the child's run (the child exits with its status).
inline e2e::run_result run_units(const std::function<void()>& body, const std::filesystem::path& dir) {
  return e2e::run_function([&] { _exit(cli::run_program("units", body)); }, dir);
}

// Runs a child in `dir` that starts a run, writes the three rows to unit 6,
// then runs `body`, and ends the run normally if `body` returns.
inline e2e::run_result run_after_three_rows(const std::filesystem::path& dir, const std::function<void()>& body) {
  return run_units(
      [&] {
        recordio::start_run("units");
        three_rows();
        body();
      },
      dir);
}

}  // namespace probe
