// The messages of allocation failures. The programs' operator new (linked into
// the three programs only: programs/memory) throws out_of_memory, which
// carries the bytes requested; run_program turns one that nothing caught into
// "cannot obtain N bytes of memory", and a worker thread catches it and hands
// it back as an event.
#pragma once

#include <cstddef>
#include <new>
#include <string>

#include <quorvel-suite/core/out_of_memory.h>

namespace core = quorvel_suite::core;

namespace quorvel_suite::recordio {

// A failed allocation of `bytes` bytes. (In the AddressSanitizer build the
// sanitizer's own allocator stays in place: it reports a failed allocation
// and aborts by design, and a replacement would blind its new/delete checks;
// there a failure that reaches run_program shows no byte count.)
using core::out_of_memory;

// "cannot obtain N bytes of memory" (N from out_of_memory), or "cannot obtain
// memory" for another std::bad_alloc.
std::string memory_message(const std::bad_alloc& failure);
// The same for a request of `bytes` bytes; 0 stands for a size not known.
std::string memory_message(std::size_t bytes);

// The same words without memory: "cannot obtain N bytes of memory" (or
// "cannot obtain memory" for 0) in a buffer of its own, for a thread that has
// just failed to allocate and must not allocate again to say so.
struct memory_words {
  char text[64];
  std::size_t size;
};
memory_words memory_words_of(std::size_t bytes) noexcept;
// The bytes a failed allocation asked for (0 when not known).
std::size_t failed_bytes(const std::bad_alloc& failure) noexcept;

}  // namespace quorvel_suite::recordio
