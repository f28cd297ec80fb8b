/*
 * Rethrows a pending exception to learn which ending of a run it is, and passes it to the matching
 * recordio call, whose status comes back. The terminate handler takes the same path for failures
 * that never reach run_program's catch.
 */
#include "cli/run_program.h"

#include <cstdlib>
#include <exception>
#include <new>
#include <string>

namespace recordio = quorvel_suite::recordio;

namespace quorvel_suite::cli {

namespace {

void (*stray_end)(int) = nullptr;
std::terminate_handler earlier_handler = nullptr;

[[noreturn]] void on_terminate() {
  if (const std::exception_ptr pending = std::current_exception()) {
    const int status = finish_ending(pending, recordio::program_name());
    if (status >= 0) stray_end(status);
  }
  // Reached with no exception pending, or with one that finish_ending answers with -1.
  if (earlier_handler != nullptr) earlier_handler();
  std::abort();
}

}  // namespace

int finish_ending(const std::exception_ptr& pending, std::string_view program) {
  try {
    std::rethrow_exception(pending);
  } catch (const recordio::run_failure& failure) {
    return recordio::finish_failed_run(failure);
  } catch (const recordio::run_stop& stop) {
    return recordio::finish_stopped_run(stop);
  } catch (const recordio::run_ended& ended) {
    return recordio::finish_run(ended.status);
  } catch (const std::bad_alloc& failure) {
    return recordio::finish_memory_failure(recordio::failed_bytes(failure), program);
  } catch (...) {
  }
  return -1;
}

void end_stray_failures_with(void (*end_process)(int)) {
  // Installed once: a second set_terminate would hand back on_terminate as its own earlier
  // handler, which would then call itself without end.
  if (stray_end == nullptr) earlier_handler = std::set_terminate(on_terminate);
  stray_end = end_process;
}

}  // namespace quorvel_suite::cli
