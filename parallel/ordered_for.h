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
// - Worker threads hold back the signals that end a run (SIGHUP, SIGINT,
//   SIGQUIT, SIGTERM, SIGPIPE): they reach the calling thread, the one that
//   writes, which keeps its side-file records whole.
// - A run that ends (exit) inside emit while workers are busy first stops and
//   joins them, before any static object is destroyed under their feet.
#pragma once
#include <cstdlib>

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

#include "parallel/ending_signals.h"
#include "parallel/workers.h"

namespace parallel {

inline std::int64_t default_window(int threads) { return 64 + 16 * static_cast<std::int64_t>(threads); }

namespace detail {

// The loops whose workers are running, so that exit() can end them first. The
// hook is registered again at every loop, after every static object the
// program has built by then, so it runs before their destructors.
struct running_loops {
  std::mutex m;
  std::vector<void (*)(void*)> finish;
  std::vector<void*> loop;
};

inline running_loops& loops() {
  static running_loops* r = new running_loops;  // never destroyed: exit() still uses it
  return *r;
}

inline void finish_running_loops() {
  running_loops& r = loops();
  std::lock_guard<std::mutex> guard(r.m);
  while (!r.loop.empty()) {
    r.finish.back()(r.loop.back());
    r.finish.pop_back();
    r.loop.pop_back();
  }
}

inline void enter_loop(void (*finish)(void*), void* loop) {
  std::atexit(finish_running_loops);
  running_loops& r = loops();
  std::lock_guard<std::mutex> guard(r.m);
  r.finish.push_back(finish);
  r.loop.push_back(loop);
}

inline void leave_loop(void* loop) {
  running_loops& r = loops();
  std::lock_guard<std::mutex> guard(r.m);
  for (std::size_t k = r.loop.size(); k-- > 0;) {
    if (r.loop[k] == loop) {
      r.loop.erase(r.loop.begin() + static_cast<std::ptrdiff_t>(k));
      r.finish.erase(r.finish.begin() + static_cast<std::ptrdiff_t>(k));
      return;
    }
  }
}

}  // namespace detail

// Stops the worker threads of every ordered_for that is running and waits for
// them: their running tasks finish and file their results, and they start no
// other; a loop goes on with its calling thread alone if emit returns. An exit
// runs it by itself (see above); does nothing when no loop runs.
inline void end_workers() { detail::finish_running_loops(); }

namespace detail {

// ordered_for on `threads` threads, the calling thread included: the others
// are borrowed from `crew` when it is given, else started for the loop.
template <class Task, class Emit>
std::int64_t ordered_for_on(workers* crew, std::int64_t n, int threads, Task&& task, Emit&& emit, std::int64_t window) {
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
  bool borrowed = false;
  auto finish = [&] {
    {
      std::lock_guard<std::mutex> guard(m);
      stop = true;
    }
    work_cv.notify_all();
    if (borrowed) {
      borrowed = false;
      crew->reclaim();
    }
    for (std::thread& t : workers) {
      if (!t.joinable()) continue;
      // A worker never ends the run; should one do so all the same, it cannot
      // wait for itself.
      if (t.get_id() == std::this_thread::get_id())
        t.detach();
      else
        t.join();
    }
    workers.clear();
  };
  using finish_type = decltype(finish);
  detail::enter_loop([](void* f) { (*static_cast<finish_type*>(f))(); }, &finish);

  std::exception_ptr failure;
  try {
    auto work = [&] {
      std::unique_lock<std::mutex> lock(m);
      for (;;) {
        work_cv.wait(lock, [&] { return stop || next >= n || claimable(); });
        if (stop || next >= n) return;
        run_one(lock, next++);
      }
    };
    using work_type = decltype(work);
    if (crew != nullptr) {
      // A crew lent to another loop (this loop runs inside one of its tasks)
      // lends nothing: the calling thread then does the work alone.
      borrowed = crew->lend(
                     threads - 1, [](void* w) { (*static_cast<work_type*>(w))(); }, &work) > 0;
    } else {
      const detail::ending_signals_held held;
      for (int t = 1; t < threads; ++t) {
        // A thread that cannot be started (the system's limit reached) leaves
        // the work to the threads there are; the calling thread is one of them.
        try {
          workers.emplace_back(work);
        } catch (const std::system_error&) {
          break;
        }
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
        if (!go_on) {
          // No task may start once the loop is to stop, not even in the
          // moment before the workers are told.
          stop = true;
          break;
        }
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
  detail::leave_loop(&finish);
  if (failure) std::rethrow_exception(failure);
  return emitted;
}

}  // namespace detail

template <class Task, class Emit>
std::int64_t ordered_for(std::int64_t n, int threads, Task&& task, Emit&& emit, std::int64_t window = 0) {
  return detail::ordered_for_on(nullptr, n, threads, task, emit, window);
}

// The same with the threads other than the calling one borrowed from `crew`
// (at most threads - 1 of them), none started: threads <= 1, or a crew that
// is lent to another loop, runs on the calling thread alone.
template <class Task, class Emit>
std::int64_t ordered_for(std::int64_t n, workers& crew, int threads, Task&& task, Emit&& emit,
                         std::int64_t window = 0) {
  return detail::ordered_for_on(&crew, n, threads, task, emit, window);
}

}  // namespace parallel
