// team: threads that join a routine while it runs and take part in its
// parallel steps. The routine's thread (the leader) hands each step to the
// team with run(count, work), which calls work(i) for i = 0 .. count-1 on the
// leader and on every thread that has joined, and returns once all count
// calls have returned; between steps the joined threads wait. close() ends
// the team: a thread in join() returns, and one that joins later returns at
// once. What each call computes does not depend on which thread makes it,
// so neither does the result.
//
// - The team must outlive every thread that may join it (a worker of a
//   loop that has not ended yet), and close() must be called once the
//   leader needs the team no more.
// - A step's work must not throw.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace quorvel_suite::parallel {

class team {
 public:
  team() = default;
  team(const team&) = delete;
  team& operator=(const team&) = delete;

  // The leader: work(i) for every i < count, on this thread and the joined ones.
  template <class Work>
  void run(std::int64_t count, Work& work) {
    run_erased(
        count, [](void* w, std::int64_t i) { (*static_cast<Work*>(w))(i); }, &work);
  }

  // Whether any thread has joined so far.
  bool joined() const {
    const std::lock_guard<std::mutex> guard(m_);
    return members_ > 0;
  }

  // A thread that helps: takes calls of every step until the team is closed.
  void join() {
    std::unique_lock<std::mutex> lock(m_);
    if (closed_) return;
    ++members_;
    for (;;) {
      step_cv_.wait(lock, [&] { return closed_ || (work_ != nullptr && next_ < count_); });
      if (closed_) return;
      take(lock);
    }
  }

  void close() {
    {
      const std::lock_guard<std::mutex> guard(m_);
      closed_ = true;
    }
    step_cv_.notify_all();
  }

 private:
  void run_erased(std::int64_t count, void (*work)(void*, std::int64_t), void* arg) {
    std::unique_lock<std::mutex> lock(m_);
    work_ = work;
    arg_ = arg;
    count_ = count;
    next_ = 0;
    done_ = 0;
    if (members_ > 0) step_cv_.notify_all();
    while (done_ < count_) {
      if (next_ < count_) {
        take(lock);
      } else {
        done_cv_.wait(lock);
      }
    }
    work_ = nullptr;
  }

  // Makes the next call of the step outside the lock. Called, and returns,
  // with the lock held.
  void take(std::unique_lock<std::mutex>& lock) {
    const std::int64_t i = next_++;
    void (*const work)(void*, std::int64_t) = work_;
    void* const arg = arg_;
    lock.unlock();
    work(arg, i);
    lock.lock();
    if (++done_ == count_) done_cv_.notify_all();
  }

  mutable std::mutex m_;
  std::condition_variable step_cv_;  // a step has calls left, or the team is closed
  std::condition_variable done_cv_;  // every call of the step has returned
  void (*work_)(void*, std::int64_t) = nullptr;
  void* arg_ = nullptr;
  std::int64_t count_ = 0;
  std::int64_t next_ = 0;
  std::int64_t done_ = 0;
  int members_ = 0;
  bool closed_ = false;
};

}  // namespace quorvel_suite::parallel
