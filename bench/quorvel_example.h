// quorvel's example as the benchmarks take it: columns 2 and 5 of
// examples/test.dat after its 13 header records, read through the record
// module as the driver reads them (into useless, or into vectors of one's
// own), and the default pole grid.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <quorvel-suite/dispersion/defaults.h>
#include <quorvel-suite/dispersion/principal.h>

#include "programs/quorvel/useless.h"
#include "recordio/read_free.h"
#include "recordio/units.h"

namespace dispersion = quorvel_suite::dispersion;
namespace recordio = quorvel_suite::recordio;
namespace quorvel = quorvel_suite::quorvel;

namespace bench_table {

// Pole i of the default grid, i = 1..poles.
inline constexpr std::int32_t poles = dispersion::default_pole_count;
inline constexpr double step = (dispersion::default_highest_pole - dispersion::default_lowest_pole) / poles;
inline double pole(std::int32_t i) { return static_cast<double>(i - 1) * step + dispersion::default_lowest_pole; }

// Appends the example's ω (column 2) and Im χ (column 5) to ws and impir.
inline void read_example(std::vector<double>& ws, std::vector<double>& impir) {
  constexpr int unit = 42;
  recordio::open_old(unit, EXAMPLES_DIR "/test.dat");
  std::string header;
  for (int i = 0; i < 13; ++i) recordio::read_free(unit, {recordio::text_item(header, 10)});
  double column1 = 0.0, w = 0.0, discarded = 0.0, im = 0.0;
  int status = 0;
  for (;;) {
    recordio::read_free(unit, {column1, w, discarded, discarded, im}, status);
    if (status < 0) break;
    ws.push_back(w);
    impir.push_back(im);
  }
  recordio::close_unit(unit);
}

inline void load_example() {
  using quorvel::useless;
  if (useless.anz > 0) return;
  read_example(useless.ws, useless.impir);
  useless.anz = static_cast<std::int32_t>(useless.ws.size());
}

// The example as the spectrum the quadratures read, over useless's rows.
inline const dispersion::spectrum& example_spectrum() {
  using quorvel::useless;
  load_example();
  static const dispersion::spectrum t(useless.ws.data(), useless.impir.data(), useless.anz);
  return t;
}

}  // namespace bench_table
