// quorvel's 6000 poles on one thread with the integrand two abscissae at a
// time (SSE2, width 2) and four at a time (AVX2, width 4, where the processor
// has it), on the example table (table 0) and on the two-peak table of
// bench/gen_two_peak.py (table 1, 4001 rows, made here with the same formula).
// The two widths give the same values bit for bit; this measures their time.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include <quorvel-suite/dispersion/principal.h>
#include <quorvel-suite/dispersion/quadrature_pole.h>

#include "bench/quorvel_example.h"
#include "programs/quorvel/useless.h"

namespace dispersion = quorvel_suite::dispersion;
namespace quorvel = quorvel_suite::quorvel;

namespace {

using bench_table::pole;
using bench_table::poles;

struct two_peak_table {
  std::vector<double> ws, impir;
  two_peak_table() {
    for (int i = 0; i <= 4000; ++i) {
      const double w = i / 400.0;
      double imag = 0.0;
      for (const double w0 : {2.0, 5.0}) {
        const double detuning = w0 * w0 - w * w;
        const double denominator = detuning * detuning + (0.5 * w) * (0.5 * w);
        imag += 2.25 * 0.5 * w / denominator;
      }
      ws.push_back(w);
      impir.push_back(imag);
    }
  }
};

void BM_poles_width(benchmark::State& state) {
  static const two_peak_table two_peaks;
  bench_table::load_example();
  const auto& u = quorvel::useless;
  const bool example = state.range(0) == 0;
  dispersion::spectrum t = example ? dispersion::spectrum(u.ws.data(), u.impir.data(), u.anz)
                                   : dispersion::spectrum(two_peaks.ws.data(), two_peaks.impir.data(), 4001);
  t.set_wide(state.range(1) == 4);
  if (state.range(1) == 4 && !t.wide()) {
    state.SkipWithError("this processor has no AVX2");
    return;
  }
  for (auto _ : state)
    for (std::int32_t i = 1; i <= poles; ++i)
      benchmark::DoNotOptimize(dispersion::quadrature_pole(t, pole(i), dispersion::default_accuracy).r);
}
BENCHMARK(BM_poles_width)->ArgNames({"table", "width"})->ArgsProduct({{0, 1}, {2, 4}})->Unit(benchmark::kMillisecond);

}  // namespace
