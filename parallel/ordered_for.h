// ordered_for: runs task(i) for i = 0 .. n-1 on several threads and hands the
// results to emit(i, result) on the calling thread, one at a time, in
// increasing i, each as soon as every result before it has been handed over.
// What the caller sees is therefore the same for every thread count.
//
// - The calling thread works on tasks too, so a run never waits for a worker
//   thread to start before the first result.
// - At most `window` results are held at once: no task is started more than
//   window - 1 indices ahead of the next result to emit, so memory is bounded
//   however large n is.
// - emit returns false to stop: no task is started after that, the tasks that
//   are running finish and their results are dropped, and ordered_for returns
//   once every worker thread has ended. It returns the number of results
//   emitted.
// - A task that throws: its exception is rethrown on the calling thread in
//   place of its result (after every earlier result has been emitted and every
//   worker has ended), so the lowest failing index wins, as in a serial loop.
//   An exception thrown by emit (a write that failed) stops the loop the same
//   way and reaches the caller once every worker has ended.
// - Loops may nest (a task that runs a loop of its own): each loop's failure
//   travels up through the task that ran it.
// - threads <= 1 runs everything on the calling thread, in order, with no
//   thread started. A worker that cannot be started is done without.
// - Worker threads hold back the signals that end a run (SIGHUP, SIGINT,
//   SIGQUIT, SIGTERM, SIGPIPE): they reach the calling thread, the one that
//   writes, which keeps its side-file records whole.
// - With a crew (workers.h) the threads other than the calling one are
//   borrowed from it, started before the loop (while a table is read), and
//   given back when the loop ends.
// - ordered_for_beside also runs a side job beside the tasks: side(0) on the
//   first worker thread that begins, before it takes a task, else (one
//   thread, or no worker began) on the calling thread once the loop has
//   ended; either way it has run when the call returns, whatever way the
//   loop ended. With members > 1, the next workers that begin call side(1),
//   side(2) ... up to side(members - 1) before they take tasks (to help
//   side(0), team.h); those no worker takes are not called. The side job
//   must not throw.
// - On the calling thread, the interruption check installed there
//   (interruption.h) is called before every result and every 20 ms while it
//   waits; when it throws, the loop ends as on a task's exception.
// - A call keeps nothing once it returns: no registry, no exit hook.
#pragma once

#include <cstdint>
#include <exception>
#include <type_traits>

#include <quorvel-suite/parallel/ordered_loop.h>
#include <quorvel-suite/parallel/workers.h>

namespace quorvel_suite::parallel {

inline std::int64_t default_window(int threads) { return 64 + 16 * static_cast<std::int64_t>(threads); }

namespace detail {

// ordered_for on `threads` threads, the calling thread included: the others
// are borrowed from `lender` when it is given, else started for the loop.
// A side job that has not run runs when this ends, on the calling thread.
struct side_job {
  void (*job)(void*, int) = nullptr;
  void* arg = nullptr;
  int members = 1;
  bool done = false;  // member 0 has run
  side_job() = default;
  side_job(void (*j)(void*, int), void* a, int m) : job(j), arg(a), members(m < 1 ? 1 : m) {}
  side_job(const side_job&) = delete;
  side_job& operator=(const side_job&) = delete;
  ~side_job() {
    if (job != nullptr && !done) job(arg, 0);
  }
};

template <class Task, class Emit>
std::int64_t ordered_for_on(workers* lender, std::int64_t n, int threads, Task& task, Emit& emit, std::int64_t window,
                            side_job& side) {
  using Result = std::decay_t<decltype(task(std::int64_t{0}))>;
  if (n <= 0) return 0;
  if (threads < 1) threads = 1;
  if (static_cast<std::int64_t>(threads) > n) threads = static_cast<int>(n);
  if (threads == 1) {
    for (std::int64_t i = 0; i < n; ++i) {
      check_interruption();
      if (!emit(i, task(i))) return i + 1;
    }
    return n;
  }
  if (window < static_cast<std::int64_t>(threads)) window = default_window(threads);

  loop_state<Result> state(n, window);
  // An object in every case (a task may be a function), which borrowed
  // threads reach through a pointer.
  auto call = [&task](std::int64_t i) -> decltype(auto) { return task(i); };
  std::exception_ptr failure;
  {
    crew<Result> helpers(state, lender);  // its end stops and joins them, on every way out
    helpers.set_side(side.job, side.arg, side.members, &side.done);
    helpers.start(threads - 1, call);
    failure = hand_over(state, call, emit);
  }
  if (failure) std::rethrow_exception(failure);
  return state.emitted;
}

template <class Task, class Emit>
std::int64_t ordered_for_on(workers* lender, std::int64_t n, int threads, Task& task, Emit& emit, std::int64_t window) {
  side_job none;
  return ordered_for_on(lender, n, threads, task, emit, window, none);
}

}  // namespace detail

template <class Task, class Emit>
std::int64_t ordered_for(std::int64_t n, int threads, Task&& task, Emit&& emit, std::int64_t window = 0) {
  return detail::ordered_for_on(nullptr, n, threads, task, emit, window);
}

// The same with the threads other than the calling one borrowed from `crew`
// (at most threads - 1 of them), none started: threads <= 1, or a crew that
// is lent to another loop (this loop runs inside one of its tasks), runs on
// the calling thread alone.
template <class Task, class Emit>
std::int64_t ordered_for(std::int64_t n, workers& crew, int threads, Task&& task, Emit&& emit,
                         std::int64_t window = 0) {
  return detail::ordered_for_on(&crew, n, threads, task, emit, window);
}

// ordered_for on `crew` with side(member) run beside the tasks (see above).
template <class Side, class Task, class Emit>
std::int64_t ordered_for_beside(std::int64_t n, workers& crew, int threads, Side& side, int members, Task&& task,
                                Emit&& emit, std::int64_t window = 0) {
  detail::side_job job([](void* s, int member) { (*static_cast<Side*>(s))(member); }, &side, members);
  return detail::ordered_for_on(&crew, n, threads, task, emit, window, job);
}

}  // namespace quorvel_suite::parallel
