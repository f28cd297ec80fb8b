// Fuzz target: tolvane's reads of its table on arbitrary bytes: up to a fixed
// number of statements of two binary64 items with status, up to the first
// that does not complete.
#include <cstdint>
#include <vector>

#include "tests/fuzz/reader_harness.h"

namespace {

constexpr int rows = 12090;

void tolvane_reads(fuzz::session& s) {
  std::vector<double> row(2);
  for (int i = 0; i < rows; ++i)
    if (s.reals_with_status(row) != 0) break;
  s.close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::check_read_pattern({data, size}, "tolvane", tolvane_reads);
  return 0;
}
