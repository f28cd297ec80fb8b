// Fuzz target: quorvel's reads of its table on arbitrary bytes. Thirteen
// header statements of one text item of 10 characters, then one statement of
// five binary64 items with status per row, once through the table, up to the
// first statement that does not complete.
#include <cstdint>
#include <vector>

#include "tests/fuzz/reader_harness.h"

namespace {

constexpr int header_records = 13;
constexpr int header_text_length = 10;

void quorvel_reads(fuzz::session& s) {
  s.header(header_records, header_text_length);
  std::vector<double> row(5);
  while (s.reals_with_status(row) == 0) {
  }
  s.close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::check_read_pattern({data, size}, "quorvel", quorvel_reads);
  return 0;
}
