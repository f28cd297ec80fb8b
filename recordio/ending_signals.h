// The signals that end a run from outside (SIGHUP, SIGINT, SIGQUIT, SIGTERM,
// SIGPIPE), held back in the calling thread while an object of this type
// lives, so that a write of whole records is never cut short by one of them;
// a signal that arrives meanwhile takes effect when the object goes.
#pragma once

#include <signal.h>

namespace recordio::detail {

class ending_signals_held {
 public:
  ending_signals_held() {
    sigset_t held;
    sigemptyset(&held);
    for (const int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) sigaddset(&held, s);
    pthread_sigmask(SIG_BLOCK, &held, &before_);
  }
  ~ending_signals_held() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  ending_signals_held(const ending_signals_held&) = delete;
  ending_signals_held& operator=(const ending_signals_held&) = delete;

 private:
  sigset_t before_;
};

}  // namespace recordio::detail
