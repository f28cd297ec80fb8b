// A failed allocation that knows its size: what the programs' operator new
// throws, so that a message can give the bytes requested. Kernels catch
// std::bad_alloc and read the size when the failure is one of these.
#pragma once

#include <cstddef>
#include <new>

namespace quorvel_suite::core {

class out_of_memory : public std::bad_alloc {
 public:
  explicit out_of_memory(std::size_t bytes) noexcept : bytes_(bytes) {}
  std::size_t bytes() const noexcept { return bytes_; }
  const char* what() const noexcept override { return "out_of_memory"; }

 private:
  std::size_t bytes_;
};

}  // namespace quorvel_suite::core
