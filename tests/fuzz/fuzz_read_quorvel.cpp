// Fuzz target: quorvel's reads of its table on arbitrary bytes. Thirteen
// header statements of one text item of 10 characters, the row count (the
// statement loop, then count_records after a rewind), a rewind, the header
// again, then one statement of five binary64 items per row.
#include <cstdint>
#include <limits>
#include <vector>

#include "tests/fuzz/reader_harness.h"

namespace {

constexpr int header_records = 13;
constexpr int header_text_length = 10;

void quorvel_reads(fuzz::session& s) {
  s.header(header_records, header_text_length);
  s.loop_count(recordio::item_kind::real64);
  s.rewind();
  s.header(header_records, header_text_length);
  const std::int64_t rows = s.count(recordio::item_kind::real64, std::numeric_limits<std::int32_t>::max());
  s.rewind();
  s.header(header_records, header_text_length);
  std::vector<double> row(5);
  for (std::int64_t i = 0; i < rows; ++i) s.reals(row);
  s.close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::check_read_pattern({data, size}, "quorvel", quorvel_reads);
  return 0;
}
