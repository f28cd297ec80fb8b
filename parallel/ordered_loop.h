// The parts of ordered_for (ordered_for.h): the state one loop shares between
// its calling thread and its workers, the worker routine, the ordered
// hand-over on the calling thread, and the crew of workers whose end stops and
// joins them. Nothing here outlives its loop: no registry, no exit hook.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <quorvel-suite/parallel/ending_signals.h>
#include <quorvel-suite/parallel/interruption.h>
#include <quorvel-suite/parallel/workers.h>

namespace quorvel_suite::parallel::detail {

// What the threads of one loop share: a ring of `window` result slots, the
// next task to claim, the results emitted, and whether the loop is to stop.
// Every member is read and written with `m` held.
template <class Result>
struct loop_state {
  struct slot {
    std::optional<Result> value;
    std::exception_ptr error;
    bool ready = false;
  };

  loop_state(std::int64_t tasks, std::int64_t window_size)
      : n(tasks), window(window_size), ring(static_cast<std::size_t>(window_size)) {}

  const std::int64_t n;
  const std::int64_t window;
  std::vector<slot> ring;
  std::mutex m;
  std::condition_variable work_cv;   // a task may be claimed, or the loop stops
  std::condition_variable ready_cv;  // the next result to emit is ready
  std::int64_t next = 0;             // the next task to claim
  std::int64_t emitted = 0;          // results handed to emit
  bool stop = false;

  slot& slot_of(std::int64_t i) { return ring[static_cast<std::size_t>(i % window)]; }
  // A task may start: one is left, and it lies within the window of the next
  // result to emit.
  bool claimable() const { return !stop && next < n && next < emitted + window; }
};

// Claims the next task and runs it outside the lock, then files its result or
// its exception in its slot and wakes the hand-over when that is the result it
// waits for. Called, and returns, with the lock held.
template <class Result, class Task>
void run_next(loop_state<Result>& s, std::unique_lock<std::mutex>& lock, Task& task) {
  const std::int64_t i = s.next++;
  lock.unlock();
  std::optional<Result> value;
  std::exception_ptr error;
  try {
    value.emplace(task(i));
  } catch (...) {
    error = std::current_exception();
  }
  lock.lock();
  auto& slot = s.slot_of(i);
  slot.value = std::move(value);
  slot.error = error;
  slot.ready = true;
  if (i == s.emitted) s.ready_cv.notify_one();
}

// The worker routine: runs tasks as they become claimable until none is left
// or the loop stops. It throws nothing (a task's exception goes to its slot).
template <class Result, class Task>
void work(loop_state<Result>& s, Task& task) {
  std::unique_lock<std::mutex> lock(s.m);
  for (;;) {
    s.work_cv.wait(lock, [&] { return s.stop || s.next >= s.n || s.claimable(); });
    if (s.stop || s.next >= s.n) return;
    run_next(s, lock, task);
  }
}

// The ordered hand-over, on the calling thread: hands each result to
// emit(i, result) in increasing i, running tasks itself while the next result
// is not ready. Returns when every result has been emitted, when emit returned
// false (the loop is then marked to stop before the lock is given up, so that
// no task starts after it), or when the next result is a task's exception,
// which it returns. An exception thrown by emit leaves it as it is, and so
// does one of the interruption check (interruption.h), called before each
// result and every 20 ms of waiting, outside the lock.
template <class Result, class Task, class Emit>
std::exception_ptr hand_over(loop_state<Result>& s, Task& task, Emit& emit) {
  std::unique_lock<std::mutex> lock(s.m);
  while (s.emitted < s.n) {
    lock.unlock();
    check_interruption();
    lock.lock();
    auto& slot = s.slot_of(s.emitted);
    if (slot.ready) {
      std::optional<Result> value = std::move(slot.value);
      const std::exception_ptr error = slot.error;
      slot.value.reset();
      slot.error = nullptr;
      slot.ready = false;
      if (error) return error;
      const std::int64_t i = s.emitted;
      lock.unlock();
      const bool go_on = emit(i, std::move(*value));
      lock.lock();
      ++s.emitted;
      if (!go_on) {
        s.stop = true;
        return nullptr;
      }
      s.work_cv.notify_all();
      continue;
    }
    if (s.claimable()) {
      run_next(s, lock, task);
      continue;
    }
    s.ready_cv.wait_for(lock, std::chrono::milliseconds(20));
  }
  return nullptr;
}

// The worker threads of one loop. start() starts up to `count` of them, each
// with the ending signals blocked; one that cannot be started (the system's
// limit reached) leaves the work to those there are. With a lender (a crew
// of workers started beforehand) they are borrowed from it instead, none
// started; a lender that is lent to another loop lends none. The finish, at
// the end of the crew's scope however it is left (a return, emit's
// exception): the loop is marked to stop, no task starts any more, the
// running ones finish and file their results, and every worker is joined or
// given back.
template <class Result>
class crew {
 public:
  explicit crew(loop_state<Result>& s, workers* lender = nullptr) : s_(s), lender_(lender) {}
  crew(const crew&) = delete;
  crew& operator=(const crew&) = delete;

  // A job to run beside the loop's tasks: job(arg, m) for m = 0 .. members-1,
  // each by one of the first `members` workers that begin (before they take a
  // task); set before start(). It must not throw. Once every worker has
  // ended, *taken is set when one of them ran member 0.
  void set_side(void (*job)(void*, int), void* arg, int members, bool* taken) {
    side_ = job;
    side_arg_ = arg;
    side_members_ = members;
    side_done_ = taken;
  }

  template <class Task>
  void start(int count, Task& task) {
    if (lender_ != nullptr) {
      task_ = &task;
      borrowed_ = lender_->lend(count, &run_borrowed<Task>, this) > 0;
      return;
    }
    const ending_signals_held held;
    // A thread that cannot be created, or held (memory), leaves the work to
    // those there are.
    try {
      threads_.reserve(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
      return;
    }
    for (int t = 0; t < count; ++t) {
      try {
        threads_.emplace_back([this, &task] {
          if (!started()) return;
          take_side();
          work(s_, task);
        });
      } catch (const std::system_error&) {
        break;
      } catch (const std::bad_alloc&) {
        break;
      }
    }
    // Every thread has taken its first memory before any works: none takes
    // the room another has just made for its thread-local storage.
    std::unique_lock<std::mutex> lock(gate_);
    gate_cv_.wait(lock, [&] { return arrived_ == threads_.size(); });
    open_ = true;
    lock.unlock();
    gate_cv_.notify_all();
  }

  ~crew() {
    {
      const std::lock_guard<std::mutex> guard(s_.m);
      s_.stop = true;
    }
    s_.work_cv.notify_all();
    if (borrowed_) lender_->reclaim();
    for (std::thread& t : threads_) t.join();
    if (side_done_ != nullptr && side_taken_.load(std::memory_order_acquire) > 0) *side_done_ = true;
  }

 private:
  void take_side() {
    if (side_ == nullptr || side_taken_.load(std::memory_order_acquire) >= side_members_) return;
    const int member = side_taken_.fetch_add(1, std::memory_order_acq_rel);
    if (member < side_members_) side_(side_arg_, member);
  }

  // A started thread: takes its first memory (thread_can_start), then waits
  // until every thread of the crew has; false when it is to end at once.
  bool started() {
    const bool can = thread_can_start();
    std::unique_lock<std::mutex> lock(gate_);
    ++arrived_;
    gate_cv_.notify_all();
    gate_cv_.wait(lock, [&] { return open_; });
    return can;
  }

  template <class Task>
  static void run_borrowed(void* c) {
    crew& self = *static_cast<crew*>(c);
    self.take_side();
    work(self.s_, *static_cast<Task*>(self.task_));
  }

  loop_state<Result>& s_;
  workers* const lender_;
  void* task_ = nullptr;  // the Task that the borrowed threads run
  bool borrowed_ = false;
  void (*side_)(void*, int) = nullptr;
  void* side_arg_ = nullptr;
  int side_members_ = 0;
  bool* side_done_ = nullptr;
  std::atomic<int> side_taken_{0};  // members handed out (may pass side_members_)
  std::vector<std::thread> threads_;
  std::mutex gate_;  // guards arrived_ and open_
  std::condition_variable gate_cv_;
  std::size_t arrived_ = 0;  // threads that have taken their first memory
  bool open_ = false;        // every one has: they may work
};

}  // namespace quorvel_suite::parallel::detail
