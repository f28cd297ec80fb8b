// Fuzz target: marlith's reads of its table on arbitrary bytes. The row count
// by statements of one binary32 item with status (then count_records after a
// rewind), a rewind, then groups of ten statements of two binary64 items.
#include <cstdint>
#include <limits>
#include <vector>

#include "tests/fuzz/reader_harness.h"

namespace {

constexpr std::int64_t group = 10;

void marlith_reads(fuzz::session& s) {
  s.loop_count(recordio::item_kind::real32);
  s.rewind();
  const std::int64_t n = s.count(recordio::item_kind::real32, std::numeric_limits<std::int32_t>::max());
  s.rewind();
  std::vector<double> row(2);
  for (std::int64_t i = 0; i < n / group; ++i)
    for (std::int64_t k = 0; k < group; ++k) s.reals(row);
  s.close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::check_read_pattern({data, size}, "marlith", marlith_reads);
  return 0;
}
