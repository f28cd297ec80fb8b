// The start of every program's main, written once: the net for failures that
// escape a thread, run_program around the whole run, the settings from the
// command line (--help, --version and usage errors end there), the thread
// count read once, the progress meter, and the warning modes of --quiet and
// --strict, set once for the run.
#pragma once

#include <utility>

#include <quorvel-suite/parallel/thread_count.h>

#include "cli/command_line.h"
#include "cli/run_program.h"
#include "recordio/progress.h"
#include "recordio/units.h"

namespace parallel = quorvel_suite::parallel;
namespace recordio = quorvel_suite::recordio;

namespace quorvel_suite::cli {

// Runs run(settings) as the program `line` names and returns the exit status
// for main: run returns the status of a run that ends normally (or nothing,
// for 0). `end_process` is the process's own end (std::_Exit), which main
// hands over for a failure that cannot reach run_program.
template <class S, class Run>
int run_main(const command_line<S>& line, int argc, const char* const* argv, void (*end_process)(int), Run&& run) {
  end_stray_failures_with(end_process);
  return run_program(line.name(), [&] {
    S settings = line.settings_from_arguments(argc, argv);
    settings.common.threads = parallel::thread_count();
    recordio::start_run(line.name());
    const recordio::progress_meter meter(settings.common.progress, settings.common.quiet);
    recordio::silence_warnings(settings.common.quiet);
    recordio::make_warnings_fail(settings.common.strict);
    return run(std::as_const(settings));
  });
}

}  // namespace quorvel_suite::cli
