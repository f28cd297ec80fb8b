// The top of a program: run_program runs its whole run and turns each way the
// run can end (a failure, a stop, a failed allocation, a normal return) into
// the message, every unit flushed and closed, and the exit status, which main
// returns. Nothing below it ends the process.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <type_traits>

#include "recordio/memory.h"
#include "recordio/units.h"

namespace recordio = quorvel_suite::recordio;

namespace quorvel_suite::cli {

// Runs body(), which returns the exit status of a run that ends normally (or
// nothing, for 0), and returns the status the process ends with:
//   int main(int argc, char** argv) { return cli::run_program("quorvel", [&] { ... }); }
// A failure (run_failure) writes its line on standard error, a stop
// ("STOP <text>") its own, an allocation that failed and was caught nowhere
// "<program>: cannot obtain N bytes of memory"; the stack is unwound first, so
// the memory held is given back before the message is written.
// The status of the run that `pending` ends, once its message is written and
// every unit flushed and closed, as run_program ends it (a failed allocation
// named for `program`); -1, with nothing written, when it is none of the
// run's endings.
int finish_ending(const std::exception_ptr& pending, std::string_view program);

template <class Body>
int run_program(std::string_view program, Body&& body) {
  try {
    if constexpr (std::is_void_v<decltype(body())>) {
      body();
      return recordio::finish_run(0);
    } else {
      return recordio::finish_run(body());
    }
  } catch (...) {
    const int status = finish_ending(std::current_exception(), program);
    if (status < 0) throw;
    return status;
  }
}

// A net under run_program for what cannot reach it: a failure, stop or failed
// allocation that escapes a thread of its own or a noexcept routine (where the
// stack is not unwound) ends the run as run_program would, with the program
// name of start_run, and then calls end_process(status), which must not
// return; anything else goes on to the terminate handler there was. main passes
// the process's own end (std::_Exit): this module never ends the process.
void end_stray_failures_with(void (*end_process)(int));

}  // namespace quorvel_suite::cli
