/*
 * Turns the exception that ends a run into an exit status, and through a terminate handler does so
 * for uncaught ones too.
 */
#include "recordio/run_program.h"

#include <cstdlib>
#include <exception>
#include <new>
#include <string>

namespace recordio {

namespace {

void (*stray_end)(int) = nullptr;
std::terminate_handler earlier_handler = nullptr;

[[noreturn]] void on_terminate() {
  if (const std::exception_ptr pending = std::current_exception()) {
    const int status = finish_ending(pending, program_name());
    if (status >= 0) stray_end(status);
  }
  // Reached without a pending exception, with a kind finish_ending does not know (-1), or if
  // stray_end returns.
  if (earlier_handler != nullptr) earlier_handler();
  std::abort();
}

}  // namespace

int finish_ending(const std::exception_ptr& pending, std::string_view program) {
  try {
    std::rethrow_exception(pending);
  } catch (const run_failure& failure) {
    return finish_failed_run(failure);
  } catch (const run_stop& stop) {
    return finish_stopped_run(stop);
  } catch (const run_ended& ended) {
    return finish_run(ended.status);
  } catch (const std::bad_alloc& failure) {
    return finish_memory_failure(failed_bytes(failure), program);
  } catch (...) {
  }
  return -1;
}

void end_stray_failures_with(void (*end_process)(int)) {
  // Installed once only: a second install would save on_terminate as its own earlier handler, and
  // it would call itself endlessly.
  if (stray_end == nullptr) earlier_handler = std::set_terminate(on_terminate);
  stray_end = end_process;
}

}  // namespace recordio
