// A check that the caller of a long computation installs on its own thread
// (the Python module: a pending Ctrl-C), which the parallel loops call on
// that thread between tasks and, while they wait for a result, every 20 ms.
// When it throws, the loop stops as after a task's exception: no task starts,
// the running ones finish, the workers are joined, and the exception reaches
// the caller. Without a check installed, nothing is called. Loops on other
// threads (a loop inside a task) never call it.
#pragma once

namespace quorvel_suite::parallel {

class interruption_check {
 public:
  // Installs check(arg) on the calling thread for the object's lifetime.
  interruption_check(void (*check)(void*), void* arg);
  ~interruption_check();
  interruption_check(const interruption_check&) = delete;
  interruption_check& operator=(const interruption_check&) = delete;

 private:
  void (*check_)(void*);
  void* arg_;
  const interruption_check* before_;
  friend void check_interruption();
};

// Calls the check installed on this thread, if any (it may throw).
void check_interruption();

// The first act of a thread that a loop starts: takes the memory its first
// steps need (the thread-local storage of the libraries it runs, which a
// loaded module's new thread would otherwise get lazily, and which the C
// library cannot fail to get without ending the process). False when that
// memory cannot be had: the thread should then end at once, doing nothing.
bool thread_can_start() noexcept;

}  // namespace quorvel_suite::parallel
