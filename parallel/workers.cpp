#include <quorvel-suite/parallel/workers.h>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

#include <quorvel-suite/parallel/ending_signals.h>

namespace quorvel_suite::parallel {

namespace {

// Sleeps while `word` holds `expected` (it may return early); the waits of
// the standard library spin and yield first, which takes CPU time from the
// threads that work.
void wait_while(std::atomic<std::uint32_t>& word, std::uint32_t expected) {
  while (word.load(std::memory_order_acquire) == expected)
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void wake_all(std::atomic<std::uint32_t>& word) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
              std::atomic<std::uint32_t>::is_always_lock_free);

}  // namespace

workers::workers(int count) : count_(count > 0 ? count : 0) {
  if (count_ == 0) {
    starting_ended_ = 1;
    return;
  }
  seats_.resize(static_cast<std::size_t>(count_));
  for (int k = 0; k < count_; ++k) {
    seats_[static_cast<std::size_t>(k)].crew = this;
    seats_[static_cast<std::size_t>(k)].k = k;
  }
  {
    const detail::ending_signals_held held;
    if (!create(0)) {
      starting_ended_ = 1;
      return;
    }
  }
  // Until the first thread runs: a new thread is often queued behind its
  // creator on the creator's CPU, and this one has a table to read.
  wait_while(first_started_, 0);
}

void* workers::run_seat(void* s) {
  const seat& me = *static_cast<const seat*>(s);
  me.crew->start_from(me.k);
  return nullptr;
}

// Creates thread k; false when the system refuses it. Only the constructor
// (thread 0) and thread 0 (the others) create threads; the destructor reads
// the seats once starting_ended_ is set.
bool workers::create(int k) {
  seat& s = seats_[static_cast<std::size_t>(k)];
  s.created = pthread_create(&s.id, nullptr, run_seat, &s) == 0;
  return s.created;
}

// Thread k: the first one says it runs, starts the others (they inherit its
// signal mask) and goes idle, as every other does at once. A thread that was
// queued behind the first on its CPU runs when the first goes idle.
void workers::start_from(int k) {
  if (k == 0) {
    first_started_.store(1, std::memory_order_release);
    wake_all(first_started_);
    for (int next = 1; next < count_ && !quit_.load(std::memory_order_acquire); ++next)
      if (!create(next)) break;
    starting_ended_.store(1, std::memory_order_release);
    wake_all(starting_ended_);
  }
  idle();
}

// Waits for the epoch to move on; then ends, or takes a slot of the lent job
// if one is left. A thread may find the epoch moved on more than once for
// one job and take a second slot after its first: the job is then run twice
// on it, one after the other, and the second run finds no work left.
void workers::idle() {
  std::uint32_t seen = 0;
  for (;;) {
    wait_while(epoch_, seen);
    seen = epoch_.load(std::memory_order_acquire);
    if (quit_.load(std::memory_order_acquire)) return;
    if (slots_.fetch_sub(1, std::memory_order_acq_rel) > 0) {
      job_(arg_);
      finished_.fetch_add(1, std::memory_order_release);
      wake_all(finished_);
    }
  }
}

int workers::lend(int count, void (*job)(void*), void* arg) {
  if (count <= 0 || count_ == 0) return 0;
  if (lent_.exchange(true, std::memory_order_acq_rel)) return 0;
  wanted_ = count < count_ ? count : count_;
  job_ = job;
  arg_ = arg;
  finished_before_ = finished_.load(std::memory_order_acquire);
  slots_.store(wanted_, std::memory_order_release);
  epoch_.fetch_add(1, std::memory_order_release);
  wake_all(epoch_);
  return wanted_;
}

void workers::reclaim() {
  if (!lent_.load(std::memory_order_acquire)) return;
  // A slot not taken by now is taken by nobody.
  const int left = slots_.exchange(0, std::memory_order_acq_rel);
  const std::uint32_t takers = static_cast<std::uint32_t>(wanted_ - (left > 0 ? left : 0));
  const std::uint32_t all_done = finished_before_ + takers;
  for (std::uint32_t f = finished_.load(std::memory_order_acquire); f != all_done;
       f = finished_.load(std::memory_order_acquire))
    wait_while(finished_, f);
  job_ = nullptr;
  arg_ = nullptr;
  lent_.store(false, std::memory_order_release);
}

workers::~workers() {
  quit_.store(true, std::memory_order_release);
  epoch_.fetch_add(1, std::memory_order_release);
  wake_all(epoch_);
  // Thread 0 may still be creating the others (each finds quit_ set).
  wait_while(starting_ended_, 0);
  for (const seat& s : seats_)
    if (s.created) pthread_join(s.id, nullptr);
}

}  // namespace quorvel_suite::parallel
