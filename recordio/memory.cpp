/*
 * Words an allocation failure either as a std::string or in a fixed buffer; in both, 0 bytes drops
 * the number.
 */
#include "recordio/memory.h"

#include <charconv>
#include <cstring>

namespace quorvel_suite::recordio {

std::string memory_message(std::size_t bytes) {
  return bytes == 0 ? "cannot obtain memory" : "cannot obtain " + std::to_string(bytes) + " bytes of memory";
}

std::string memory_message(const std::bad_alloc& failure) { return memory_message(failed_bytes(failure)); }

std::size_t failed_bytes(const std::bad_alloc& failure) noexcept {
  // The pointer form gives null for another bad_alloc; a reference cast would throw inside
  // noexcept.
  const auto* counted = dynamic_cast<const out_of_memory*>(&failure);
  return counted != nullptr ? counted->bytes() : 0;
}

memory_words memory_words_of(std::size_t bytes) noexcept {
  memory_words m{};
  char* out = m.text;
  char* const end = m.text + sizeof m.text;
  // Checks no bound: with a 64-bit size the longest text is 14 + 20 + 16 = 50 of the 64
  // characters.
  const auto put = [&](const char* part) {
    const std::size_t n = std::strlen(part);
    std::memcpy(out, part, n);
    out += n;
  };
  if (bytes == 0) {
    put("cannot obtain memory");
  } else {
    put("cannot obtain ");
    out = std::to_chars(out, end, bytes).ptr;
    put(" bytes of memory");
  }
  m.size = static_cast<std::size_t>(out - m.text);
  return m;
}

}  // namespace quorvel_suite::recordio
