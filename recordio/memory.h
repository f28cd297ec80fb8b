// Allocation failures of a run. Every operator new of a program linked with the
// record module throws out_of_memory, which carries the bytes requested; on
// the main thread it ends the run through fail_run ("cannot obtain N bytes of
// memory"), and a worker thread catches it and hands it back as an event.
#pragma once

#include <cstddef>
#include <new>
#include <string>

#include "core/out_of_memory.h"

namespace recordio {

// A failed allocation of `bytes` bytes. (In the AddressSanitizer build the
// sanitizer's own allocator stays in place: it reports a failed allocation
// and aborts by design, and a replacement would blind its new/delete checks;
// there a failure that reaches main_guard shows no byte count.)
using core::out_of_memory;

// "cannot obtain N bytes of memory" (N from out_of_memory), or "cannot obtain
// memory" for another std::bad_alloc.
std::string memory_message(const std::bad_alloc& failure);
// The same for a request of `bytes` bytes; 0 stands for a size not known.
std::string memory_message(std::size_t bytes);

// Ends the run through fail_run with memory_message(failure).
[[noreturn]] void fail_memory(const std::bad_alloc& failure);

// Runs body() (a driver's whole run) and ends the run through fail_run when an
// allocation inside it fails and nothing caught it: int main() { return
// recordio::main_guard([] { ... }); }. The stack is unwound first, so the
// memory held is given back before the message is written.
template <class Body>
int main_guard(Body&& body) {
  try {
    body();
  } catch (const std::bad_alloc& failure) {
    fail_memory(failure);
  }
  return 0;
}

// Makes an uncaught allocation failure on any thread end the run through
// fail_run instead of aborting (a net under main_guard: the stack is not
// unwound then). start_run calls it.
void catch_memory_failures();

}  // namespace recordio
