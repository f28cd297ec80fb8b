// quorvel's poles as the program computes them: quadrature_pole with the
// table's integrand, which the quadratures give every abscissa of a try at
// once, on the example table; the whole grid of 6000 poles on one thread and
// single poles below, at and above the peak and near the ends.
#include <cstdint>

#include <benchmark/benchmark.h>

#include <quorvel-suite/dispersion/principal.h>
#include <quorvel-suite/dispersion/quadrature_pole.h>

#include "bench/quorvel_example.h"

namespace dispersion = quorvel_suite::dispersion;
namespace quorvel = quorvel_suite::quorvel;

namespace {

using bench_table::pole;
using bench_table::poles;

const dispersion::spectrum& table() { return bench_table::example_spectrum(); }

void BM_program_poles(benchmark::State& state) {
  bench_table::load_example();
  for (auto _ : state)
    for (std::int32_t i = 1; i <= poles; ++i)
      benchmark::DoNotOptimize(dispersion::quadrature_pole(table(), pole(i), dispersion::default_accuracy).r);
}
BENCHMARK(BM_program_poles)->Unit(benchmark::kMillisecond);

void BM_program_one_pole(benchmark::State& state) {
  bench_table::load_example();
  const double w = pole(static_cast<std::int32_t>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(dispersion::quadrature_pole(table(), w, dispersion::default_accuracy).r);
}
BENCHMARK(BM_program_one_pole)
    ->Arg(1)
    ->Arg(2251)
    ->Arg(3001)
    ->Arg(3751)
    ->Arg(4501)
    ->Arg(6000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
