// The ordered parallel loop and the thread count of a run.
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <signal.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <quorvel-suite/parallel/ordered_for.h>
#include <quorvel-suite/parallel/thread_count.h>

#include "e2e.h"
#include "support/no_room_for_threads.h"

namespace parallel = quorvel_suite::parallel;

namespace {

// A task whose duration varies with i, so that threads finish out of order.
std::int64_t uneven(std::int64_t i) {
  if (i % 7 == 3) std::this_thread::sleep_for(std::chrono::microseconds(200));
  return i * i;
}

TEST(OrderedFor, EmitsEveryResultInIndexOrderAtEveryThreadCount) {
  for (const std::int64_t n : {0, 1, 2, 5, 97, 1000}) {
    for (const int threads : {1, 2, 3, 8}) {
      std::vector<std::int64_t> seen;
      const std::int64_t emitted = parallel::ordered_for(n, threads, uneven, [&](std::int64_t i, std::int64_t r) {
        EXPECT_EQ(i, static_cast<std::int64_t>(seen.size()));
        seen.push_back(r);
        return true;
      });
      EXPECT_EQ(emitted, n);
      ASSERT_EQ(static_cast<std::int64_t>(seen.size()), n) << "threads " << threads;
      for (std::int64_t i = 0; i < n; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i * i);
    }
  }
}

TEST(OrderedFor, StopEndsAfterTheStoppingResultWithEveryEarlierTaskDone) {
  for (const int threads : {1, 2, 3, 8}) {
    std::atomic<std::int64_t> highest{-1};
    std::vector<std::int64_t> seen;
    const std::int64_t stop_at = 123;
    const std::int64_t window = 20;
    const std::int64_t emitted = parallel::ordered_for(
        std::int64_t{5000}, threads,
        [&](std::int64_t i) {
          std::int64_t h = highest.load();
          while (i > h && !highest.compare_exchange_weak(h, i)) {
          }
          return uneven(i);
        },
        [&](std::int64_t i, std::int64_t) {
          seen.push_back(i);
          return i != stop_at;
        },
        window);
    EXPECT_EQ(emitted, stop_at + 1);
    ASSERT_EQ(static_cast<std::int64_t>(seen.size()), stop_at + 1);
    EXPECT_EQ(seen.back(), stop_at);
    // No task was started more than a window ahead of the stopping result.
    EXPECT_LT(highest.load(), stop_at + window) << "threads " << threads;
  }
}

TEST(OrderedFor, HoldsAtMostAWindowOfResults) {
  std::atomic<std::int64_t> started{0};
  std::atomic<std::int64_t> done_emitting{0};
  std::atomic<std::int64_t> worst{0};
  const std::int64_t window = 10;
  parallel::ordered_for(
      std::int64_t{2000}, 8,
      [&](std::int64_t i) {
        const std::int64_t ahead = ++started - done_emitting.load();
        std::int64_t w = worst.load();
        while (ahead > w && !worst.compare_exchange_weak(w, ahead)) {
        }
        return uneven(i);
      },
      [&](std::int64_t, std::int64_t) {
        ++done_emitting;
        return true;
      },
      window);
  EXPECT_LE(worst.load(), window);
}

TEST(OrderedFor, TheLowestFailingTaskIsRethrownAfterEveryEarlierResult) {
  for (const int threads : {1, 2, 3, 8}) {
    std::vector<std::int64_t> seen;
    try {
      parallel::ordered_for(
          std::int64_t{3000}, threads,
          [](std::int64_t i) {
            if (i == 400 || i == 401 || i == 2000) throw std::runtime_error(std::to_string(i));
            return uneven(i);
          },
          [&](std::int64_t i, std::int64_t) {
            seen.push_back(i);
            return true;
          });
      ADD_FAILURE() << "no exception at " << threads << " threads";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "400");
    }
    EXPECT_EQ(seen.size(), 400u) << "threads " << threads;
  }
}

TEST(OrderedFor, AnExceptionFromEmitEndsTheLoopAfterTheWorkersFinish) {
  for (const int threads : {1, 4}) {
    std::int64_t count = 0;
    EXPECT_THROW(parallel::ordered_for(std::int64_t{1000}, threads, uneven,
                                       [&](std::int64_t i, std::int64_t) {
                                         ++count;
                                         if (i == 10) throw std::logic_error("emit");
                                         return true;
                                       }),
                 std::logic_error);
    EXPECT_EQ(count, 11);
  }
}

// Tasks that read a table the caller owns: when a failed emit reaches the
// caller, every worker has ended, so that the table may go at once.
TEST(OrderedFor, AFailingEmitReachesTheCallerOnceEveryWorkerHasEnded) {
  for (int round = 0; round < 5; ++round) {
    std::atomic<int> running{0};
    try {
      const std::vector<double> table(1 << 20, 1.0);
      parallel::ordered_for(
          std::int64_t{100000}, 8,
          [&](std::int64_t i) {
            ++running;
            double sum = 0.0;
            for (std::size_t k = 0; k < table.size(); k += 4096) sum += table[k];
            --running;
            return sum + static_cast<double>(i);
          },
          [](std::int64_t i, double) {
            if (i == 50) throw std::runtime_error("cannot write");
            return true;
          });
      ADD_FAILURE() << "the failure of emit was lost";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "cannot write");
      EXPECT_EQ(running.load(), 0) << "a task still runs in round " << round;
    }
  }
}

// Runs probe() on a thread of its own and waits up to `seconds` for it; a
// probe that hangs fails the test, and the process is ended, since its thread
// can be neither joined nor left running.
void within(double seconds, const std::function<void()>& probe) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread t([&] {
    probe();
    const std::lock_guard<std::mutex> guard(m);
    done = true;
    cv.notify_one();
  });
  std::unique_lock<std::mutex> lock(m);
  if (!cv.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return done; })) {
    ADD_FAILURE() << "the probe has not ended after " << seconds << " s";
    std::fprintf(stderr, "the probe hangs: the test process ends here\n");
    std::abort();
  }
  lock.unlock();
  t.join();
}

// Loops inside the tasks of a loop, each on several threads, with a failure
// thrown at some level: the whole nest ends, and the caller receives the
// failure that the serial loop would have met first.
TEST(OrderedFor, NestedLoopsEndWhenAnyLevelFails) {
  struct failing {
    const char* what;
    bool inner_emit;  // the inner emit throws at inner index 50 of outer task 7
    bool inner_task;  // the inner task 30 of outer task 5 throws
    bool outer_emit;  // the outer emit throws at outer index 3
    std::string expected;
  };
  const std::vector<failing> cases = {
      {"an inner emit", true, false, false, "inner emit 7"},
      {"an inner task", false, true, false, "inner task 5"},
      {"the outer emit", false, false, true, "outer emit"},
      {"an inner emit below the outer emit", true, false, true, "outer emit"},
      {"the lowest outer task wins", true, true, false, "inner task 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int round = 0; round < 5; ++round) {
      std::string caught;
      within(20.0, [&] {
        try {
          parallel::ordered_for(
              std::int64_t{64}, 4,
              [&](std::int64_t outer) {
                return parallel::ordered_for(
                    std::int64_t{200}, 4,
                    [&](std::int64_t inner) {
                      if (c.inner_task && outer == 5 && inner == 30)
                        throw std::runtime_error("inner task " + std::to_string(outer));
                      return uneven(inner);
                    },
                    [&](std::int64_t inner, std::int64_t) {
                      if (c.inner_emit && outer == 7 && inner == 50)
                        throw std::runtime_error("inner emit " + std::to_string(outer));
                      return true;
                    });
              },
              [&](std::int64_t outer, std::int64_t) {
                if (c.outer_emit && outer == 3) throw std::runtime_error("outer emit");
                return true;
              });
        } catch (const std::runtime_error& e) {
          caught = e.what();
        }
      });
      EXPECT_EQ(caught, c.expected) << "round " << round;
    }
  }
}

// A loop that starts a worker at every call keeps nothing of it afterwards.
TEST(OrderedFor, ManyCallsHoldTheirMemoryFlat) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers keep their own account of memory";
#else
  // The bytes the allocator has handed out and not taken back, in every arena.
  const auto bytes_in_use = [] {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
  };
  const auto calls = [](int count) {
    std::int64_t sum = 0;
    for (int k = 0; k < count; ++k)
      parallel::ordered_for(
          std::int64_t{2}, 2, [](std::int64_t i) { return i + 1; },
          [&](std::int64_t, std::int64_t v) {
            sum += v;
            return true;
          });
    return sum;
  };
  EXPECT_EQ(calls(1000), 3000);  // every lazily built state in place
  const std::size_t before = bytes_in_use();
  EXPECT_EQ(calls(100000), 300000);
  const std::size_t after = bytes_in_use();
  // 100000 calls that kept as little as 8 bytes each would hold 800000.
  EXPECT_LT(after, before + 65536) << "from " << before << " to " << after << " bytes";
#endif
}

TEST(OrderedFor, WorkersHoldBackTheSignalsThatEndARun) {
  std::vector<int> blocked;
  parallel::ordered_for(
      std::int64_t{64}, 4,
      [](std::int64_t i) {
        sigset_t now;
        pthread_sigmask(SIG_BLOCK, nullptr, &now);
        return std::make_pair(std::this_thread::get_id(),
                              sigismember(&now, SIGTERM) == 1 && sigismember(&now, SIGPIPE) == 1);
        (void)i;
      },
      [&](std::int64_t, std::pair<std::thread::id, bool> r) {
        if (r.first != std::this_thread::get_id()) blocked.push_back(r.second ? 1 : 0);
        return true;
      });
  for (const int b : blocked) EXPECT_EQ(b, 1);
  sigset_t mine;
  pthread_sigmask(SIG_BLOCK, nullptr, &mine);
  EXPECT_EQ(sigismember(&mine, SIGTERM), 0) << "the calling thread keeps its own mask";
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SUITE_SANITIZED 1
#endif

TEST(OrderedFor, ThreadsThatCannotBeStartedAreDoneWithout) {
#ifdef SUITE_SANITIZED
  GTEST_SKIP() << "an address-space limit cannot be set under a sanitizer";
#else
  // In a child whose address space has no room left for a thread's stack,
  // every worker fails to start: the loop still emits every result, in order,
  // on the calling thread (it used to end with std::system_error).
  const auto r = e2e::run_function(
      [] {
        probe::leave_no_room_for_threads();
        std::int64_t expected = 0;
        bool in_order = true;
        try {
          parallel::ordered_for(
              std::int64_t{200}, 8, [](std::int64_t i) { return i * i; },
              [&](std::int64_t i, std::int64_t v) {
                in_order = in_order && i == expected && v == i * i;
                ++expected;
                return true;
              });
        } catch (...) {
          _exit(5);
        }
        _exit(in_order && expected == 200 ? 0 : 6);
      },
      e2e::scratch_dir());
  EXPECT_EQ(r.status, 0) << r.err;
#endif
}

TEST(ThreadCount, FollowsOmpNumThreadsOrTheUsableCpus) {
  struct row {
    const char* setting;
    int cpus;
    int expected;
  };
  const row rows[] = {
      {nullptr, 15, 15}, {nullptr, 2, 2}, {nullptr, 0, 1},    {"1", 15, 1},   {"8", 2, 8},
      {" 3 ", 15, 3},    {"4,2", 15, 4},  {"0", 15, 15},      {"-2", 15, 15}, {"", 15, 15},
      {"two", 15, 15},   {"3x", 15, 15},  {"99999", 4, 1024},
  };
  for (const row& r : rows)
    EXPECT_EQ(parallel::thread_count(r.setting, r.cpus), r.expected) << (r.setting ? r.setting : "(unset)");
  EXPECT_GE(parallel::thread_count(), 1);
}

}  // namespace
