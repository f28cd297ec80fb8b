// The exact transform of quorvel on the example table: all 6000 poles pole by
// pole (time per row per pole and in all) and all at once, one pole, the
// preparation of the table, and the check report over 6000 poles; all at once
// on larger tables, with a pole at every row, to show the growth.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <quorvel-suite/dispersion/check.h>
#include <quorvel-suite/dispersion/exact.h>

#include "bench/quorvel_example.h"

namespace dispersion = quorvel_suite::dispersion;

namespace {

using bench_table::pole;
using bench_table::poles;
struct example_table {
  std::vector<double> ws;
  std::vector<double> impir;
};

// Columns 2 and 5 of examples/test.dat after its 13 non-blank header records,
// through the record module as the driver reads them.
const example_table& example() {
  static const example_table table = [] {
    example_table t;
    bench_table::read_example(t.ws, t.impir);
    return t;
  }();
  return table;
}

dispersion::exact_table prepared() {
  const example_table& t = example();
  return dispersion::prepare_exact(t.ws.data(), t.impir.data(), static_cast<std::int32_t>(t.ws.size()));
}

// Every pole of the run, one after the other on one thread.
void BM_exact_poles(benchmark::State& state) {
  const dispersion::exact_table table = prepared();
  for (auto _ : state)
    for (std::int32_t i = 1; i <= poles; ++i) benchmark::DoNotOptimize(dispersion::exact_pole(table, pole(i)));
  const double rows = static_cast<double>(example().ws.size());
  state.counters["rows"] = rows;
  state.counters["time_per_row_per_pole"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * poles * rows,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_exact_poles)->Unit(benchmark::kMillisecond);

std::vector<double> run_poles() {
  std::vector<double> w;
  for (std::int32_t i = 1; i <= poles; ++i) w.push_back(pole(i));
  return w;
}

// Every pole of the run at once, as --exact computes them: the automatic
// choice (the tree here), the tree alone and the direct sum alone.
void BM_exact_all_poles(benchmark::State& state) {
  const dispersion::exact_table table = prepared();
  const std::vector<double> w = run_poles();
  dispersion::exact_options options;
  options.method = static_cast<dispersion::exact_method>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(dispersion::exact_poles(table, w, options));
}
BENCHMARK(BM_exact_all_poles)
    ->ArgName("method")
    ->Arg(static_cast<int>(dispersion::exact_method::automatic))
    ->Arg(static_cast<int>(dispersion::exact_method::tree))
    ->Arg(static_cast<int>(dispersion::exact_method::direct))
    ->Unit(benchmark::kMillisecond);

// A few poles spread over the run's range: where the automatic choice turns
// from the direct sum to the tree.
void BM_exact_few_poles(benchmark::State& state) {
  const dispersion::exact_table table = prepared();
  const auto n = static_cast<std::int32_t>(state.range(1));
  std::vector<double> w;
  for (std::int32_t i = 1; i <= n; ++i) w.push_back(pole(1 + (i - 1) * (poles / n)));
  dispersion::exact_options options;
  options.method = static_cast<dispersion::exact_method>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(dispersion::exact_poles(table, w, options));
}
BENCHMARK(BM_exact_few_poles)
    ->ArgNames({"method", "poles"})
    ->ArgsProduct({{static_cast<int>(dispersion::exact_method::tree),
                    static_cast<int>(dispersion::exact_method::direct),
                    static_cast<int>(dispersion::exact_method::automatic)},
                   {1, 4, 16, 64, 256}})
    ->Unit(benchmark::kMicrosecond);

// A table of `rows` rows on a non-uniform grid (three oscillators, the
// spacing growing by a factor 10 over the range), with a pole at every row
// and at its mirror: the poles at the rows of a large table.
struct large_table {
  std::vector<double> ws, impir, w;
};
large_table large(std::int64_t rows) {
  large_table t;
  for (std::int64_t i = 0; i < rows; ++i) {
    const double u = static_cast<double>(i) / static_cast<double>(rows - 1);
    const double x = 10.0 * (u + 4.5 * u * u) / 5.5;
    double v = 0.0;
    for (const double w0 : {0.5, 2.0, 6.0}) {
      const double d = w0 * w0 - x * x;
      v = v + 0.05 * x / (d * d + (0.05 * x) * (0.05 * x));
    }
    t.ws.push_back(x);
    t.impir.push_back(v);
  }
  for (const double x : t.ws) t.w.push_back(x);
  return t;
}

void BM_exact_poles_at_rows(benchmark::State& state) {
  const large_table t = large(state.range(0));
  const dispersion::exact_table table =
      dispersion::prepare_exact(t.ws.data(), t.impir.data(), static_cast<std::int32_t>(t.ws.size()));
  for (auto _ : state) benchmark::DoNotOptimize(dispersion::exact_poles(table, t.w));
  const double n = 2.0 * static_cast<double>(state.range(0));
  state.counters["per_row_and_pole"] = benchmark::Counter(static_cast<double>(state.iterations()) * n,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_exact_poles_at_rows)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);

// The same on `threads` threads (the tree's parallel steps), at 1M and 4M rows.
void BM_exact_poles_at_rows_threads(benchmark::State& state) {
  const large_table t = large(state.range(0));
  const dispersion::exact_table table =
      dispersion::prepare_exact(t.ws.data(), t.impir.data(), static_cast<std::int32_t>(t.ws.size()));
  dispersion::exact_options options;
  options.threads = static_cast<int>(state.range(1));
  for (auto _ : state) benchmark::DoNotOptimize(dispersion::exact_poles(table, t.w, options));
  const double n = 2.0 * static_cast<double>(state.range(0));
  state.counters["per_row_and_pole"] = benchmark::Counter(static_cast<double>(state.iterations()) * n,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_exact_poles_at_rows_threads)
    ->ArgNames({"rows", "threads"})
    ->ArgsProduct({{1000000, 4000000}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One pole: below, at and above the peak, at 0, and on a node.
void BM_exact_one_pole(benchmark::State& state) {
  const dispersion::exact_table table = prepared();
  const double w = pole(static_cast<std::int32_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(dispersion::exact_pole(table, w));
}
BENCHMARK(BM_exact_one_pole)->Arg(1)->Arg(2251)->Arg(3001)->Arg(3751)->Arg(4501)->Unit(benchmark::kMicrosecond);

// The reduction of the table to its nodes, once per run.
void BM_prepare_exact(benchmark::State& state) {
  const example_table& t = example();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        dispersion::prepare_exact(t.ws.data(), t.impir.data(), static_cast<std::int32_t>(t.ws.size())));
}
BENCHMARK(BM_prepare_exact)->Unit(benchmark::kMicrosecond);

// The check report over all poles, with every 100th pole off by 1%.
void BM_check_poles(benchmark::State& state) {
  const dispersion::exact_table table = prepared();
  std::vector<double> w, q, x;
  for (std::int32_t i = 1; i <= poles; ++i) {
    w.push_back(pole(i));
    x.push_back(dispersion::exact_pole(table, w.back()).value);
    q.push_back(i % 100 == 0 ? x.back() * 1.01 + 0.01 : x.back());
  }
  for (auto _ : state) benchmark::DoNotOptimize(dispersion::check_poles(w, q, x));
}
BENCHMARK(BM_check_poles)->Unit(benchmark::kMicrosecond);

}  // namespace
