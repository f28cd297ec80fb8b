// The tolvane example table as the benchmarks read it: its 12090 rows of ω
// and S through the record module, as tolvane reads them, into w and see.
#pragma once

#include <array>
#include <string>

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

}  // namespace bench_table
