// A long call of the module with a progress callback: the library runs on a
// thread of its own, without the interpreter's lock, and counts what it has
// done; the calling thread, holding the lock, calls progress(done, total) a few
// times a second and once at the end. Without a callback the call runs on the
// calling thread with the lock released, as every call of the module does.
#pragma once

#include <pybind11/pybind11.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace quorvel_python {

namespace py = pybind11;

// The interval between two calls of the callback.
inline constexpr std::chrono::milliseconds progress_every{200};

// Returns work(done) for a counter `done` that the work adds to; `progress`
// (None or a callable) hears of it. An exception of the work is raised as it
// would be without a callback; one raised by the callback (or a signal such
// as KeyboardInterrupt that arrives meanwhile) stops its calls and is raised
// once the work has ended: the work itself is not cut short. The last call,
// after the work has ended without an exception, is progress(done, total).
// A progress that cannot be called raises TypeError before the work begins.
template <class Work>
auto call_with_progress(const py::object& progress, std::int64_t total, Work work) {
  using result = decltype(work(std::declval<std::atomic<std::int64_t>*>()));
  if (progress.is_none()) {
    py::gil_scoped_release unlocked;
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
  std::thread runner;
  try {
    runner = std::thread([&] {
      try {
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
      py::gil_scoped_release unlocked;
      value.emplace(work(&done));
    }
    progress(done.load(), total);
    return std::move(*value);
  }
  std::optional<py::error_already_set> raised;
  for (;;) {
    bool finished = false;
    {
      py::gil_scoped_release unlocked;
      std::unique_lock<std::mutex> lock(m);
      finished = ended_cv.wait_for(lock, progress_every, [&] { return ended; });
    }
    if (finished) break;
    if (raised) continue;
    try {
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
      progress(done.load(std::memory_order_relaxed), total);
    } catch (py::error_already_set& e) {
      raised.emplace(std::move(e));
    }
  }
  {
    py::gil_scoped_release unlocked;
    runner.join();
  }
  if (failure) std::rethrow_exception(failure);
  if (raised) throw std::move(*raised);
  progress(done.load(), total);
  return std::move(*value);
}

}  // namespace quorvel_python
