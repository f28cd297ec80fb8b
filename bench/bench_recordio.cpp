// The record module's reader on the tolvane example table: the plain path and
// the general path on the same rows, the floor that the conversions alone set,
// and the row count of a table as the drivers take it; and a large two-column
// table, separated by commas or by blanks, read row by row as the programs do.
#include <benchmark/benchmark.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <filesystem>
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

// A table of `large_rows` rows of ω on [0, 10] and a two-peak χ'' after one
// header record, the values in their shortest form, `separator` between them.
constexpr int large_rows = 1'000'000;

std::string large_table(char separator) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            (std::string("bench_recordio_large_") + (separator == ',' ? "comma" : "blank") + ".csv"))
                               .string();
  std::ofstream out(path, std::ios::binary);
  out << "# w chi2\n";
  char line[80];
  for (int i = 0; i < large_rows; ++i) {
    const double w = 10.0 * i / (large_rows - 1);
    double chi = 0.0;
    for (const double w0 : {2.0, 5.0}) {
      const double d = w0 * w0 - w * w;
      chi += 2.25 * 0.5 * w / (d * d + (0.5 * w) * (0.5 * w));
    }
    char* p = std::to_chars(line, line + 32, w).ptr;
    *p++ = separator;
    p = std::to_chars(p, p + 32, chi).ptr;
    *p++ = '\n';
    out.write(line, p - line);
  }
  return path;
}

// The rows read as quorvel reads them: one statement with status and failure
// a row, after the header record.
void BM_ReadLargeTable(benchmark::State& state) {
  const std::string path = large_table(state.range(0) != 0 ? ',' : ' ');
  std::vector<double> w(large_rows), chi(large_rows);
  for (auto _ : state) {
    recordio::open_old(18, path);
    std::string header;
    recordio::read_free(18, {recordio::text_item(header, 1)});
    int status = 0;
    std::string failure;
    for (int i = 0; i < large_rows; ++i) recordio::read_free(18, {w[i], chi[i]}, status, failure);
    recordio::close_unit(18);
    benchmark::DoNotOptimize(w.data());
  }
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * large_rows);
}
BENCHMARK(BM_ReadLargeTable)->ArgName("comma")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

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
