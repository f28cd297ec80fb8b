#include <quorvel-suite/parallel/interruption.h>

#include <cstdlib>
#include <exception>
#include <mutex>

namespace quorvel_suite::parallel {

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
  // Small blocks of every size up to 1 KiB taken and given back: the C
  // library keeps such blocks for the thread that gave them back (its cache
  // of free blocks), so the small blocks that its thread-local storage takes
  // next come from there, and cannot be taken by another thread or handed
  // back to the system meanwhile. A thread that finds no room ends before it
  // touches that storage. One thread at a time.
  static std::mutex starting;
  const std::lock_guard<std::mutex> one_at_a_time(starting);
  constexpr std::size_t step = 16;
  constexpr std::size_t sizes = 64;
  void* taken[sizes] = {};
  bool room = true;
  for (std::size_t k = 0; k < sizes && room; ++k) {
    taken[k] = std::malloc((k + 1) * step);
    room = taken[k] != nullptr;
  }
  for (void* block : taken) std::free(block);
  if (!room) return false;
  // The first uses of the thread-local storage of this library and of the
  // C++ runtime (its exception state).
  installed = nullptr;
  return std::uncaught_exceptions() >= 0;
}

}  // namespace quorvel_suite::parallel
