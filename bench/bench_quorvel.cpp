// The pole loop of quorvel on the example table: integrand calls per pole and
// the time per call, for the whole loop, a single principal value, and the
// integrand alone.
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <quorvel-suite/dispersion/exact.h>
#include <quorvel-suite/dispersion/principal.h>
#include <quorvel-suite/dispersion/rcauch.h>
#include <quorvel-suite/parallel/ordered_for.h>
#include <quorvel-suite/parallel/team.h>
#include <quorvel-suite/parallel/workers.h>

#include "bench/quorvel_example.h"
#include "programs/quorvel/useless.h"
#include "recordio/read_free.h"
#include "recordio/units.h"

namespace parallel = quorvel_suite::parallel;
namespace dispersion = quorvel_suite::dispersion;
namespace quorvel = quorvel_suite::quorvel;

namespace {

using quorvel::useless;

using bench_table::pole;
using bench_table::poles;

using bench_table::load_example;

const dispersion::spectrum& table() { return bench_table::example_spectrum(); }

// One principal value per pole, as the driver computes it, counting calls.
double transform(std::int32_t i, std::int64_t& calls) {
  const double w = pole(i);
  const double& top = useless.ws[useless.anz - 1];
  const double a = -top;
  dispersion::diagnostics d;
  const dispersion::pole_integrand f{table(), w, d};
  auto counted = [&calls, &f](double& x) {
    ++calls;
    return f(x);
  };
  return dispersion::rcauch(counted, a, top, w, dispersion::default_accuracy, d);
}

void report(benchmark::State& state, std::int64_t calls, std::int64_t poles_done) {
  state.counters["calls_per_pole"] = static_cast<double>(calls) / static_cast<double>(poles_done);
  state.counters["time_per_call"] =
      benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The whole pole loop of the program on one thread, without its output.
void BM_pole_loop(benchmark::State& state) {
  load_example();
  std::int64_t calls = 0;
  std::int64_t done = 0;
  for (auto _ : state) {
    for (std::int32_t i = 1; i <= poles; ++i) benchmark::DoNotOptimize(transform(i, calls));
    done += poles;
  }
  report(state, calls, done);
}
BENCHMARK(BM_pole_loop)->Unit(benchmark::kMillisecond);

// The pole loop on 1, 2, 4, 8 and 15 threads, blocks of 8 poles a task and
// the results taken in pole order (without the output): on threads started
// for each loop, and on a crew started once, as the program runs it.
template <class... Lender>
void pole_loop_on(benchmark::State& state, Lender&... crew) {
  load_example();
  const int threads = static_cast<int>(state.range(0));
  constexpr std::int32_t block = 8;
  for (auto _ : state) {
    parallel::ordered_for(
        std::int64_t{poles / block}, crew..., threads,
        [](std::int64_t task) {
          std::int64_t calls = 0;
          double sum = 0.0;
          for (std::int32_t i = 1; i <= block; ++i)
            sum += transform(static_cast<std::int32_t>(task * block) + i, calls);
          return sum;
        },
        [](std::int64_t, double sum) {
          benchmark::DoNotOptimize(sum);
          return true;
        });
  }
}

void BM_pole_loop_threads(benchmark::State& state) { pole_loop_on(state); }
BENCHMARK(BM_pole_loop_threads)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_pole_loop_crew(benchmark::State& state) {
  parallel::workers crew(static_cast<int>(state.range(0)) - 1);
  pole_loop_on(state, crew);
}
BENCHMARK(BM_pole_loop_crew)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();

// The pole loop on a crew with the exact values of every pole for the
// self-check of a default run (the tree): summed on one thread before the
// loop (beside 0), beside it on the first thread of the crew that begins
// (beside 1), or there with the next thread joining its parallel steps
// (beside 2), as the program does from 8 threads on. On 1 thread all are the
// same work in turn.
void BM_pole_loop_checked(benchmark::State& state) {
  load_example();
  const int threads = static_cast<int>(state.range(0));
  const int beside = static_cast<int>(state.range(1));
  parallel::workers crew(threads - 1);
  const dispersion::exact_table exact = dispersion::prepare_exact(useless.ws.data(), useless.impir.data(), useless.anz);
  std::vector<double> w;
  for (std::int32_t i = 1; i <= poles; ++i) w.push_back(pole(i));
  constexpr std::int32_t block = 8;
  for (auto _ : state) {
    std::vector<dispersion::exact_value> xs;
    parallel::team helpers;
    auto side = [&](int member) {
      if (member > 0) {
        helpers.join();
        return;
      }
      dispersion::exact_options options;
      if (beside == 2) options.team = &helpers;
      xs = dispersion::exact_poles(exact, w, options);
      helpers.close();
    };
    auto task = [](std::int64_t t) {
      std::int64_t calls = 0;
      double sum = 0.0;
      for (std::int32_t i = 1; i <= block; ++i) sum += transform(static_cast<std::int32_t>(t * block) + i, calls);
      return sum;
    };
    auto take = [](std::int64_t, double sum) {
      benchmark::DoNotOptimize(sum);
      return true;
    };
    if (beside > 0) {
      parallel::ordered_for_beside(std::int64_t{poles / block}, crew, threads, side, beside, task, take);
    } else {
      side(0);
      parallel::ordered_for(std::int64_t{poles / block}, crew, threads, task, take);
    }
    benchmark::DoNotOptimize(xs.data());
  }
}
BENCHMARK(BM_pole_loop_checked)
    ->ArgNames({"threads", "beside"})
    ->ArgsProduct({{1, 2, 4, 8, 15}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One principal value at a few typical poles: below, at and above the peak,
// at 0 and near the ends of the pole range.
void BM_one_pole(benchmark::State& state) {
  load_example();
  const std::int32_t i = static_cast<std::int32_t>(state.range(0));
  std::int64_t calls = 0;
  std::int64_t done = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(transform(i, calls));
    ++done;
  }
  report(state, calls, done);
}
BENCHMARK(BM_one_pole)->Arg(1)->Arg(2251)->Arg(3001)->Arg(3751)->Arg(4501)->Arg(6000)->Unit(benchmark::kMicrosecond);

// The integrand alone, over the abscissae of the pole at w = 2 in call order.
void BM_principal(benchmark::State& state) {
  load_example();
  const double w = 2.0;
  std::vector<double> abscissae;
  const double& top = useless.ws[useless.anz - 1];
  const double a = -top;
  dispersion::diagnostics d;
  const dispersion::pole_integrand f{table(), w, d};
  auto record = [&abscissae, &f](double& x) {
    abscissae.push_back(x);
    return f(x);
  };
  dispersion::rcauch(record, a, top, w, dispersion::default_accuracy, d);
  for (auto _ : state) {
    for (const double x : abscissae) {
      double scratch = x;
      benchmark::DoNotOptimize(f(scratch));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(abscissae.size()));
  state.counters["time_per_call"] =
      benchmark::Counter(static_cast<double>(state.iterations() * static_cast<std::int64_t>(abscissae.size())),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_principal);

}  // namespace
