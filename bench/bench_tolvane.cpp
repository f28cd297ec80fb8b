// Where a tolvane run spends its time: reading the 12090-row table, the
// exponentials of the 1000 trapezoid sums (the window tested for every panel,
// and the runs of panels found once), the whole tau loop on 1, 2, 4 and 8
// threads (threads started and ended in every iteration, as in a run), the
// same loop on marlith's kept rows, and formatting and writing the rows.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <quorvel-suite/core/es_field.h>
#include <quorvel-suite/exptransform/defaults.h>
#include <quorvel-suite/exptransform/exptrans.h>
#include <quorvel-suite/parallel/workers.h>

#include "bench/example_table.h"
#include "recordio/read_free.h"
#include "recordio/units.h"
#include "recordio/write_formatted.h"

namespace core = quorvel_suite::core;
namespace parallel = quorvel_suite::parallel;
namespace exptransform = quorvel_suite::exptransform;
namespace recordio = quorvel_suite::recordio;

namespace {

using bench_table::read_table;
using bench_table::rows;
using bench_table::see;
using bench_table::table;
using bench_table::w;

// The kept noisy rows of marlith's example, as its side file holds them.
const bench_table::kept_rows& marlith_rows() {
  static const bench_table::kept_rows k =
      bench_table::read_kept_rows(std::string(EXAMPLES_DIR) + "/expected/fort.42", 1);
  return k;
}

// Side files of the write benchmark go to a scratch directory, removed at exit
// (the path is never destroyed, so that the exit handler can still use it).
void enter_scratch() {
  static const std::filesystem::path* const dir = [] {
    auto* d = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                        ("bench_tolvane." + std::to_string(getpid())));
    std::filesystem::create_directories(*d);
    std::filesystem::current_path(*d);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
      std::filesystem::remove_all(*dir, ignored);
    });
    return d;
  }();
}

void BM_ReadTable(benchmark::State& state) {
  for (auto _ : state) read_table();
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_ReadTable)->Unit(benchmark::kMillisecond);

// The loop as it was: the window tested for every panel and every tau.
void BM_TrapezoidSumsWindowTested(benchmark::State& state) {
  read_table();
  for (auto _ : state) {
    double acc = 0.0;
    for (int j = 1; j <= 1000; ++j)
      acc += exptransform::trapezoid_sum(w.data(), see.data(), rows, exptransform::plain_window_low,
                                         -exptransform::plain_window_low, exptransform::tau_at(j));
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  state.SetLabel("items = tau points");
}
BENCHMARK(BM_TrapezoidSumsWindowTested)->Unit(benchmark::kMillisecond);

void BM_TrapezoidSumsOverRuns(benchmark::State& state) {
  read_table();
  const auto plan = exptransform::plan_transform(w.data(), see.data(), rows, exptransform::plain_window_low,
                                                 -exptransform::plain_window_low, exptransform::default_fwhm);
  for (auto _ : state) {
    double acc = 0.0;
    for (int j = 1; j <= 1000; ++j) acc += exptransform::trapezoid_sum(plan, exptransform::tau_at(j));
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  state.SetLabel("items = tau points");
}
BENCHMARK(BM_TrapezoidSumsOverRuns)->Unit(benchmark::kMillisecond);

// exptrans on state.range(0) threads, started for each loop or (crew...)
// borrowed from a crew started once, as the drivers do; the rows are only
// summed.
template <class... Lender>
void tau_loop(benchmark::State& state, const double* w_, const double* see_, int m, double wlo, Lender&... crew) {
  const int threads = static_cast<int>(state.range(0));
  const double whi = -wlo;
  for (auto _ : state) {
    double acc = 0.0;
    exptransform::exptrans(
        w_, see_, m, wlo, whi, exptransform::tau_grid{.count = 1000}, exptransform::default_fwhm,
        [&](const exptransform::transform_row& r) { acc += r.gft; }, crew..., threads);
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  state.SetLabel("items = tau points");
}

void BM_TauLoop(benchmark::State& state) {
  read_table();
  tau_loop(state, w.data(), see.data(), rows, exptransform::plain_window_low);
}
BENCHMARK(BM_TauLoop)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(15)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TauLoopCrew(benchmark::State& state) {
  read_table();
  parallel::workers crew(static_cast<int>(state.range(0)) - 1);
  tau_loop(state, w.data(), see.data(), rows, exptransform::plain_window_low, crew);
}
BENCHMARK(BM_TauLoopCrew)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(15)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TauLoopMarlithRows(benchmark::State& state) {
  const auto& k = marlith_rows();
  tau_loop(state, k.w.data(), k.see.data(), static_cast<int>(k.w.size()), exptransform::noisy_window_low);
}
BENCHMARK(BM_TauLoopMarlithRows)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(15)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_TauLoopMarlithRowsCrew(benchmark::State& state) {
  const auto& k = marlith_rows();
  parallel::workers crew(static_cast<int>(state.range(0)) - 1);
  tau_loop(state, k.w.data(), k.see.data(), static_cast<int>(k.w.size()), exptransform::noisy_window_low, crew);
}
BENCHMARK(BM_TauLoopMarlithRowsCrew)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(15)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_FormatRows(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    out.clear();
    for (int j = 1; j <= 1000; ++j)
      for (double x : {exptransform::tau_at(j), 1.2345678901234 * j, 0.000123456789 / j, -9.87654321e-300 * j})
        core::append_es(out, x, 19, 10, 3);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_FormatRows)->Unit(benchmark::kMicrosecond);

void BM_WriteRows(benchmark::State& state) {
  enter_scratch();
  for (auto _ : state) {
    for (int j = 1; j <= 1000; ++j)
      recordio::write_formatted(77, "(4Es19.10E3)",
                                {exptransform::tau_at(j), 1.2345678901234 * j, 0.000123456789 / j, -1e-300 * j});
    recordio::close_unit(77);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_WriteRows)->Unit(benchmark::kMicrosecond);

}  // namespace
