#include "parallel/workers.h"

#include "parallel/ending_signals.h"

namespace parallel {

workers::workers(int count) : count_(count > 0 ? count : 0) {
  if (count_ == 0) {
    chain_ended_ = true;
    return;
  }
  seats_.resize(static_cast<std::size_t>(count_));
  for (int k = 0; k < count_; ++k) {
    seats_[static_cast<std::size_t>(k)].crew = this;
    seats_[static_cast<std::size_t>(k)].k = k;
  }
  {
    const detail::ending_signals_held held;
    const std::lock_guard<std::mutex> guard(m_);
    if (!create(0)) {
      chain_ended_ = true;
      return;
    }
  }
  // Until the first thread runs: a new thread is often queued behind its
  // creator on the creator's CPU, and this one has a table to read.
  std::unique_lock<std::mutex> lock(m_);
  done_cv_.wait(lock, [this] { return started_ > 0; });
}

void* workers::run_seat(void* s) {
  const seat& me = *static_cast<const seat*>(s);
  me.crew->start_from(me.k);
  return nullptr;
}

// Creates thread k, with m_ held; false when the system refuses it.
bool workers::create(int k) {
  seat& s = seats_[static_cast<std::size_t>(k)];
  s.created = pthread_create(&s.id, nullptr, run_seat, &s) == 0;
  return s.created;
}

// Thread k: says it runs, starts thread k + 1 (it inherits the signal mask),
// and goes idle, which lets the new thread run at once if it was queued here.
void workers::start_from(int k) {
  {
    const std::lock_guard<std::mutex> guard(m_);
    ++started_;
    if (k + 1 >= count_ || quit_) {
      chain_ended_ = true;
    } else if (!create(k + 1)) {
      chain_ended_ = true;
    }
  }
  done_cv_.notify_all();
  idle();
}

void workers::idle() {
  std::unique_lock<std::mutex> lock(m_);
  std::uint64_t seen = 0;  // the last job this thread looked at
  for (;;) {
    work_cv_.wait(lock, [&] { return quit_ || (lent_ && job_number_ != seen && taken_ < wanted_); });
    if (quit_) return;
    seen = job_number_;
    ++taken_;
    ++running_;
    void (*const job)(void*) = job_;
    void* const arg = arg_;
    lock.unlock();
    job(arg);
    lock.lock();
    if (--running_ == 0) done_cv_.notify_all();
  }
}

int workers::lend(int count, void (*job)(void*), void* arg) {
  if (count <= 0 || count_ == 0) return 0;
  const int wanted = count < count_ ? count : count_;
  {
    const std::lock_guard<std::mutex> guard(m_);
    if (lent_) return 0;
    lent_ = true;
    ++job_number_;
    wanted_ = wanted;
    taken_ = 0;
    job_ = job;
    arg_ = arg;
  }
  if (wanted == count_) {
    work_cv_.notify_all();
  } else {
    for (int t = 0; t < wanted; ++t) work_cv_.notify_one();
  }
  return wanted;
}

void workers::reclaim() {
  std::unique_lock<std::mutex> lock(m_);
  if (!lent_) return;
  wanted_ = taken_;  // a thread that has not begun the job does not begin it
  done_cv_.wait(lock, [this] { return running_ == 0; });
  lent_ = false;
  job_ = nullptr;
  arg_ = nullptr;
}

workers::~workers() {
  {
    std::unique_lock<std::mutex> lock(m_);
    quit_ = true;
    work_cv_.notify_all();
    // A thread being created still writes its slot.
    done_cv_.wait(lock, [this] { return chain_ended_; });
  }
  work_cv_.notify_all();
  for (const seat& s : seats_)
    if (s.created) pthread_join(s.id, nullptr);
}

}  // namespace parallel
