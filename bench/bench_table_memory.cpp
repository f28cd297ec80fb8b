// The memory of whole runs on a large table, as a user starts them: the peak
// resident size of quorvel (which keeps every row; also with --quiet, which
// skips the self-check, and on a table of two columns), marlith (which keeps the
// last row of each group of ten) and tolvane --all-rows (every row), on tables
// of 1, 4 and 16 million rows written once to a scratch directory. Counters:
// peak_MiB, and bytes_per_row = peak / rows (the rows kept plus the fixed
// part of a process); the time per run is what Google Benchmark reports.
#include <sys/resource.h>
#include <sys/wait.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/scratch_runs.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path& scratch_dir() {
  static const bench_runs::scratch_directory s("bench_table_memory");
  return s.dir;
}

// A table of `rows` ascending rows with `values` numbers each (quorvel's five
// columns: ω in column 2), written once per size and layout.
const fs::path& table(std::int64_t rows, int values) {
  static std::map<std::pair<std::int64_t, int>, fs::path> made;
  auto& path = made[{rows, values}];
  if (!path.empty()) return path;
  path = scratch_dir() / ("table_" + std::to_string(values) + "_" + std::to_string(rows) + ".dat");
  std::FILE* f = std::fopen(path.c_str(), "w");
  std::string line;
  char number[32];
  for (std::int64_t i = 0; i < rows; ++i) {
    line.clear();
    const double w = static_cast<double>(i) * 1e-3;
    const double v = 1.0 / (1.0 + w * w);
    if (values == 5) line += "1 ";
    line.append(number, std::to_chars(number, number + sizeof number, w).ptr);
    if (values == 5) line += " 0 0";
    line += ' ';
    line.append(number, std::to_chars(number, number + sizeof number, v).ptr);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), f);
  }
  std::fclose(f);
  return path;
}

// Runs `program` with `args` in the scratch directory, standard output to
// /dev/null; its peak resident size in bytes, or -1 if it did not end with 0.
long long peak_of_run(const std::string& program, std::vector<std::string> args) {
  args.insert(args.begin(), program);
  const pid_t pid = bench_runs::start_quiet(args, scratch_dir().string(), environ);
  if (pid < 0) return -1;
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return static_cast<long long>(usage.ru_maxrss) * 1024;  // ru_maxrss is in KiB
}

void BM_table_memory(benchmark::State& state, const std::string& program, int values,
                     const std::vector<std::string>& options) {
  const std::int64_t rows = state.range(0);
  std::vector<std::string> args = options;
  args.push_back(table(rows, values).string());
  long long peak = 0;
  for (auto _ : state) {
    peak = peak_of_run(program, args);
    if (peak < 0) {
      state.SkipWithError((program + " did not end with status 0").c_str());
      break;
    }
  }
  state.counters["peak_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
  state.counters["bytes_per_row"] = static_cast<double>(peak) / static_cast<double>(rows);
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1 << 20)->Arg(1 << 22)->Arg(1 << 24)->Unit(benchmark::kMillisecond)->Iterations(1);
}

BENCHMARK_CAPTURE(BM_table_memory, quorvel, QUORVEL_PATH, 5, {"--header-records=0", "--poles=3"})->Apply(sizes);
// Without the default run's self-check (whose exact values need a tree over
// the table), and a table of two columns read through --columns.
BENCHMARK_CAPTURE(BM_table_memory, quorvel_quiet, QUORVEL_PATH, 5, {"--header-records=0", "--poles=3", "--quiet"})
    ->Apply(sizes);
BENCHMARK_CAPTURE(BM_table_memory, quorvel_columns, QUORVEL_PATH, 2,
                  {"--header-records=0", "--columns=1,2", "--poles=3"})
    ->Apply(sizes);
BENCHMARK_CAPTURE(BM_table_memory, marlith, MARLITH_PATH, 2, {"--tau-count=3"})->Apply(sizes);
BENCHMARK_CAPTURE(BM_table_memory, tolvane_all_rows, TOLVANE_PATH, 2, {"--all-rows", "--tau-count=3"})->Apply(sizes);

}  // namespace
