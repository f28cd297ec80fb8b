// What a run costs before and around its work, as a user starts it: whole
// runs on one thread that end early (--help, --version, a usage error, a failed
// run, which all end by an exception) or do little (one pole, one τ), the
// marlith example, and a statically linked "hello" as the floor of starting a
// process here. The time of a run is the processor time of the process (user
// and system, as the kernel accounts it when it is reaped), which a loaded
// machine moves less than the wall time (the counter wall_us, per run); output
// to /dev/null, in a scratch directory holding the example tables. With START_BENCH_OTHER=DIR (the programs
// directory of another build: DIR/quorvel/quorvel, ...), each case runs that
// build's program as well, under the name other/<case>.
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/scratch_runs.h"

extern char** environ;

namespace {

// The example tables and an empty one, for the life of the program.
const std::string& table_dir() {
  static const bench_runs::scratch_directory t("bench_start", {"test.dat", "test_skw.dat", "test_skw_av_bronze.dat"});
  static const std::string dir = [] {
    std::ofstream(t.dir / "empty.dat");
    return t.dir.string();
  }();
  return dir;
}

// The exit status of one run of `argv` in the table directory, -1 when it
// could not be started or did not end by itself; `cpu` is its processor time
// in seconds.
int status_of(std::vector<std::string> argv, double& cpu) {
  const pid_t pid = bench_runs::start_quiet(argv, table_dir(), environ);
  int status = 0;
  rusage use{};
  if (pid < 0 || wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status)) return -1;
  cpu = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
        1e-6 * static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec);
  return WEXITSTATUS(status);
}

struct start_case {
  const char* name;
  const char* program;  // quorvel, tolvane, marlith or hello
  std::vector<std::string> args;
  int status;  // the exit status the run ends with
};

const std::vector<start_case> cases = {
    {"hello_static", "hello", {}, 0},
    {"marlith_version", "marlith", {"--version"}, 0},
    {"quorvel_version", "quorvel", {"--version"}, 0},
    {"tolvane_help", "tolvane", {"--help"}, 0},
    {"quorvel_usage_error", "quorvel", {"--poles=x"}, 2},
    {"quorvel_empty_table", "quorvel", {"--quiet", "empty.dat"}, 1},
    {"quorvel_one_pole", "quorvel", {"--poles=1", "--quiet"}, 0},
    {"tolvane_one_tau", "tolvane", {"--tau-count=1"}, 0},
    {"marlith_example", "marlith", {}, 0},
};

std::string path_in(const std::string& programs_dir, const std::string& program) {
  if (program == "hello") return START_BASELINE_PATH;
  if (programs_dir.empty()) {
    if (program == "quorvel") return QUORVEL_PATH;
    return program == "tolvane" ? TOLVANE_PATH : MARLITH_PATH;
  }
  return programs_dir + "/" + program + "/" + program;
}

void BM_start(benchmark::State& state, const start_case& c, const std::string& programs_dir) {
  std::vector<std::string> argv = {path_in(programs_dir, c.program)};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  double wall = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    double cpu = 0.0;
    if (status_of(argv, cpu) != c.status) {
      state.SkipWithError("the run did not end with its usual status");
      break;
    }
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(cpu);
  }
  state.counters["wall_us"] = benchmark::Counter(wall * 1e6, benchmark::Counter::kAvgIterations);
}

const bool registered = [] {
  setenv("OMP_NUM_THREADS", "1", 1);
  const char* other = std::getenv("START_BENCH_OTHER");
  for (const start_case& c : cases) {
    benchmark::RegisterBenchmark(c.name, BM_start, c, std::string())
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(0.3);
    if (other != nullptr && std::string(c.program) != "hello")
      benchmark::RegisterBenchmark((std::string("other/") + c.name).c_str(), BM_start, c, std::string(other))
          ->UseManualTime()
          ->Unit(benchmark::kMicrosecond)
          ->MinTime(0.3);
  }
  return true;
}();

}  // namespace
