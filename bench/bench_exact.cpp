// The exact transform of quorvel on the example table: all 6000 poles (time
// per row per pole and in all), one pole, the preparation of the table, and the
// check report over 6000 poles.
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "dispersion/check.h"
#include "dispersion/exact.h"
#include "recordio/read_free.h"
#include "recordio/units.h"

namespace {

constexpr std::int32_t poles = 6000;
constexpr double step = (8.0 - (-8.0)) / poles;

double pole(std::int32_t i) { return static_cast<double>(i - 1) * step + (-8.0); }

struct example_table {
  std::vector<double> ws;
  std::vector<double> impir;
};

// Columns 2 and 5 of examples/test.dat after its 13 non-blank header records,
// through the record module as the driver reads them.
const example_table& example() {
  static const example_table table = [] {
    example_table t;
    constexpr int unit = 18;
    recordio::open_old(unit, EXAMPLES_DIR "/test.dat");
    std::string text;
    for (int i = 0; i < 13; ++i) recordio::read_free(unit, {recordio::text_item(text, 10)});
    double label = 0.0, ws = 0.0, spare = 0.0, impir = 0.0;
    for (int status = 0;;) {
      recordio::read_free(unit, {label, ws, spare, spare, impir}, status);
      if (status < 0) break;
      t.ws.push_back(ws);
      t.impir.push_back(impir);
    }
    recordio::close_unit(unit);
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
