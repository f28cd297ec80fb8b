#include "parallel/interruption.h"

#include <cstdlib>
#include <exception>
#include <mutex>

namespace parallel {

namespace {

thread_local const interruption_check* installed = nullptr;

}  // namespace

interruption_check::interruption_check(void (*check)(void*), void* arg) : check_(check), arg_(arg), before_(installed) {
  installed = this;
}

interruption_check::~interruption_check() { installed = before_; }

void check_interruption() {
  if (const interruption_check* c = installed) c->check_(c->arg_);
}

bool thread_can_start() noexcept {
  // A block taken and given back: the thread's allocator then has room for
  // the small blocks that its thread-local storage takes next, and a thread
  // that finds none ends before it touches that storage. One thread at a
  // time, so that the room given back is not another starting thread's.
  static std::mutex starting;
  const std::lock_guard<std::mutex> one_at_a_time(starting);
  void* room = std::malloc(std::size_t{1} << 14);
  if (room == nullptr) return false;
  std::free(room);
  // The first uses of the thread-local storage of this library and of the
  // C++ runtime (its exception state).
  installed = nullptr;
  return std::uncaught_exceptions() >= 0;
}

}  // namespace parallel
