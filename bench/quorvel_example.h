// quorvel's example table as the benchmarks read it: columns 2 and 5 of
// examples/test.dat after its 13 header records, read into useless through
// the record module as the driver reads them.
#pragma once

#include <cstdint>
#include <string>

#include "programs/quorvel/useless.h"
#include "recordio/read_free.h"
#include "recordio/units.h"

namespace dispersion = quorvel_suite::dispersion;
namespace recordio = quorvel_suite::recordio;
namespace quorvel = quorvel_suite::quorvel;

namespace bench_table {

inline void load_example() {
  using quorvel::useless;
  if (useless.anz > 0) return;
  constexpr int unit = 42;
  recordio::open_old(unit, EXAMPLES_DIR "/test.dat");
  std::string header;
  for (int i = 0; i < 13; ++i) recordio::read_free(unit, {recordio::text_item(header, 10)});
  double column1 = 0.0, ws = 0.0, discarded = 0.0, impir = 0.0;
  int status = 0;
  for (;;) {
    recordio::read_free(unit, {column1, ws, discarded, discarded, impir}, status);
    if (status < 0) break;
    useless.ws.push_back(ws);
    useless.impir.push_back(impir);
  }
  recordio::close_unit(unit);
  useless.anz = static_cast<std::int32_t>(useless.ws.size());
}

}  // namespace bench_table
