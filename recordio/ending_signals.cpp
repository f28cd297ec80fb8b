#include "recordio/ending_signals.h"

#include <unistd.h>
#include <atomic>

#include <cerrno>

namespace quorvel_suite::recordio::detail {

namespace {

volatile sig_atomic_t changing = 0;  // units_changing objects alive
volatile sig_atomic_t waiting = 0;   // a caught signal that arrived meanwhile
void (*words)() = nullptr;

constexpr int caught[] = {SIGTERM, SIGINT, SIGHUP, SIGPIPE};

extern "C" void on_ending_signal(int sig) {
  if (changing != 0) {
    waiting = sig;
    return;
  }
  end_by_signal(sig);
}

}  // namespace

int waiting_signal() { return waiting; }

bool catches(int sig) {
  struct sigaction now {};
  return sigaction(sig, nullptr, &now) == 0 && now.sa_handler == on_ending_signal;
}

void end_by_signal(int sig) {
  if (words != nullptr) words();
  // Ends the process by the same signal: its own action again, and the signal
  // (held back here) let through.
  struct sigaction own {};
  own.sa_handler = SIG_DFL;
  sigemptyset(&own.sa_mask);
  sigaction(sig, &own, nullptr);
  raise(sig);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  // Not reached: the signal has ended the process.
  for (;;) pause();
}

void catch_ending_signals(void (*last_words)()) {
  words = last_words;
  struct sigaction action {};
  action.sa_handler = on_ending_signal;
  action.sa_flags = SA_RESTART;
  // No second ending signal interrupts the last words of the first.
  sigemptyset(&action.sa_mask);
  for (const int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) sigaddset(&action.sa_mask, s);
  for (const int s : caught) {
    struct sigaction before {};
    if (sigaction(s, nullptr, &before) != 0) continue;
    if (before.sa_handler == SIG_IGN) continue;
    sigaction(s, &action, nullptr);
  }
}

units_changing::units_changing() {
  changing = changing + 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

units_changing::~units_changing() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  changing = changing - 1;
  if (changing == 0 && waiting != 0) {
    const int sig = waiting;
    waiting = 0;
    raise(sig);
  }
}

}  // namespace quorvel_suite::recordio::detail
