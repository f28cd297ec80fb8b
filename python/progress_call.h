// A long call of the module with a progress callback: the library runs on a
// thread of its own, without the interpreter's lock, and counts what it has
// done; the calling thread, holding the lock, calls progress(done, total) a few
// times a second and once at the end. Without a callback the call runs on the
// calling thread with the lock released, as every call of the module does.
// Either way Ctrl-C stops the work.
#pragma once

#include <pybind11/pybind11.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include <quorvel-suite/parallel/interruption.h>

#include "python/interruptible_call.h"

namespace parallel = quorvel_suite::parallel;

namespace quorvel_python {

namespace py = pybind11;

// The interval between two calls of the callback, and between two looks at
// the signals that Python has caught (Ctrl-C) meanwhile.
inline constexpr std::chrono::milliseconds progress_every{200};
inline constexpr std::chrono::milliseconds signals_every{20};

// Returns work(done) for a counter `done` that the work adds to; `progress`
// (None or a callable) hears of it. An exception of the work is raised as it
// would be without a callback; one raised by the callback (or a signal such
// as KeyboardInterrupt that arrives meanwhile) stops its calls and the work
// (at its next interruption check) and is raised once the work has ended.
// The last call, after the work has ended without an exception, is
// progress(done, total). A progress that cannot be called raises TypeError
// before the work begins.
template <class Work>
auto call_with_progress(const py::object& progress, std::int64_t total, Work work) {
  using result = decltype(work(std::declval<std::atomic<std::int64_t>*>()));
  if (progress.is_none()) {
    const released_interruptible unlocked;
    return work(nullptr);
  }
  if (PyCallable_Check(progress.ptr()) == 0)
    throw py::type_error("progress must be None or a callable progress(done, total), not " +
                         std::string(py::str(progress.get_type().attr("__name__"))));
  std::atomic<std::int64_t> done{0};
  std::optional<result> value;
  std::exception_ptr failure;
  std::mutex m;
  std::condition_variable ended_cv;
  bool ended = false;
  // Set by the calling thread when the callback or a signal raised: the
  // work's loops stop at their next check.
  std::atomic<bool> stop{false};
  const auto stop_check = [](void* flag) {
    if (static_cast<std::atomic<bool>*>(flag)->load(std::memory_order_relaxed)) throw interrupted{};
  };
  std::thread runner;
  try {
    runner = std::thread([&] {
      try {
        // The thread-local storage of a loaded module comes lazily on a new
        // thread, and the C library ends the process when it cannot get it.
        if (!parallel::thread_can_start()) throw std::bad_alloc();
        const parallel::interruption_check hook(stop_check, &stop);
        value.emplace(work(&done));
      } catch (...) {
        failure = std::current_exception();
      }
      const std::lock_guard<std::mutex> guard(m);
      ended = true;
      ended_cv.notify_all();
    });
  } catch (const std::system_error&) {
    // No thread to be had: the work on this one, and only the last call.
    {
      const released_interruptible unlocked;
      value.emplace(work(&done));
    }
    progress(done.load(), total);
    return std::move(*value);
  }
  std::optional<py::error_already_set> raised;
  auto next_call = std::chrono::steady_clock::now() + progress_every;
  for (;;) {
    bool finished = false;
    {
      py::gil_scoped_release unlocked;
      std::unique_lock<std::mutex> lock(m);
      finished = ended_cv.wait_for(lock, signals_every, [&] { return ended; });
    }
    if (finished) break;
    if (raised) continue;
    try {
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
      if (std::chrono::steady_clock::now() < next_call) continue;
      next_call += progress_every;
      progress(done.load(std::memory_order_relaxed), total);
    } catch (py::error_already_set& e) {
      raised.emplace(std::move(e));
      stop.store(true, std::memory_order_relaxed);
    }
  }
  {
    py::gil_scoped_release unlocked;
    runner.join();
  }
  if (raised) throw std::move(*raised);
  if (failure) std::rethrow_exception(failure);
  progress(done.load(), total);
  return std::move(*value);
}

}  // namespace quorvel_python
