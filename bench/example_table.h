// The tolvane example table as the benchmarks read it: its 12090 rows of ω
// and S through the record module, as tolvane reads them, into w and see; and
// the kept rows of a table of marlith's, one in each group of records.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "recordio/read_free.h"
#include "recordio/units.h"

namespace recordio = quorvel_suite::recordio;

namespace bench_table {

inline constexpr int rows = 12090;
inline const std::string table = std::string(EXAMPLES_DIR) + "/test_skw.dat";

inline std::array<double, rows> w{}, see{};

inline void read_table() {
  recordio::open_old(18, table);
  for (int i = 0; i < rows; ++i) recordio::read_free(18, {w[i], see[i]});
  recordio::close_unit(18);
}

struct kept_rows {
  std::vector<double> w, see;
};

// The first two values of the last record of each whole group of `every`
// records of `path` (the rest of each record passed over), read until the
// file ends or a value is malformed.
inline kept_rows read_kept_rows(const std::string& path, int every) {
  kept_rows r;
  recordio::open_old(19, path);
  for (;;) {
    double a = 0.0, b = 0.0;
    int status = 0;
    for (int i = 0; i < every && status == 0; ++i) recordio::read_free(19, {a, b}, status);
    if (status != 0) break;
    r.w.push_back(a);
    r.see.push_back(b);
  }
  recordio::close_unit(19);
  return r;
}

}  // namespace bench_table
