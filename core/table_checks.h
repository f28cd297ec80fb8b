// The checks every kernel makes of a table given as two arrays, with the
// texts they throw std::invalid_argument with: the same length for both, and
// no more rows than a 32-bit count holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace quorvel_suite::core {

// Throws unless the frequencies and the values are as many.
inline void check_equal_lengths(std::size_t frequencies, std::size_t values) {
  if (frequencies != values)
    throw std::invalid_argument("the frequencies and the values differ in length (" + std::to_string(frequencies) +
                                " and " + std::to_string(values) + ")");
}

// Throws when `rows` is more than a 32-bit count holds.
inline void check_row_count(std::size_t rows) {
  if (rows > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw std::invalid_argument("the table has more than 2147483647 rows");
}

}  // namespace quorvel_suite::core
