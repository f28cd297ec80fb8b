/*
 * Gives zeroed storage or ends the run through fail_run, naming the size asked for.
 */
#include "recordio/work_array.h"

#include <new>
#include <stdexcept>
#include <string>

#include "recordio/units.h"

namespace quorvel_suite::recordio {

namespace {

// 8 * n in decimal, exact for every n >= 0 (the product may exceed 64 bits).
std::string eight_times(std::int64_t n) {
  const auto u = static_cast<std::uint64_t>(n);
  // With n = 10q + r, the leading digits are 8q plus the carry of 8r, so nothing overflows: 13
  // gives 8 + 2 = 10, then the digit 4, hence 104.
  const std::uint64_t high = 8 * (u / 10) + (8 * (u % 10)) / 10;
  const auto low = static_cast<char>('0' + (8 * (u % 10)) % 10);
  return high == 0 ? std::string(1, low) : std::to_string(high) + low;
}

}  // namespace

std::vector<double> obtain_reals(std::int64_t n) {
  if (n < 0) fail_run("cannot obtain a work array of " + std::to_string(n) + " reals");
  try {
    // Tested before the cast below, which could cut n short where size_t is narrower than 64 bits.
    if (static_cast<std::uint64_t>(n) > std::vector<double>().max_size()) throw std::bad_alloc();
    return std::vector<double>(static_cast<std::size_t>(n), 0.0);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  fail_run("cannot obtain " + eight_times(n) + " bytes of memory");
}

}  // namespace quorvel_suite::recordio
