// The signals that end a run from outside. SIGHUP, SIGINT, SIGQUIT, SIGTERM
// and SIGPIPE are held back while a write of whole records is under way; the
// four that a run catches (SIGTERM, SIGINT, SIGHUP, SIGPIPE) first let the
// run put its side files in place with the records written so far, and then
// end it as they would have (the same signal, the same status to the shell).
#pragma once

#include <signal.h>

#include <quorvel-suite/parallel/ending_signals.h>

namespace parallel = quorvel_suite::parallel;

namespace quorvel_suite::recordio::detail {

// Holds the ending signals back in the calling thread while it lives, so that
// a write of whole records is never cut short by one of them; a signal that
// arrives meanwhile takes effect when the object goes. The same set as the
// parallel loops' threads hold.
using parallel::detail::ending_signals_held;

// Catches SIGTERM, SIGINT, SIGHUP and SIGPIPE (each one that is not ignored
// already: an ignored signal stays ignored) so that, when one arrives,
// last_words runs first and the process then ends by that signal. last_words
// runs in the signal handler: it may use only what is safe there (write,
// linkat, rename, no allocation, no stdio), and it runs at a moment when no
// units_changing object lives.
void catch_ending_signals(void (*last_words)());

// The caught signal that arrived while a units_changing object lived and
// waits for the last one to go; 0 for none.
int waiting_signal();

// Whether `sig` is caught by catch_ending_signals (not ignored, not left as
// it was).
bool catches(int sig);

// Ends the run by the caught signal `sig` now, as its handler does: the last
// words first, then the process ends by the signal. For the writer of
// standard output, which must not wait for a reader that is gone or stalled
// once a signal has come; safe in a signal handler.
[[noreturn]] void end_by_signal(int sig);

// While an object of this type lives (in the thread that receives the ending
// signals), the records and units that last_words looks at are being changed:
// a caught signal waits until the last such object goes. Cheap: no system call.
class units_changing {
 public:
  units_changing();
  ~units_changing();
  units_changing(const units_changing&) = delete;
  units_changing& operator=(const units_changing&) = delete;
};

}  // namespace quorvel_suite::recordio::detail
