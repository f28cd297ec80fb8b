// Fuzz target: marlith's reads of its table on arbitrary bytes: one statement
// of two binary64 items with status per row, once through the table, up to
// the first statement that does not complete (marlith keeps the last row of
// each group of ten as it reads).
#include <cstdint>
#include <vector>

#include "tests/fuzz/reader_harness.h"

namespace {

void marlith_reads(fuzz::session& s) {
  std::vector<double> row(2);
  while (s.reals_with_status(row) == 0) {
  }
  s.close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::check_read_pattern({data, size}, "marlith", marlith_reads);
  return 0;
}
