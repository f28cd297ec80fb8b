// Runs a built program once per thread count (OMP_NUM_THREADS 1, 2, 3 and 8)
// in the same directory, with the same arguments, and checks that every run
// gives the same bytes: exit status, standard output, standard error and the
// side file, if any.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e.h"
#include "support/runs.h"

namespace probe {

inline const char* const thread_counts[] = {"1", "2", "3", "8"};

struct program_run {
  e2e::run_result r;
  std::optional<std::string> side;  // the side file, when the run left one
};

// The run at one thread; `side_file` names the side file to compare ("" for
// none). A side file of an earlier run is put back before each run, so that
// every run starts from the same directory.
inline program_run run_on_every_thread_count(const std::string& program, const std::filesystem::path& dir,
                                             const std::string& side_file = "",
                                             const std::vector<std::string>& args = {}) {
  namespace fs = std::filesystem;
  const fs::path side = dir / side_file;
  std::optional<std::string> before;
  if (!side_file.empty() && fs::exists(side)) before = e2e::read_file(side);
  std::optional<program_run> first;
  for (const char* threads : thread_counts) {
    if (!side_file.empty()) {
      if (before)
        e2e::write_file(side, *before);
      else
        fs::remove(side);
    }
    program_run run;
    e2e::child_options options;
    options.env = {std::string("OMP_NUM_THREADS=") + threads};
    run.r = e2e::run_program_with(program, dir, args, options);
    if (!side_file.empty() && fs::exists(side)) run.side = e2e::read_file(side);
    if (!first) {
      first = run;
      continue;
    }
    SCOPED_TRACE(std::string("OMP_NUM_THREADS=") + threads);
    EXPECT_EQ(run.r.status, first->r.status);
    EXPECT_EQ(run.r.err, first->r.err);
    {
      SCOPED_TRACE("standard output against the run at one thread");
      expect_same_text(run.r.out, first->r.out);
    }
    EXPECT_EQ(run.side.has_value(), first->side.has_value()) << side_file << " left by one run only";
    if (run.side && first->side) {
      SCOPED_TRACE(side_file + " against the run at one thread");
      expect_same_text(*run.side, *first->side);
    }
  }
  return *first;
}

}  // namespace probe
