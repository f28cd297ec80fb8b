// Runs of a built program in a scratch directory with what they leave there:
// one run with its side file, the same run once per thread count
// (OMP_NUM_THREADS 1, 2, 3 and 8) with every run giving the same bytes (exit
// status, standard output, standard error and the side file), and the files
// of a directory, to show that a run touched none.
#pragma once

#include <filesystem>
#include <map>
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

// `program` in `dir` with `args` and `options`; `side_file` names the side
// file to read after the run ("" for none). A run with a time limit that
// reaches it fails the test.
inline program_run run_keeping(const std::string& program, const std::filesystem::path& dir,
                               const std::vector<std::string>& args, const std::string& side_file = "",
                               const e2e::child_options& options = {}) {
  program_run run;
  run.r = e2e::run_program_with(program, dir, args, options);
  EXPECT_FALSE(run.r.timed_out) << "no end within " << options.time_limit << " s";
  const std::filesystem::path side = dir / side_file;
  if (!side_file.empty() && std::filesystem::exists(side)) run.side = e2e::read_file(side);
  return run;
}

// The run at one thread, after the runs at every thread count, each as
// run_keeping makes it with OMP_NUM_THREADS added to the environment of
// `options`. A side file of an earlier run is put back before each run, so
// that every run starts from the same directory.
inline program_run run_on_every_thread_count(const std::string& program, const std::filesystem::path& dir,
                                             const std::string& side_file = "",
                                             const std::vector<std::string>& args = {},
                                             const e2e::child_options& options = {}) {
  namespace fs = std::filesystem;
  const fs::path side = dir / side_file;
  std::optional<std::string> before;
  if (!side_file.empty() && fs::exists(side)) before = e2e::read_file(side);
  std::optional<program_run> first;
  for (const char* threads : thread_counts) {
    SCOPED_TRACE(std::string("OMP_NUM_THREADS=") + threads);
    if (!side_file.empty()) {
      if (before)
        e2e::write_file(side, *before);
      else
        fs::remove(side);
    }
    e2e::child_options with_threads = options;
    with_threads.env.push_back(std::string("OMP_NUM_THREADS=") + threads);
    const program_run run = run_keeping(program, dir, args, side_file, with_threads);
    if (!first) {
      first = run;
      continue;
    }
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

// Every regular file under `dir`, by its path relative to it, with its
// bytes; every directory under it with the text "<directory>".
inline std::map<std::string, std::string> files_in(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string name = std::filesystem::relative(entry.path(), dir).string();
    if (entry.is_regular_file())
      files[name] = e2e::read_file(entry.path());
    else if (entry.is_directory())
      files[name] = "<directory>";
  }
  return files;
}

}  // namespace probe
