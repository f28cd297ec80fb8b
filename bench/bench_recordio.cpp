// The record module's reader on the tolvane example table: the plain path and
// the general path on the same rows, the floor that the conversions alone set,
// and the row count of a table as the drivers take it.
#include <benchmark/benchmark.h>

#include <array>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/example_table.h"
#include "recordio/read_free.h"
#include "recordio/units.h"

namespace recordio = quorvel_suite::recordio;

namespace {

using bench_table::read_table;
using bench_table::rows;
using bench_table::table;

void BM_ReadTablePlainPath(benchmark::State& state) {
  recordio::detail::use_plain_path(true);
  for (auto _ : state) read_table();
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_ReadTablePlainPath)->Unit(benchmark::kMillisecond);

void BM_ReadTableGeneralPath(benchmark::State& state) {
  recordio::detail::use_plain_path(false);
  for (auto _ : state) read_table();
  recordio::detail::use_plain_path(true);
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_ReadTableGeneralPath)->Unit(benchmark::kMillisecond);

// std::from_chars on the same values, taken apart beforehand: no reader can
// convert them faster with that routine.
void BM_ConversionsAlone(benchmark::State& state) {
  std::ifstream in(table);
  std::vector<std::string> values;
  std::string value;
  while (in >> value && values.size() < 2 * rows) values.push_back(value);
  for (auto _ : state) {
    double acc = 0.0;
    for (const std::string& v : values) {
      double x = 0.0;
      const bool minus = v[0] == '-';
      std::from_chars(v.data() + minus, v.data() + v.size(), x);
      acc += x;
    }
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_ConversionsAlone)->Unit(benchmark::kMillisecond);

void BM_CountRecords(benchmark::State& state) {
  for (auto _ : state) {
    recordio::open_old(18, table);
    benchmark::DoNotOptimize(recordio::count_records(18, recordio::item_kind::real32, INT32_MAX));
    recordio::close_unit(18);
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_CountRecords)->Unit(benchmark::kMillisecond);

}  // namespace
