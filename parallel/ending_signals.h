// The signals that end a run, held back by every thread the parallel loops
// use, so that they reach the program's own thread, which writes the output
// and keeps its side-file records whole.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <initializer_list>

namespace quorvel_suite::parallel::detail {

// Blocks the signals that end a run (SIGHUP, SIGINT, SIGQUIT, SIGTERM,
// SIGPIPE) in the calling thread for its lifetime, so that the threads it
// starts inherit the mask; the old mask comes back at the end of the scope.
class ending_signals_held {
 public:
  ending_signals_held() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~ending_signals_held() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  ending_signals_held(const ending_signals_held&) = delete;
  ending_signals_held& operator=(const ending_signals_held&) = delete;

 private:
  sigset_t old_;
};

}  // namespace quorvel_suite::parallel::detail
