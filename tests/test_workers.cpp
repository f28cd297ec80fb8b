// The crew of threads started ahead of the loops, and ordered_for on it.
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <quorvel-suite/parallel/ordered_for.h>
#include <quorvel-suite/parallel/team.h>
#include <quorvel-suite/parallel/workers.h>

#include "e2e.h"
#include "support/no_room_for_threads.h"

namespace parallel = quorvel_suite::parallel;

namespace {

// A task whose duration varies with i, so that threads finish out of order.
std::int64_t uneven(std::int64_t i) {
  if (i % 7 == 3) std::this_thread::sleep_for(std::chrono::microseconds(200));
  return i * i;
}

// ordered_for on `crew` with `threads` threads: the results emitted, checked
// to come in index order.
std::vector<std::int64_t> squares(parallel::workers& crew, std::int64_t n, int threads) {
  std::vector<std::int64_t> seen;
  const std::int64_t emitted = parallel::ordered_for(n, crew, threads, uneven, [&](std::int64_t i, std::int64_t r) {
    EXPECT_EQ(i, static_cast<std::int64_t>(seen.size()));
    seen.push_back(r);
    return true;
  });
  EXPECT_EQ(emitted, static_cast<std::int64_t>(seen.size()));
  return seen;
}

std::vector<std::int64_t> expected_squares(std::int64_t n) {
  std::vector<std::int64_t> v;
  for (std::int64_t i = 0; i < n; ++i) v.push_back(i * i);
  return v;
}

TEST(Workers, OneCrewServesLoopAfterLoopAtEveryThreadCount) {
  // Crews smaller than, equal to and larger than what a loop asks for; the
  // same crew for every loop, right after it is made (its threads may still
  // be starting) and later.
  for (const int size : {0, 1, 3, 8}) {
    parallel::workers crew(size);
    EXPECT_EQ(crew.size(), size);
    for (const int threads : {1, 2, 4, 9}) {
      for (const std::int64_t n : {0, 1, 2, 5, 300}) {
        EXPECT_EQ(squares(crew, n, threads), expected_squares(n)) << "crew " << size << ", threads " << threads;
      }
    }
  }
}

TEST(Workers, TheThreadsOfALoopComeFromTheCrewAndNoneIsStarted) {
  parallel::workers crew(4);
  std::set<std::thread::id> first;
  std::mutex m;
  auto run = [&](std::set<std::thread::id>& ids) {
    parallel::ordered_for(
        std::int64_t{400}, crew, 5,
        [&](std::int64_t i) {
          const std::lock_guard<std::mutex> guard(m);
          ids.insert(std::this_thread::get_id());
          return uneven(i);
        },
        [](std::int64_t, std::int64_t) { return true; });
  };
  run(first);
  std::set<std::thread::id> second;
  run(second);
  first.erase(std::this_thread::get_id());
  second.erase(std::this_thread::get_id());
  EXPECT_LE(first.size(), 4u);
  for (const std::thread::id& id : second) EXPECT_EQ(first.count(id) + 1, 2u) << "a thread outside the crew";
}

TEST(Workers, CrewThreadsHoldBackTheEndingSignalsAndAreBoundToNoCpu) {
  cpu_set_t mine_cpus;
  ASSERT_EQ(sched_getaffinity(0, sizeof mine_cpus, &mine_cpus), 0);
  parallel::workers crew(3);
  struct seen {
    bool signals_held;
    bool same_cpus;
    bool caller;
  };
  std::vector<seen> all;
  const std::thread::id caller = std::this_thread::get_id();
  parallel::ordered_for(
      std::int64_t{200}, crew, 4,
      [&](std::int64_t i) {
        sigset_t now;
        pthread_sigmask(SIG_BLOCK, nullptr, &now);
        bool held = true;
        for (const int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) held = held && sigismember(&now, s) == 1;
        cpu_set_t cpus;
        const bool same = sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_EQUAL(&cpus, &mine_cpus);
        uneven(i);
        return seen{held, same, std::this_thread::get_id() == caller};
      },
      [&](std::int64_t, seen s) {
        all.push_back(s);
        return true;
      });
  // The crew's threads hold the signals back, the calling thread keeps its
  // mask (it takes them); all run wherever the process may.
  int on_crew = 0;
  for (const seen& s : all) {
    EXPECT_TRUE(s.same_cpus);
    EXPECT_EQ(s.signals_held, !s.caller);
    if (!s.caller) ++on_crew;
  }
  EXPECT_GT(on_crew, 0) << "with tasks that sleep, the crew runs some of them";
}

TEST(Workers, ALoopInsideATaskRunsOnItsOwnThreadWhileTheCrewIsLent) {
  parallel::workers crew(3);
  std::vector<std::int64_t> sums;
  parallel::ordered_for(
      std::int64_t{40}, crew, 4,
      [&](std::int64_t i) {
        std::int64_t sum = 0;
        const std::thread::id here = std::this_thread::get_id();
        bool elsewhere = false;
        parallel::ordered_for(
            i, crew, 4,
            [&](std::int64_t k) {
              elsewhere = elsewhere || std::this_thread::get_id() != here;
              return k;
            },
            [&](std::int64_t, std::int64_t k) {
              sum += k;
              return true;
            });
        return elsewhere ? -1 : sum;
      },
      [&](std::int64_t, std::int64_t s) {
        sums.push_back(s);
        return true;
      });
  ASSERT_EQ(sums.size(), 40u);
  for (std::int64_t i = 0; i < 40; ++i) EXPECT_EQ(sums[static_cast<std::size_t>(i)], i * (i - 1) / 2) << i;
  // Lent no more, the crew serves the next loop.
  EXPECT_EQ(squares(crew, 100, 4), expected_squares(100));
}

TEST(Workers, FailuresAndStopsReturnTheCrewForTheNextLoop) {
  parallel::workers crew(4);
  // The lowest failing task wins, after every earlier result.
  std::int64_t emitted = 0;
  EXPECT_THROW(parallel::ordered_for(
                   std::int64_t{500}, crew, 5,
                   [](std::int64_t i) {
                     if (i == 77 || i == 300) throw std::runtime_error("task");
                     return uneven(i);
                   },
                   [&](std::int64_t i, std::int64_t) {
                     EXPECT_EQ(i, emitted);
                     ++emitted;
                     return true;
                   }),
               std::runtime_error);
  EXPECT_EQ(emitted, 77);
  // An exception from emit.
  EXPECT_THROW(parallel::ordered_for(std::int64_t{500}, crew, 5, uneven,
                                     [](std::int64_t i, std::int64_t) {
                                       if (i == 20) throw std::logic_error("emit");
                                       return true;
                                     }),
               std::logic_error);
  // A stop.
  EXPECT_EQ(
      parallel::ordered_for(std::int64_t{500}, crew, 5, uneven, [](std::int64_t i, std::int64_t) { return i < 9; }),
      10);
  EXPECT_EQ(squares(crew, 200, 5), expected_squares(200));
}

TEST(Workers, ASideJobRunsOnceBesideTheTasksHoweverTheLoopEnds) {
  // On a worker when one begins (it then runs while the tasks do), else on
  // the calling thread; done when the loop returns, also after a stop, a
  // failure, an empty loop or a crew lent to another loop.
  parallel::workers crew(3);
  const std::thread::id caller = std::this_thread::get_id();
  struct side_record {
    std::atomic<int> runs{0};
    std::thread::id on;
  };
  const auto side_of = [](side_record& r) {
    return [&r](int member) {
      EXPECT_EQ(member, 0);
      r.on = std::this_thread::get_id();
      r.runs.fetch_add(1);
    };
  };
  for (const int threads : {1, 2, 4}) {
    for (const std::int64_t n : {0, 1, 300}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, " << n << " tasks");
      side_record r;
      auto side = side_of(r);
      std::vector<std::int64_t> seen;
      parallel::ordered_for_beside(n, crew, threads, side, 1, uneven, [&](std::int64_t, std::int64_t v) {
        seen.push_back(v);
        return true;
      });
      EXPECT_EQ(seen, expected_squares(n));
      EXPECT_EQ(r.runs.load(), 1);
      if (threads == 1 || n <= 1) {
        EXPECT_EQ(r.on, caller);
      }
    }
  }
  {
    // The side job holds the first worker while the others finish the loop:
    // the tasks are not kept waiting for it.
    side_record r;
    std::atomic<bool> release{false};
    auto side = [&](int) {
      r.on = std::this_thread::get_id();
      r.runs.fetch_add(1);
      while (!release.load()) std::this_thread::sleep_for(std::chrono::microseconds(50));
    };
    std::int64_t emitted = 0;
    parallel::ordered_for_beside(std::int64_t{400}, crew, 4, side, 1, uneven, [&](std::int64_t i, std::int64_t) {
      if (i == 399) release = true;
      ++emitted;
      return true;
    });
    EXPECT_EQ(emitted, 400);
    EXPECT_EQ(r.runs.load(), 1);
  }
  {
    side_record r;
    auto side = side_of(r);
    EXPECT_EQ(parallel::ordered_for_beside(std::int64_t{500}, crew, 4, side, 1, uneven,
                                           [](std::int64_t i, std::int64_t) { return i < 2; }),
              3);
    EXPECT_EQ(r.runs.load(), 1);
  }
  {
    side_record r;
    auto side = side_of(r);
    EXPECT_THROW(parallel::ordered_for_beside(std::int64_t{500}, crew, 4, side, 1, uneven,
                                              [](std::int64_t i, std::int64_t) {
                                                if (i == 5) throw std::logic_error("emit");
                                                return true;
                                              }),
                 std::logic_error);
    EXPECT_EQ(r.runs.load(), 1);
  }
  {
    // Inside a task of a loop that holds the crew: no worker, the caller runs it.
    std::atomic<int> inner_runs{0};
    parallel::ordered_for(
        std::int64_t{6}, crew, 4,
        [&](std::int64_t) {
          side_record r;
          auto side = side_of(r);
          parallel::ordered_for_beside(std::int64_t{20}, crew, 4, side, 1, uneven,
                                       [](std::int64_t, std::int64_t) { return true; });
          inner_runs.fetch_add(r.runs.load());
          return 0;
        },
        [](std::int64_t, int) { return true; });
    EXPECT_EQ(inner_runs.load(), 6);
  }
  EXPECT_EQ(squares(crew, 100, 4), expected_squares(100));
}

TEST(Workers, ASideJobsHelpersJoinItsTeamAndEveryStepIsDoneOnce) {
  // side(0) leads a team through steps of many calls; side(1) and side(2),
  // on the next workers, join it. Every call of every step is made once,
  // whoever makes it, and the helpers return when the leader closes the
  // team, also when they come after that. Members no worker takes are not
  // called.
  parallel::workers crew(5);
  for (const int threads : {1, 2, 3, 6}) {
    for (const int round : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, round " << round);
      parallel::team helpers;
      std::vector<std::atomic<int>> calls(3 * 200);
      std::atomic<int> members_called{0};
      auto side = [&](int member) {
        members_called.fetch_add(1);
        if (member > 0) {
          helpers.join();
          return;
        }
        for (int step = 0; step < 3; ++step) {
          auto work = [&](std::int64_t i) {
            if (i % 13 == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
            calls[static_cast<std::size_t>(step * 200 + i)].fetch_add(1);
          };
          helpers.run(200, work);
          // The step is whole before the next begins.
          for (int i = 0; i < 200; ++i) ASSERT_EQ(calls[static_cast<std::size_t>(step * 200 + i)].load(), 1);
        }
        helpers.close();
      };
      const std::int64_t n = round == 0 ? 300 : 3;
      parallel::ordered_for_beside(n, crew, threads, side, 3, uneven, [](std::int64_t, std::int64_t) { return true; });
      for (const auto& c : calls) EXPECT_EQ(c.load(), 1);
      EXPECT_GE(members_called.load(), 1);
      EXPECT_LE(members_called.load(), std::min(3, threads - 1 > 0 ? threads - 1 : 1));
    }
  }
  EXPECT_EQ(squares(crew, 100, 4), expected_squares(100));
}

TEST(Workers, ACrewEndsAtOnceWhetherItsThreadsAreStartingIdleOrDone) {
  for (int k = 0; k < 50; ++k) {
    parallel::workers starting(8);  // ended while its chain may still be starting threads
  }
  parallel::workers idle(8);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(squares(idle, 50, 9), expected_squares(50));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SUITE_SANITIZED 1
#endif

TEST(Workers, ACrewWhoseThreadsCannotBeCreatedLeavesTheWorkToTheCaller) {
#ifdef SUITE_SANITIZED
  GTEST_SKIP() << "an address-space limit cannot be set under a sanitizer";
#else
  const auto r = e2e::run_function(
      [] {
        probe::leave_no_room_for_threads();
        parallel::workers crew(8);
        std::int64_t expected = 0;
        bool in_order = true;
        parallel::ordered_for(
            std::int64_t{200}, crew, 9, [](std::int64_t i) { return i * i; },
            [&](std::int64_t i, std::int64_t v) {
              in_order = in_order && i == expected && v == i * i;
              ++expected;
              return true;
            });
        _exit(in_order && expected == 200 ? 0 : 6);
      },
      e2e::scratch_dir());
  EXPECT_EQ(r.status, 0) << r.err;
#endif
}

}  // namespace
