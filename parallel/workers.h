// workers: a crew of idle threads that a program starts early, before it reads
// its input, and lends to its parallel loops, so that no loop waits for a
// thread to be created.
//
// - The constructor returns at once: the calling thread starts one thread and
//   waits only until that one runs; it starts the next, and so on, each thread
//   going idle once it has started its successor. The threads are therefore
//   created while the caller reads its input, and none waits to run on the CPU
//   of the thread that created it (that one gives up its CPU first).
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
// - The destructor ends and joins every thread; it must not run while a job
//   is lent.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace parallel {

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
  // Thread k of the crew; created by thread k - 1 (the first by the
  // constructor) with no allocation of its own, so that a thread of the crew
  // never needs a heap arena.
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
  std::mutex m_;
  std::condition_variable work_cv_;  // a job is lent, or the crew ends
  std::condition_variable done_cv_;  // a thread returned from its job, or one started
  std::vector<seat> seats_;
  int started_ = 0;           // threads that have begun to run
  bool chain_ended_ = false;  // no thread is being created any more
  bool quit_ = false;
  bool lent_ = false;
  std::uint64_t job_number_ = 0;  // counts the jobs lent
  int wanted_ = 0;                // threads the job asks for
  int taken_ = 0;                 // threads that began it
  int running_ = 0;               // threads that have not yet returned from it
  void (*job_)(void*) = nullptr;
  void* arg_ = nullptr;
};

}  // namespace parallel
