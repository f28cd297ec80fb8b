// Kernel calls that Ctrl-C stops: the interpreter's lock released around the
// call, and a check (parallel/interruption.h) that lets Python run its signal
// handlers every 20 ms at most; a pending KeyboardInterrupt stops the
// kernel's loops and their workers, and the call raises it.
#pragma once

#include <pybind11/pybind11.h>

#include <chrono>

#include <quorvel-suite/parallel/interruption.h>

namespace parallel = quorvel_suite::parallel;

namespace quorvel_python {

namespace py = pybind11;

// A kernel call that Ctrl-C ends: the error that a signal handler raised
// (KeyboardInterrupt) is set on the calling thread when this is thrown (the
// module's translator raises KeyboardInterrupt if nothing is set).
struct interrupted {};

// The interruption check of a kernel call: every 20 ms at most it takes the
// GIL and lets Python run its signal handlers.
inline void check_signals(void* next_check) {
  auto& next = *static_cast<std::chrono::steady_clock::time_point*>(next_check);
  const auto now = std::chrono::steady_clock::now();
  if (now < next) return;
  next = now + std::chrono::milliseconds(20);
  const PyGILState_STATE gil = PyGILState_Ensure();
  const int failed = PyErr_CheckSignals();
  PyGILState_Release(gil);
  if (failed != 0) throw interrupted{};
}

// The GIL released around a kernel call that a pending signal interrupts.
class released_interruptible {
  std::chrono::steady_clock::time_point next_{};
  py::gil_scoped_release unlocked_;
  parallel::interruption_check hook_{check_signals, &next_};
};

}  // namespace quorvel_python
