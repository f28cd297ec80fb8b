// workers: a crew of idle threads that a program starts early, before it reads
// its input, and lends to its parallel loops, so that no loop waits for a
// thread to be created.
//
// - The constructor returns at once: the calling thread starts one thread and
//   waits only until that one runs; that one starts the others and goes idle.
//   The threads are therefore created while the caller reads its input, and
//   none waits to run on the CPU of the thread that created it (the caller
//   waits, the first thread goes idle).
// - Every thread holds back the signals that end a run (SIGHUP, SIGINT,
//   SIGQUIT, SIGTERM, SIGPIPE): they go to the program's own threads, never to
//   one of the crew. No thread is bound to a CPU.
// - lend(count, job, arg) runs job(arg) on up to `count` idle threads and
//   returns how many it asked for (0 while the crew is lent to another loop,
//   so that a loop inside a loop's task runs on its own calling thread);
//   reclaim() then waits until every thread that began the job has returned,
//   and a thread that has not begun it by then does not begin it. The job
//   must tell when it returns to its threads by itself (the loop's end).
// - A thread that cannot be created (the system's limit reached) leaves the
//   crew smaller; the loops do the work with the threads there are.
// - The threads wait, take a job and end through atomic counters and futex
//   waits, never through a lock and without spinning: a lend or the end wakes
//   them all at once, none queued behind another for a mutex, and an idle
//   thread takes no CPU time from the caller reading its table.
// - The destructor ends and joins every thread; it must not run while a job
//   is lent.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace quorvel_suite::parallel {

class workers {
 public:
  // A crew of `count` threads (none for count <= 0).
  explicit workers(int count);
  ~workers();
  workers(const workers&) = delete;
  workers& operator=(const workers&) = delete;

  // The threads asked for; some may not be created (yet, or at all).
  int size() const { return count_; }

  int lend(int count, void (*job)(void*), void* arg);
  void reclaim();

 private:
  // Thread k of the crew; created by thread 0 (thread 0 by the constructor)
  // with no allocation, so that a thread of the crew never needs a heap arena
  // of its own.
  struct seat {
    workers* crew = nullptr;
    int k = 0;
    pthread_t id{};
    bool created = false;
  };
  static void* run_seat(void* s);
  bool create(int k);
  void start_from(int k);
  void idle();

  const int count_;
  std::vector<seat> seats_;
  // 0 or 1, and the counters below: 32-bit words a thread can wait on.
  std::atomic<std::uint32_t> first_started_{0};   // thread 0 runs
  std::atomic<std::uint32_t> starting_ended_{0};  // no thread is being created any more
  std::atomic<std::uint32_t> epoch_{0};           // moves on at every lend and at the end
  std::atomic<bool> quit_{false};
  std::atomic<bool> lent_{false};
  std::atomic<int> slots_{0};               // threads the lent job may still take (<= 0: none)
  std::atomic<std::uint32_t> finished_{0};  // jobs run to their end, counted over every lend
  // Written by the lender only: the lent job (before slots_ is set, which
  // publishes them), the threads it asked for, finished_ when it was lent.
  void (*job_)(void*) = nullptr;
  void* arg_ = nullptr;
  int wanted_ = 0;
  std::uint32_t finished_before_ = 0;
};

}  // namespace quorvel_suite::parallel
