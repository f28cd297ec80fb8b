#include "recordio/memory.h"

namespace recordio {

std::string memory_message(std::size_t bytes) {
  return bytes == 0 ? "cannot obtain memory" : "cannot obtain " + std::to_string(bytes) + " bytes of memory";
}

std::string memory_message(const std::bad_alloc& failure) {
  const auto* counted = dynamic_cast<const out_of_memory*>(&failure);
  return memory_message(counted != nullptr ? counted->bytes() : 0);
}

}  // namespace recordio
