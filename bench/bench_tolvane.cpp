// Where a tolvane run spends its time: reading the 12090-row table, the
// exponentials of the 1000 trapezoid sums, and formatting and writing the rows.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "exptransform/exptrans.h"
#include "recordio/es_field.h"
#include "recordio/read_free.h"
#include "recordio/units.h"

namespace {

constexpr int rows = 12090;
const std::string table = std::string(EXAMPLES_DIR) + "/test_skw.dat";

std::array<double, rows> w{}, see{};

void read_table() {
  recordio::open_old(18, table);
  for (int i = 0; i < rows; ++i) recordio::read_free(18, {w[i], see[i]});
  recordio::close_unit(18);
}

// Side files of the write benchmark go to a scratch directory.
void enter_scratch() {
  static const bool entered = [] {
    auto dir = std::filesystem::temp_directory_path() / ("bench_tolvane." + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    return true;
  }();
  (void)entered;
}

double tau(int j) { return (static_cast<double>(j) * static_cast<double>(0.01f)) - static_cast<double>(0.3f); }

void BM_ReadTable(benchmark::State& state) {
  for (auto _ : state) read_table();
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_ReadTable)->Unit(benchmark::kMillisecond);

void BM_TrapezoidSums(benchmark::State& state) {
  read_table();
  for (auto _ : state) {
    double acc = 0.0;
    for (int j = 1; j <= 1000; ++j) acc += exptransform::trapezoid_sum(w.data(), see.data(), rows, -8.0, 8.0, tau(j));
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  state.SetLabel("items = tau points");
}
BENCHMARK(BM_TrapezoidSums)->Unit(benchmark::kMillisecond);

void BM_FormatRows(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    out.clear();
    for (int j = 1; j <= 1000; ++j)
      for (double x : {tau(j), 1.2345678901234 * j, 0.000123456789 / j, -9.87654321e-300 * j})
        recordio::append_es(out, x, 19, 10, 3);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_FormatRows)->Unit(benchmark::kMicrosecond);

void BM_WriteRows(benchmark::State& state) {
  enter_scratch();
  for (auto _ : state) {
    for (int j = 1; j <= 1000; ++j)
      recordio::write_formatted(77, "(4Es19.10E3)", {tau(j), 1.2345678901234 * j, 0.000123456789 / j, -1e-300 * j});
    recordio::close_unit(77);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_WriteRows)->Unit(benchmark::kMicrosecond);

}  // namespace
