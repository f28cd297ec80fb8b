// The whole quorvel run on the example, as a user starts it, in each mode
// (default, --exact, --check, and the default under --quiet, which skips the
// self-check) at 1, 2, 4 and 8 threads: wall time per run, standard output
// and the report to /dev/null, in a scratch directory that is removed
// afterwards. Compare the modes at one thread count for their ratios. Then,
// on one thread, the cost of small accuracies: the three poles of
// --poles=3 at the smallest accuracy accepted, 2^-26, and the whole grid at
// 1e-7 and at 1.5e-8, to set against the default mode under --quiet.
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/scratch_runs.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A directory holding a copy of the example table, for the life of the program.
const fs::path& scratch_dir() {
  static const bench_runs::scratch_directory s("bench_quorvel_modes", {"test.dat"});
  return s.dir;
}

// Runs quorvel once with `args` and OMP_NUM_THREADS = threads in the scratch
// directory; false if it did not end with status 0.
bool run_once(std::vector<std::string> args, int threads) {
  std::vector<std::string> env_text = {"OMP_NUM_THREADS=" + std::to_string(threads)};
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string(*e).rfind("OMP_NUM_THREADS=", 0) != 0) env_text.emplace_back(*e);
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  args.insert(args.begin(), QUORVEL_PATH);
  const pid_t pid = bench_runs::start_quiet(args, scratch_dir().string(), env.data());
  if (pid < 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_quorvel(benchmark::State& state, const std::vector<std::string>& args) {
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!run_once(args, threads)) {
      state.SkipWithError("quorvel did not end with status 0");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

void thread_counts(benchmark::internal::Benchmark* b) {
  for (const int t : {1, 2, 4, 8, 15}) b->Arg(t);
  b->ArgName("threads")->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
}

void one_thread(benchmark::internal::Benchmark* b) {
  b->Arg(1)->ArgName("threads")->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
}

using args = std::vector<std::string>;
BENCHMARK_CAPTURE(BM_quorvel, default_mode, args{})->Apply(thread_counts);
BENCHMARK_CAPTURE(BM_quorvel, default_quiet, args{"--quiet"})->Apply(thread_counts);
BENCHMARK_CAPTURE(BM_quorvel, exact, args{"--exact"})->Apply(thread_counts);
BENCHMARK_CAPTURE(BM_quorvel, check, args{"--check"})->Apply(thread_counts);
BENCHMARK_CAPTURE(BM_quorvel, three_poles_at_2_to_minus_26,
                  args{"--quiet", "--poles=3", "--accuracy=1.4901161193847656e-08"})
    ->Apply(one_thread);
BENCHMARK_CAPTURE(BM_quorvel, accuracy_1e_7, args{"--quiet", "--accuracy=1e-7"})->Apply(one_thread);
BENCHMARK_CAPTURE(BM_quorvel, accuracy_1_5e_8, args{"--quiet", "--accuracy=1.5e-8"})->Apply(one_thread);

}  // namespace
