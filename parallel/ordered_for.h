// ordered_for: runs task(i) for i = 0 .. n-1 on several threads and hands the
// results to emit(i, result) on the calling thread, one at a time, in
// increasing i, each as soon as every result before it has been handed over.
// What the caller sees is therefore the same for every thread count.
//
// - The calling thread works on tasks too, so a run never waits for a worker
//   thread to start before the first result.
// - At most `window` results are held at once: no task is started more than
//   window - 1 indices ahead of the next result to emit, so memory is bounded
//   however large n is.
// - emit returns false to stop: no task is started after that, the tasks that
//   are running finish and their results are dropped, and ordered_for returns
//   once every worker thread has ended. It returns the number of results
//   emitted.
// - A task that throws: its exception is rethrown on the calling thread in
//   place of its result (after every earlier result has been emitted and every
//   worker has ended), so the lowest failing index wins, as in a serial loop.
//   An exception thrown by emit is rethrown the same way. An emit that ends
//   the process calls end_workers() first (or from an exit handler).
// - threads <= 1 runs everything on the calling thread, in order, with no
//   thread started. A worker that cannot be started is done without.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace parallel {

namespace detail {
// Stops and joins the workers of the ordered_for running on this thread.
inline thread_local std::function<void()>* running_finish = nullptr;
}  // namespace detail

// Stops the worker threads of the ordered_for that is running on the calling
// thread and waits for them: their running tasks finish and file their
// results, and they start no other; the loop goes on with the calling thread
// alone if emit returns. For an end of the process from inside emit (an exit
// handler calls it, so that no worker outlives the run); does nothing when no
// ordered_for runs on this thread.
inline void end_workers() {
  if (detail::running_finish != nullptr) (*detail::running_finish)();
}

inline std::int64_t default_window(int threads) { return 64 + 16 * static_cast<std::int64_t>(threads); }

template <class Task, class Emit>
std::int64_t ordered_for(std::int64_t n, int threads, Task&& task, Emit&& emit, std::int64_t window = 0) {
  using Result = std::decay_t<decltype(task(std::int64_t{0}))>;
  if (n <= 0) return 0;
  if (threads < 1) threads = 1;
  if (static_cast<std::int64_t>(threads) > n) threads = static_cast<int>(n);
  if (threads == 1) {
    for (std::int64_t i = 0; i < n; ++i)
      if (!emit(i, task(i))) return i + 1;
    return n;
  }
  if (window < static_cast<std::int64_t>(threads)) window = default_window(threads);

  struct slot {
    std::optional<Result> value;
    std::exception_ptr error;
    bool ready = false;
  };
  std::vector<slot> ring(static_cast<std::size_t>(window));
  std::mutex m;
  std::condition_variable work_cv;   // a task may be claimed, or the loop stops
  std::condition_variable ready_cv;  // the next result to emit is ready
  std::int64_t next = 0;             // the next task to claim
  std::int64_t emitted = 0;          // results handed to emit
  bool stop = false;

  auto slot_of = [&](std::int64_t i) -> slot& { return ring[static_cast<std::size_t>(i % window)]; };
  // Runs task i outside the lock and files its result; called with the lock held.
  auto run_one = [&](std::unique_lock<std::mutex>& lock, std::int64_t i) {
    lock.unlock();
    std::optional<Result> value;
    std::exception_ptr error;
    try {
      value.emplace(task(i));
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    slot& s = slot_of(i);
    s.value = std::move(value);
    s.error = error;
    s.ready = true;
    if (i == emitted) ready_cv.notify_one();
  };
  auto claimable = [&] { return next < n && next < emitted + window; };

  std::vector<std::thread> workers;
  workers.reserve(static_cast<std::size_t>(threads - 1));
  auto finish = [&] {
    {
      std::lock_guard<std::mutex> guard(m);
      stop = true;
    }
    work_cv.notify_all();
    for (std::thread& t : workers) t.join();
    workers.clear();
  };

  // end_workers() on this thread reaches this loop's workers until it returns.
  std::function<void()> finish_here = finish;
  struct running_guard {
    std::function<void()>* saved;
    ~running_guard() { detail::running_finish = saved; }
  } guard{detail::running_finish};
  detail::running_finish = &finish_here;

  std::exception_ptr failure;
  try {
    for (int t = 1; t < threads; ++t) {
      // A thread that cannot be started (the system's limit reached) leaves
      // the work to the threads there are; the calling thread is one of them.
      try {
        workers.emplace_back([&] {
          std::unique_lock<std::mutex> lock(m);
          for (;;) {
            work_cv.wait(lock, [&] { return stop || next >= n || claimable(); });
            if (stop || next >= n) return;
            run_one(lock, next++);
          }
        });
      } catch (const std::system_error&) {
        break;
      }
    }

    std::unique_lock<std::mutex> lock(m);
    while (emitted < n) {
      slot& s = slot_of(emitted);
      if (s.ready) {
        std::optional<Result> value = std::move(s.value);
        const std::exception_ptr error = s.error;
        s.value.reset();
        s.error = nullptr;
        s.ready = false;
        if (error) {
          failure = error;
          break;
        }
        const std::int64_t i = emitted;
        lock.unlock();
        const bool go_on = emit(i, std::move(*value));
        lock.lock();
        ++emitted;
        if (!go_on) break;
        work_cv.notify_all();
        continue;
      }
      if (claimable()) {
        run_one(lock, next++);
        continue;
      }
      ready_cv.wait(lock);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  finish();
  if (failure) std::rethrow_exception(failure);
  return emitted;
}

}  // namespace parallel
