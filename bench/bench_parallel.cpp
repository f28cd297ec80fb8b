// The cost of the threads of a loop: ordered_for starting its own threads
// against one borrowing them from a crew started beforehand, on short loops
// (where the start matters) of small tasks; and a crew's whole life, from its
// start to its end, idle.
#include <cstdint>

#include <benchmark/benchmark.h>

#include <quorvel-suite/parallel/ordered_for.h>
#include <quorvel-suite/parallel/workers.h>

namespace parallel = quorvel_suite::parallel;

namespace {

// About 20 microseconds of arithmetic (a task of quorvel's pole loop takes 30), that the compiler cannot fold away.
std::int64_t small_task(std::int64_t i) {
  std::uint64_t x = static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15u + 1;
  for (int k = 0; k < 16000; ++k) x = x * 6364136223846793005u + 1442695040888963407u;
  return static_cast<std::int64_t>(x >> 1);
}

constexpr std::int64_t tasks = 300;

std::int64_t sum_of(std::int64_t& sum) { return sum; }

void BM_loop_starting_threads(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::int64_t sum = 0;
    parallel::ordered_for(tasks, threads, small_task, [&](std::int64_t, std::int64_t v) {
      sum += v;
      return true;
    });
    benchmark::DoNotOptimize(sum_of(sum));
  }
}

void BM_loop_on_a_crew(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  parallel::workers crew(threads - 1);
  for (auto _ : state) {
    std::int64_t sum = 0;
    parallel::ordered_for(tasks, crew, threads, small_task, [&](std::int64_t, std::int64_t v) {
      sum += v;
      return true;
    });
    benchmark::DoNotOptimize(sum_of(sum));
  }
}

// A crew started and ended without a loop: what a run pays for threads it
// does not use.
void BM_crew_start_and_end(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  for (auto _ : state) {
    parallel::workers crew(size);
    benchmark::DoNotOptimize(crew.size());
  }
}

void thread_counts(benchmark::internal::Benchmark* b) {
  for (const int t : {1, 2, 4, 8, 15}) b->Arg(t);
  b->UseRealTime();
}

BENCHMARK(BM_loop_starting_threads)->Apply(thread_counts);
BENCHMARK(BM_loop_on_a_crew)->Apply(thread_counts);
BENCHMARK(BM_crew_start_and_end)->Arg(1)->Arg(7)->Arg(14)->UseRealTime();

}  // namespace
