#include "recordio/run_program.h"

#include <cstdlib>
#include <exception>

namespace recordio {

namespace {

void (*stray_end)(int) = nullptr;
std::terminate_handler earlier_handler = nullptr;

// The status of the run that the pending exception ends, or -1 when it is
// none of the run's endings.
int finish_stray(const std::exception_ptr& pending) {
  try {
    std::rethrow_exception(pending);
  } catch (const run_failure& failure) {
    return finish_failed_run(failure);
  } catch (const run_stop& stop) {
    return finish_stopped_run(stop);
  } catch (const run_ended& ended) {
    return finish_run(ended.status);
  } catch (const std::bad_alloc& failure) {
    return finish_failed_run(run_failure(memory_message(failure), 1, std::string(program_name())));
  } catch (...) {
  }
  return -1;
}

[[noreturn]] void on_terminate() {
  if (const std::exception_ptr pending = std::current_exception()) {
    const int status = finish_stray(pending);
    if (status >= 0) stray_end(status);
  }
  if (earlier_handler != nullptr) earlier_handler();
  std::abort();
}

}  // namespace

void end_stray_failures_with(void (*end_process)(int)) {
  if (stray_end == nullptr) earlier_handler = std::set_terminate(on_terminate);
  stray_end = end_process;
}

}  // namespace recordio
