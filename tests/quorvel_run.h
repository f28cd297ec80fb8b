// Running the built quorvel with arguments in a scratch directory, at one
// thread count or at each of 1, 2, 3 and 8 with the same bytes expected.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e.h"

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

// The run at one thread; the runs at 2, 3 and 8 threads, each in a fresh copy
// of dir's files, must leave the same status, streams and fort.21.
inline result run_everywhere(const std::filesystem::path& dir, const std::vector<std::string>& args) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file()) files.push_back(entry.path());
  result first;
  for (const int threads : {1, 2, 3, 8}) {
    const fs::path d = dir / ("threads" + std::to_string(threads));
    fs::create_directories(d);
    for (const fs::path& f : files) fs::copy_file(f, d / f.filename(), fs::copy_options::overwrite_existing);
    const result r = run(d, args, threads);
    if (threads == 1) {
      first = r;
      continue;
    }
    SCOPED_TRACE(testing::Message() << threads << " threads");
    EXPECT_EQ(r.r.status, first.r.status);
    EXPECT_EQ(r.r.err, first.r.err);
    EXPECT_TRUE(r.r.out == first.r.out) << "standard output differs from the run at one thread";
    EXPECT_TRUE(r.fort21 == first.fort21) << "fort.21 differs from the run at one thread";
  }
  return first;
}

}  // namespace quorvel_run
