// Running the built quorvel in a scratch directory, at one thread count or at
// each of 1, 2, 3 and 8 with the same bytes expected, and the 15-column field
// of its result rows.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <quorvel-suite/core/es_field.h>

#include "e2e.h"
#include "support/program_runs.h"

namespace core = quorvel_suite::core;

namespace quorvel_run {

// A run with its fort.21, when it left one.
using result = probe::program_run;

// Killed after `time_limit` seconds: a run that would never end fails its
// test instead of hanging the suite.
inline e2e::child_options within(double time_limit, const e2e::child_options& extra = {}) {
  e2e::child_options options = extra;
  options.time_limit = time_limit;
  return options;
}

// quorvel in dir with `args`, OMP_NUM_THREADS = threads, killed after a minute.
inline result run(const std::filesystem::path& dir, const std::vector<std::string>& args, int threads = 1,
                  const e2e::child_options& extra = {}) {
  e2e::child_options options = within(60.0, extra);
  options.env.push_back("OMP_NUM_THREADS=" + std::to_string(threads));
  return probe::run_keeping(QUORVEL_PATH, dir, args, "fort.21", options);
}

// The run at one thread, after runs at 1, 2, 3 and 8 threads in dir, each
// killed after `time_limit` seconds, that must leave the same status, streams
// and fort.21.
inline result run_everywhere(const std::filesystem::path& dir, const std::vector<std::string>& args = {},
                             double time_limit = 60.0) {
  return probe::run_on_every_thread_count(QUORVEL_PATH, dir, "fort.21", args, within(time_limit));
}

// x as a field of the result rows: "(Es15.7)".
inline std::string es15(double x) {
  std::string s;
  core::append_es(s, x, 15, 7, 0);
  return s;
}

}  // namespace quorvel_run
