// The program-wide record of quorvel.
#pragma once

#include <cstdint>
#include <vector>

namespace quorvel_suite::quorvel {

// The table (filled and released by the driver) and the current pole. The
// driver's own; the integrand is handed the table and the pole instead of
// reading it.
struct useless_record {
  std::int32_t anz = 0;       // number of table rows
  double w = 0.0;             // current pole position
  std::vector<double> ws;     // frequency of each row, increasing
  std::vector<double> impir;  // imaginary part at ws of the same row
};
extern useless_record useless;

}  // namespace quorvel_suite::quorvel
