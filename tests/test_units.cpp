// The unit table seen from outside a run: side files, free-form records, and
// the ways a run ends (each one a child process in a scratch directory).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <thread>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e.h"
#include "recordio/memory.h"
#include "recordio/read_free.h"
#include "recordio/units.h"
#include "recordio/work_array.h"
#include "recordio/write_formatted.h"
#include "recordio/write_free.h"
#include "support/printed.h"
#include "support/three_rows.h"

namespace {

namespace fs = std::filesystem;
using probe::run_after_three_rows;
using probe::three_rows;
using probe::three_rows_text;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Points standard output of the running child at `path` (before start_run).
void stdout_to(const char* path) {
  const int fd = open(path, O_WRONLY);
  if (fd < 0) _exit(90);
  dup2(fd, STDOUT_FILENO);
  close(fd);
}

TEST(SideFiles, AWriteToAnUnopenedUnitCreatesFortN) {
  const fs::path dir = e2e::scratch_dir();
  const auto r = e2e::run_function(
      [] {
        recordio::start_run("units");
        recordio::write_free(42, {1.0, 2.5, -3.0});
        recordio::write_formatted(21, "(3Es15.7)", {1.0, -0.0, 1.0E-120});
        recordio::write_free(42, {4.0, 5.0, 6.0});
        recordio::end_run();
      },
      dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(e2e::read_file(dir / "fort.42"), " 1 2.5 -3\n 4 5 6\n");
  EXPECT_EQ(e2e::read_file(dir / "fort.21"), "  1.0000000E+00 -0.0000000E+00  1.0000000-120\n");
}

TEST(SideFiles, ASecondRunLeavesOnlyItsOwnRecords) {
  const fs::path dir = e2e::scratch_dir();
  std::string earlier;
  for (int i = 0; i < 1000; ++i)
    earlier += " a much longer record of an earlier run, number " + std::to_string(i) + "\n";
  e2e::write_file(dir / "fort.42", earlier);
  const auto r = e2e::run_function(
      [] {
        recordio::start_run("units");
        recordio::write_free(42, {1.0, 2.5, -3.0});
        recordio::end_run();
      },
      dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(e2e::read_file(dir / "fort.42"), " 1 2.5 -3\n");
}

TEST(SideFiles, ARunThatNeverWritesLeavesThemAlone) {
  const fs::path dir = e2e::scratch_dir();
  e2e::write_file(dir / "fort.42", "kept from before\n");
  e2e::write_file(dir / "test.dat", "1.0\n");
  const auto before = fs::last_write_time(dir / "fort.42");
  const auto r = e2e::run_function(
      [] {
        recordio::start_run("units");
        // Unit 42 as an input unit and unit 21 never written: no side files.
        recordio::open_old(42, "test.dat");
        double x = 0;
        recordio::read_free(42, {x});
        recordio::close_unit(42);
        recordio::write_free(6, {x});
        recordio::end_run();
      },
      dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, " 1\n");
  EXPECT_EQ(e2e::read_file(dir / "fort.42"), "kept from before\n");
  EXPECT_EQ(fs::last_write_time(dir / "fort.42"), before);
  EXPECT_FALSE(fs::exists(dir / "fort.21"));
}

TEST(SideFiles, AfterCloseTheNextWriteStartsTheFileAfresh) {
  const fs::path dir = e2e::scratch_dir();
  const auto r = e2e::run_function(
      [] {
        recordio::start_run("units");
        recordio::write_free(77, {"first"});
        recordio::close_unit(77);
        recordio::write_free(77, {"second"});
        recordio::end_run();
      },
      dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(e2e::read_file(dir / "fort.77"), " second\n");
}

TEST(SideFiles, ManyRecordsArriveWholeAndInOrder) {
  const fs::path dir = e2e::scratch_dir();
  const auto r = e2e::run_function(
      [] {
        recordio::start_run("units");
        for (int i = 0; i < 100000; ++i) {
          recordio::write_free(42, {static_cast<double>(i)});
          recordio::write_formatted(6, "(4Es19.10E3)", {static_cast<double>(i), 0.0, 0.0, 0.0});
        }
        recordio::end_run();
      },
      dir);
  EXPECT_EQ(r.status, 0);
  const auto side = e2e::records(e2e::read_file(dir / "fort.42"));
  const auto out = e2e::records(r.out);
  ASSERT_EQ(side.size(), 100000u);
  ASSERT_EQ(out.size(), 100000u);
  for (int i : {0, 1, 4095, 50000, 99999}) {
    EXPECT_EQ(side[i].substr(1), std::to_string(i));
    EXPECT_EQ(side[i][0], ' ');
    EXPECT_EQ(out[i].size(), 76u);
  }
  EXPECT_EQ(probe::field(out[99999], 1), "  9.9999000000E+004");
}

// Side files that cannot be created or written: the run fails with the name.
TEST(SideFiles, FailuresToCreateOrWriteEndTheRun) {
  struct failure {
    const char* what;
    bool to_dev_full;  // fort.42 a link to /dev/full; otherwise a directory
    bool close_first;
    const char* message;
  };
  const std::vector<failure> failures = {
      {"fort.42 is a directory", false, false, "units: cannot create fort.42 for unit 42: Is a directory\n"},
      {"the disk is full at the end", true, false, "units: cannot write fort.42 (unit 42): No space left on device\n"},
      {"the disk is full at close", true, true, "units: cannot write fort.42 (unit 42): No space left on device\n"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.what);
    const fs::path dir = e2e::scratch_dir();
    if (f.to_dev_full) {
      fs::create_symlink("/dev/full", dir / "fort.42");
    } else {
      fs::create_directory(dir / "fort.42");
    }
    const bool close_first = f.close_first;
    const auto r = run_after_three_rows(dir, [close_first] {
      recordio::write_free(42, {1.0, 2.0, 3.0});
      if (close_first) recordio::close_unit(42);
      recordio::write_free(21, {"diagnostic"});
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, f.message);
    EXPECT_EQ(r.out, three_rows_text);  // rows written before the failure stay
  }
}

TEST(SideFiles, ALargeWriteToAFullDiskFailsAtOnce) {
  const fs::path dir = e2e::scratch_dir();
  fs::create_symlink("/dev/full", dir / "fort.42");
  const auto r = e2e::run_function(
      [] {
        recordio::start_run("units");
        for (int i = 0; i < 1000000; ++i) recordio::write_free(42, {"a record of some length", static_cast<double>(i)});
        recordio::write_free(6, {"not reached"});
        recordio::end_run();
      },
      dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "units: cannot write fort.42 (unit 42): No space left on device\n");
}

TEST(WriteFree, Records) {
  const fs::path dir = e2e::scratch_dir();
  const auto r = e2e::run_function(
      [] {
        recordio::start_run("units");
        recordio::write_free(6, {"!av=", 1.5f, "standard deviation=", 0.25f});
        recordio::write_free(6, {"ZOLK R104 RCAUCH ... TOO HIGH ACCURACY REQUIRED", -8.0, 0.1, 1e-300});
        recordio::write_free(6, {"  blanks kept  ", 1.0});
        recordio::write_free(6, {nan, inf, -inf, -0.0, 0.1f, 1.0f / 3.0f, 1e21, 5e-324});
        recordio::write_free(6, {});
        for (int i = 0; i < 5000; ++i) recordio::write_free(6, {});  // blank records
        recordio::end_run();
      },
      dir);
  EXPECT_EQ(r.status, 0);
  const auto rows = e2e::records(r.out);
  ASSERT_EQ(rows.size(), 5005u);
  EXPECT_EQ(rows[0], " !av= 1.5 standard deviation= 0.25");
  EXPECT_EQ(rows[1], " ZOLK R104 RCAUCH ... TOO HIGH ACCURACY REQUIRED -8 0.1 1e-300");
  EXPECT_EQ(rows[2], "   blanks kept   1");
  EXPECT_EQ(rows[3], " NaN Infinity -Infinity -0 0.1 0.33333334 1e+21 5e-324");
  EXPECT_EQ(rows[4], " ");
}

TEST(WriteFree, ALongRecordIsNotSplit) {
  const fs::path dir = e2e::scratch_dir();
  const auto r = e2e::run_function(
      [] {
        recordio::start_run("units");
        const std::string word(1 << 20, 'w');
        recordio::write_free(6, {word, word, 1.0});
        recordio::end_run();
      },
      dir);
  EXPECT_EQ(r.status, 0);
  const auto rows = e2e::records(r.out);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].size(), 1u + (1u << 20) + 1u + (1u << 20) + 2u);
}

TEST(WriteFree, UnitsThatTakeNoRecordsEndTheRun) {
  struct misuse {
    const char* what;
    void (*write)();
    const char* message;
  };
  const std::vector<misuse> cases = {
      {"an input unit", [] { recordio::write_free(18, {1.0}); },
       "units: cannot write to unit 18: it is connected to test.dat for reading\n"},
      {"a negative unit",
       [] {
         recordio::write_formatted(-1, "(3Es15.7)", {1.0, 2.0, 3.0});
       },
       "units: cannot write to unit -1: units are non-negative\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = e2e::scratch_dir();
    e2e::write_file(dir / "test.dat", "1\n");
    const auto write = c.write;
    const auto r = run_after_three_rows(dir, [write] {
      recordio::open_old(18, "test.dat");
      write();
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, three_rows_text);
    EXPECT_EQ(e2e::read_file(dir / "test.dat"), "1\n");
  }
}

TEST(RunEndings, StopFailAndNormalEnds) {
  struct ending {
    const char* what;
    void (*finish)();
    int status;
    const char* err;
  };
  const std::vector<ending> endings = {
      {"normal end", [] { recordio::end_run(); }, 0, ""},
      {"stop", [] { recordio::stop_run("failure in polint"); }, 0, "STOP failure in polint\n"},
      {"failure", [] { recordio::fail_run("test.dat holds 1 data row"); }, 1,
       "units: test.dat holds 1 data row\nunits: fort.42 (unit 42) holds the 1 record written before the failure\n"},
      {"input units left open",
       [] {
         recordio::open_old(18, "test.dat");
         recordio::end_run();
       },
       0, ""},
  };
  for (const auto& e : endings) {
    SCOPED_TRACE(e.what);
    const fs::path dir = e2e::scratch_dir();
    e2e::write_file(dir / "test.dat", "1\n");
    const auto finish = e.finish;
    const auto r = run_after_three_rows(dir, [finish] {
      recordio::write_free(42, {1.0, 2.5, -3.0});
      finish();
    });
    EXPECT_EQ(r.status, e.status);
    EXPECT_EQ(r.err, e.err);
    EXPECT_EQ(r.out, three_rows_text);
    EXPECT_EQ(e2e::read_file(dir / "fort.42"), " 1 2.5 -3\n");
  }
}

TEST(RunEndings, WithoutAProgramNameMessagesHaveNoPrefix) {
  const auto r = e2e::run_function([] { recordio::fail_run("plain message"); }, e2e::scratch_dir());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "plain message\n");
}

TEST(RunEndings, FailedWritesToStandardOutputNeverEndWithStatusZero) {
  struct ending {
    const char* what;
    int rows;
    void (*finish)();
    const char* err;
  };
  // One row stays in the buffer until the end. (A child of this test process
  // inherits a standard output that was written before start_run; such a
  // stream sends its first record out at the second write.)
  const std::vector<ending> endings = {
      {"normal end", 1, [] { recordio::end_run(); },
       "units: cannot write to standard output: No space left on device\n"},
      {"many rows: the failure shows at a write", 100000, [] { recordio::end_run(); },
       "units: cannot write to standard output: No space left on device\n"},
      {"stop", 1, [] { recordio::stop_run("failure in polint"); },
       "STOP failure in polint\nunits: cannot write to standard output: No space left on device\n"},
      {"failure", 1, [] { recordio::fail_run("out of memory"); },
       "units: out of memory\nunits: fort.42 (unit 42) holds the 1 record written before the failure\n"
       "units: cannot write to standard output: No space left on device\n"},
      {"close of unit 6", 1,
       [] {
         recordio::close_unit(6);
         recordio::end_run();
       },
       "units: cannot write to standard output: No space left on device\n"
       "units: fort.42 (unit 42) holds the 1 record written before the failure\n"},
  };
  for (const auto& e : endings) {
    SCOPED_TRACE(e.what);
    const fs::path dir = e2e::scratch_dir();
    const int rows = e.rows;
    const auto finish = e.finish;
    const auto r = e2e::run_function(
        [rows, finish] {
          stdout_to("/dev/full");
          recordio::start_run("units");
          for (int i = 0; i < rows; ++i) recordio::write_formatted(6, "(4Es19.10E3)", {1.0, 2.0, 3.0, 4.0});
          recordio::write_free(42, {1.0});
          finish();
        },
        dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, e.err);
  }
}

TEST(RunEndings, ClosedStandardOutputEndsTheRunBeforeAnythingOpens) {
  const fs::path dir = e2e::scratch_dir();
  e2e::write_file(dir / "test.dat", "1\n");
  const auto r = e2e::run_function(
      [] {
        close(STDOUT_FILENO);
        recordio::start_run("units");
        recordio::write_free(42, {1.0});
        three_rows();
        recordio::end_run();
      },
      dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "units: standard output is closed\n");
  EXPECT_FALSE(fs::exists(dir / "fort.42"));
}

TEST(RunEndings, ClosedStandardErrorKeepsSideFilesClean) {
  // Descriptor 2 is closed: the side file opened later must not take it and
  // receive the failure message.
  const fs::path dir = e2e::scratch_dir();
  const auto r = e2e::run_function(
      [] {
        close(STDERR_FILENO);
        recordio::start_run("units");
        recordio::write_free(42, {1.0});
        recordio::fail_run("this message goes nowhere");
      },
      dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(e2e::read_file(dir / "fort.42"), " 1\n");
}

TEST(WorkArrays, ZeroFilled) {
  const auto a = recordio::obtain_reals(1000);
  ASSERT_EQ(a.size(), 1000u);
  for (double x : a) EXPECT_EQ(x, 0.0);
  EXPECT_TRUE(recordio::obtain_reals(0).empty());
}

TEST(WorkArrays, AnArrayThatCannotBeObtainedEndsTheRun) {
  struct request {
    std::int64_t n;
    const char* message;
  };
  std::vector<request> requests = {
      {std::numeric_limits<std::int64_t>::max(), "units: cannot obtain 73786976294838206456 bytes of memory\n"},
      {-1, "units: cannot obtain a work array of -1 reals\n"},
  };
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // Representable, but more than any machine has (the sanitizer's allocator
  // aborts on such a request instead of failing it).
  requests.push_back({std::int64_t{1} << 58, "units: cannot obtain 2305843009213693952 bytes of memory\n"});
#endif
  for (const auto& q : requests) {
    SCOPED_TRACE(q.n);
    const std::int64_t n = q.n;
    const auto r = run_after_three_rows(e2e::scratch_dir(), [n] {
      const auto a = recordio::obtain_reals(n);
      recordio::write_free(6, {static_cast<double>(a.size())});
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, q.message);
    EXPECT_EQ(r.out, three_rows_text);
  }
}

// Standard output into a pipe whose reader has gone: with SIGPIPE at its
// default the run dies quietly by the signal, as command-line tools do; with
// SIGPIPE ignored the broken pipe is a failed write like any other.
TEST(RunEndings, ABrokenPipeOnStandardOutput) {
  struct disposition {
    const char* what;
    void (*handler)(int);
    int status;
    const char* err;
  };
  const std::vector<disposition> cases = {
      {"SIGPIPE default", SIG_DFL, 128 + SIGPIPE, ""},
      {"SIGPIPE ignored", SIG_IGN, 1, "units: cannot write to standard output: Broken pipe\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto handler = c.handler;
    const auto r = e2e::run_function(
        [handler] {
          int fds[2];
          if (pipe(fds) != 0) _exit(90);
          close(fds[0]);
          dup2(fds[1], STDOUT_FILENO);
          close(fds[1]);
          signal(SIGPIPE, handler);
          recordio::start_run("units");
          for (int i = 0; i < 100000; ++i) recordio::write_formatted(6, "(4Es19.10E3)", {1.0, 2.0, 3.0, 4.0});
          recordio::end_run();
        },
        e2e::scratch_dir());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
  }
}

// Record i of the side file below: lengths that vary, so that records fall
// across every block boundary.
std::string side_record(int i) {
  std::string r = "record ";
  r += std::to_string(i);
  r += ' ';
  r.append(static_cast<std::size_t>(i % 97), 'x');
  return r;
}

// Killed while it writes: the caught signals put fort.42 in place with every
// record written so far and write out standard output's waiting records; a
// SIGKILL leaves the file of the earlier run as it was. Until the run ends,
// the earlier file stays untouched.
TEST(SideFiles, ARunKilledAtAnyMomentLeavesTheEarlierFileOrAWholeNewOne) {
  const std::string earlier = "a record of an earlier run\n";
  for (const int sig : {SIGTERM, SIGPIPE, SIGINT, SIGHUP, SIGKILL}) {
    for (const int wait_bytes : {1, 300000, 1000000}) {
      SCOPED_TRACE(std::to_string(sig) + " after " + std::to_string(wait_bytes) + " bytes of standard output");
      const fs::path dir = e2e::scratch_dir();
      e2e::write_file(dir / "fort.42", earlier);
      e2e::write_file(dir / "out.txt", "");
      std::fflush(nullptr);
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(90);
        stdout_to("out.txt");
        recordio::start_run("units");
        for (int i = 0;; ++i) {
          recordio::write_free(42, {side_record(i)});
          recordio::write_free(6, {std::to_string(i)});
        }
      }
      const fs::path out = dir / "out.txt";
      std::error_code ec;
      for (int k = 0; k < 20000; ++k) {
        if (fs::file_size(out, ec) >= static_cast<std::uintmax_t>(wait_bytes)) break;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      EXPECT_EQ(e2e::read_file(dir / "fort.42"), earlier) << "changed during the run";
      kill(pid, sig);
      int wstatus = 0;
      ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
      ASSERT_TRUE(WIFSIGNALED(wstatus));
      EXPECT_EQ(WTERMSIG(wstatus), sig);
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, (std::vector<std::string>{"fort.42", "out.txt"})) << "a temporary file was left";
      bool complete = false;
      const auto rows = e2e::records(e2e::read_file(out), &complete);
      EXPECT_TRUE(complete || rows.empty()) << "standard output ends inside a record";
      EXPECT_FALSE(rows.empty());
      for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i].substr(1), std::to_string(i));
      if (sig == SIGKILL) {
        EXPECT_EQ(e2e::read_file(dir / "fort.42"), earlier);
        continue;
      }
      const auto side = e2e::records(e2e::read_file(dir / "fort.42"), &complete);
      EXPECT_TRUE(complete) << "fort.42 ends inside a record";
      // Both have every record written before the signal: fort.42 gets its
      // record of a step before standard output does.
      EXPECT_TRUE(side.size() == rows.size() || side.size() == rows.size() + 1) << side.size() << " " << rows.size();
      for (std::size_t i = 0; i < side.size(); ++i) ASSERT_EQ(side[i].substr(1), side_record(static_cast<int>(i)));
    }
  }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// More than any machine has: malloc refuses it at once. (The sanitizer's
// allocator aborts on such a request instead, and the replacement of
// operator new is left out of that build.)
constexpr std::size_t too_much = std::size_t{1} << 58;
// Through globals, so that the compiler cannot leave the allocation out.
volatile std::size_t requested = too_much;
char* kept = nullptr;

TEST(Memory, AFailedAllocationEndsTheRunWithTheBytesRequested) {
  struct path {
    const char* what;
    void (*body)();
  };
  const std::vector<path> paths = {
      {"through main_guard",
       [] {
         const int status = recordio::main_guard([] {
           recordio::start_run("units");
           three_rows();
           std::vector<char> v(too_much);
           recordio::write_free(6, {static_cast<double>(v.size())});
         });
         recordio::write_free(6, {"not reached", static_cast<double>(status)});
         recordio::end_run();
       }},
      {"caught nowhere",
       [] {
         // noexcept: the failure cannot reach the test harness's own handler.
         []() noexcept {
           recordio::start_run("units");
           three_rows();
           kept = new char[requested];
           recordio::write_free(6, {static_cast<double>(kept[0])});
           recordio::end_run();
         }();
       }},
      {"in a thread, caught nowhere",
       [] {
         recordio::start_run("units");
         three_rows();
         std::thread([] { std::vector<double> v(too_much / 8); }).join();
         recordio::end_run();
       }},
  };
  for (const auto& p : paths) {
    SCOPED_TRACE(p.what);
    const auto r = e2e::run_function(p.body, e2e::scratch_dir());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "units: cannot obtain 288230376151711744 bytes of memory\n");
    EXPECT_EQ(r.out, three_rows_text);
  }
}

TEST(Memory, AWorkerTurnsAFailedAllocationIntoAValue) {
  // No run ends: the thread catches the failure and hands back its size.
  std::size_t bytes = 0;
  std::thread([&bytes] {
    try {
      std::vector<char> v(too_much);
    } catch (const recordio::out_of_memory& failure) {
      bytes = failure.bytes();
    }
  }).join();
  EXPECT_EQ(bytes, too_much);
  EXPECT_EQ(new (std::nothrow) char[too_much], nullptr);
  EXPECT_EQ(recordio::memory_message(recordio::out_of_memory(24)), "cannot obtain 24 bytes of memory");
  EXPECT_EQ(recordio::memory_message(std::bad_alloc()), "cannot obtain memory");
  EXPECT_EQ(recordio::memory_message(std::size_t{24}), "cannot obtain 24 bytes of memory");
  EXPECT_EQ(recordio::memory_message(std::size_t{0}), "cannot obtain memory");
}
#endif

TEST(RunEndings, AHarnessCatchesEveryEndingAndResetsTheUnits) {
  const fs::path dir = e2e::scratch_dir();
  e2e::write_file(dir / "t.dat", "1 2\n");
  const auto r = e2e::run_function(
      [] {
        recordio::set_run_ending(recordio::throw_run_ended);
        std::vector<double> statuses;
        const auto ending = [&statuses](void (*body)()) {
          try {
            body();
          } catch (const recordio::run_ended& ended) {
            statuses.push_back(ended.status);
          }
          recordio::reset_units();
        };
        ending([] {
          recordio::start_run("units");
          recordio::write_free(42, {1.0});
          recordio::fail_run("first");
        });
        ending([] {
          recordio::start_run("units");
          recordio::write_free(43, {2.0});  // dropped by the reset: fort.43 never appears
          recordio::open_old(18, "t.dat");
          throw recordio::run_ended{7};
        });
        ending([] {
          double a = 0;
          recordio::read_free(18, {a});  // unit 18 was reset
        });
        ending([] { recordio::stop_run("stopped"); });
        ending([] { recordio::end_run(); });
        recordio::set_run_ending(nullptr);
        recordio::start_run("units");
        recordio::write_free(6, {statuses[0], statuses[1], statuses[2], statuses[3], statuses[4]});
        recordio::end_run();
      },
      dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, " 1 7 1 0 0\n");
  EXPECT_EQ(r.err,
            "units: first\nunits: fort.42 (unit 42) holds the 1 record written before the failure\n"
            "cannot read from unit 18: no file is connected to it for reading\nSTOP stopped\n");
  EXPECT_EQ(e2e::read_file(dir / "fort.42"), " 1\n");
  EXPECT_FALSE(fs::exists(dir / "fort.43"));
}

}  // namespace
