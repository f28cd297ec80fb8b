// Running the built quorvel with arguments in a scratch directory, at one
// thread count or at each of 1, 2, 3 and 8 with the same bytes expected.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e.h"
#include "support/every_thread_count.h"

namespace quorvel_run {

struct result {
  e2e::run_result r;
  std::string fort21;  // its text, or "<none>" when the run did not create it
};

// quorvel in dir with `args`, OMP_NUM_THREADS = threads, killed after a minute.
inline result run(const std::filesystem::path& dir, const std::vector<std::string>& args, int threads = 1,
                  const e2e::child_options& extra = {}) {
  e2e::child_options options = extra;
  options.env.push_back("OMP_NUM_THREADS=" + std::to_string(threads));
  options.time_limit = 60.0;
  result out;
  out.r = e2e::run_program_with(QUORVEL_PATH, dir, args, options);
  EXPECT_FALSE(out.r.timed_out) << "no end within a minute";
  const std::filesystem::path side = dir / "fort.21";
  out.fort21 = std::filesystem::exists(side) ? e2e::read_file(side) : "<none>";
  return out;
}

// The run at one thread, after runs at 1, 2, 3 and 8 threads in dir that
// must leave the same status, streams and fort.21.
inline result run_everywhere(const std::filesystem::path& dir, const std::vector<std::string>& args) {
  const probe::program_run p = probe::run_on_every_thread_count(QUORVEL_PATH, dir, "fort.21", args);
  return {p.r, p.side ? *p.side : "<none>"};
}

}  // namespace quorvel_run
