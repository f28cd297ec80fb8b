// Where the reading of the temperature spends its time, on tolvane's example
// over -8 <= w <= 8: the minimum of F alone (bracket, convexity and Newton),
// the whole reading with the asymmetry's 1001 points on 1, 2, 4 and 8
// threads, and one realisation of marlith's ensemble (noisy copy and 1000
// rows of F and g F) on its kept rows.
#include <benchmark/benchmark.h>

#include <vector>

#include <quorvel-suite/exptransform/defaults.h>
#include <quorvel-suite/exptransform/ensemble.h>
#include <quorvel-suite/exptransform/exptrans.h>
#include <quorvel-suite/exptransform/temperature.h>

#include "bench/example_table.h"

namespace exptransform = quorvel_suite::exptransform;

namespace {

using bench_table::read_table;
using bench_table::rows;
using bench_table::see;
using bench_table::w;

const exptransform::transform_plan& example_plan() {
  static const exptransform::transform_plan plan = [] {
    read_table();
    return exptransform::plan_transform(w.data(), see.data(), rows, exptransform::plain_window_low,
                                        -exptransform::plain_window_low, exptransform::default_fwhm);
  }();
  return plan;
}

// The slope and curvature sums at one tau: one pass of three sums.
void BM_SlopesAtOneTau(benchmark::State& state) {
  const auto& plan = example_plan();
  for (auto _ : state) benchmark::DoNotOptimize(exptransform::trapezoid_slopes(plan, 1.0));
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_SlopesAtOneTau)->Unit(benchmark::kMicrosecond);

void BM_ReadTemperature(benchmark::State& state) {
  const auto& plan = example_plan();
  const int threads = static_cast<int>(state.range(0));
  exptransform::temperature_reading r;
  for (auto _ : state) {
    r = exptransform::read_temperature(plan, exptransform::minimised::transform, threads);
    benchmark::DoNotOptimize(r);
  }
  state.counters["slopes"] = r.iterations;
}
BENCHMARK(BM_ReadTemperature)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The kept rows of marlith's example before the noise: every tenth row of
// the bronze table.
const bench_table::kept_rows& bronze_rows() {
  static const bench_table::kept_rows k =
      bench_table::read_kept_rows(std::string(EXAMPLES_DIR) + "/test_skw_av_bronze.dat", 10);
  return k;
}

void BM_OneRealisation(benchmark::State& state) {
  const bench_table::kept_rows& k = bronze_rows();
  const exptransform::ensemble_problem p{
      k.w.data(),
      k.see.data(),
      static_cast<std::int64_t>(k.w.size()),
      {exptransform::noise_spread, exptransform::default_noise_threshold, exptransform::default_count_scale},
      exptransform::noisy_window_low,
      -exptransform::noisy_window_low,
      {},
      exptransform::default_fwhm,
      std::nullopt};
  std::int32_t seed = 1;
  for (auto _ : state) benchmark::DoNotOptimize(exptransform::realise(p, -(seed++)));
}
BENCHMARK(BM_OneRealisation)->Unit(benchmark::kMillisecond);

}  // namespace
