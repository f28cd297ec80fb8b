// The unit table seen from outside a run: side files, free-form records, and
// the ways a run ends (whole runs, each one a child process in a scratch
// directory), and the endings as the exceptions they are, in this process.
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

#include <quorvel-suite/parallel/ordered_for.h>

#include "e2e.h"
#include "recordio/memory.h"
#include "recordio/read_free.h"
#include "recordio/units.h"
#include "recordio/work_array.h"
#include "recordio/write_formatted.h"
#include "recordio/write_free.h"
#include "support/printed.h"
#include "support/run_ending.h"
#include "support/three_rows.h"

namespace parallel = quorvel_suite::parallel;
namespace recordio = quorvel_suite::recordio;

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
  const auto r = probe::run_units(
      [] {
        recordio::start_run("units");
        recordio::write_free(42, {1.0, 2.5, -3.0});
        recordio::write_formatted(21, "(3Es15.7)", {1.0, -0.0, 1.0E-120});
        recordio::write_free(42, {4.0, 5.0, 6.0});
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
  const auto r = probe::run_units(
      [] {
        recordio::start_run("units");
        recordio::write_free(42, {1.0, 2.5, -3.0});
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
  const auto r = probe::run_units(
      [] {
        recordio::start_run("units");
        // Unit 42 as an input unit and unit 21 never written: no side files.
        recordio::open_old(42, "test.dat");
        double x = 0;
        recordio::read_free(42, {x});
        recordio::close_unit(42);
        recordio::write_free(6, {x});
      },
      dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, " 1\n");
  EXPECT_EQ(e2e::read_file(dir / "fort.42"), "kept from before\n");
  EXPECT_EQ(fs::last_write_time(dir / "fort.42"), before);
  EXPECT_FALSE(fs::exists(dir / "fort.21"));
}

// A side file replaces the earlier one, keeping its permissions; one whose
// name is a symbolic link is written through the link, in place, as always.
TEST(SideFiles, AnEarlierFileIsReplacedAndALinkIsWrittenThrough) {
  const fs::path dir = e2e::scratch_dir();
  e2e::write_file(dir / "fort.42", "earlier\n");
  fs::permissions(dir / "fort.42", fs::perms::owner_read | fs::perms::owner_write);
  e2e::write_file(dir / "target", "earlier target\n");
  fs::create_symlink("target", dir / "fort.21");
  const auto r = probe::run_units(
      [] {
        recordio::start_run("units");
        recordio::write_free(42, {1.0});
        recordio::write_free(21, {2.0});
      },
      dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(e2e::read_file(dir / "fort.42"), " 1\n");
  EXPECT_EQ(fs::status(dir / "fort.42").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(fs::is_symlink(dir / "fort.21"));
  EXPECT_EQ(e2e::read_file(dir / "target"), " 2\n");
}

TEST(SideFiles, AfterCloseTheNextWriteStartsTheFileAfresh) {
  const fs::path dir = e2e::scratch_dir();
  const auto r = probe::run_units(
      [] {
        recordio::start_run("units");
        recordio::write_free(77, {"first"});
        recordio::close_unit(77);
        recordio::write_free(77, {"second"});
      },
      dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(e2e::read_file(dir / "fort.77"), " second\n");
}

TEST(SideFiles, ManyRecordsArriveWholeAndInOrder) {
  const fs::path dir = e2e::scratch_dir();
  const auto r = probe::run_units(
      [] {
        recordio::start_run("units");
        for (int i = 0; i < 100000; ++i) {
          recordio::write_free(42, {static_cast<double>(i)});
          recordio::write_formatted(6, "(4Es19.10E3)", {static_cast<double>(i), 0.0, 0.0, 0.0});
        }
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
  const auto r = probe::run_units(
      [] {
        recordio::start_run("units");
        for (int i = 0; i < 1000000; ++i) recordio::write_free(42, {"a record of some length", static_cast<double>(i)});
        recordio::write_free(6, {"not reached"});
      },
      dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "units: cannot write fort.42 (unit 42): No space left on device\n");
}

TEST(WriteFree, Records) {
  const fs::path dir = e2e::scratch_dir();
  const auto r = probe::run_units(
      [] {
        recordio::start_run("units");
        recordio::write_free(6, {"!av=", 1.5f, "standard deviation=", 0.25f});
        recordio::write_free(6, {"ZOLK R104 RCAUCH ... TOO HIGH ACCURACY REQUIRED", -8.0, 0.1, 1e-300});
        recordio::write_free(6, {"  blanks kept  ", 1.0});
        recordio::write_free(6, {nan, inf, -inf, -0.0, 0.1f, 1.0f / 3.0f, 1e21, 5e-324});
        recordio::write_free(6, {});
        for (int i = 0; i < 5000; ++i) recordio::write_free(6, {});  // blank records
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
  const auto r = probe::run_units(
      [] {
        recordio::start_run("units");
        const std::string word(1 << 20, 'w');
        recordio::write_free(6, {word, word, 1.0});
      },
      dir);
  EXPECT_EQ(r.status, 0);
  const auto rows = e2e::records(r.out);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].size(), 1u + (1u << 20) + 1u + (1u << 20) + 2u);
}

TEST(WriteFree, UnitsThatTakeNoRecordsAreFailures) {
  struct misuse {
    const char* what;
    void (*write)();
    const char* message;
  };
  const std::vector<misuse> cases = {
      {"an input unit", [] { recordio::write_free(18, {1.0}); },
       "cannot write to unit 18: it is connected to test.dat for reading"},
      {"a negative unit",
       [] {
         recordio::write_formatted(-1, "(3Es15.7)", {1.0, 2.0, 3.0});
       },
       "cannot write to unit -1: units are non-negative"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = e2e::scratch_dir();
    e2e::write_file(dir / "test.dat", "1\n");
    const probe::in_directory here(dir);
    const auto write = c.write;
    EXPECT_EQ(probe::failure_of([write] {
                recordio::open_old(18, "test.dat");
                write();
              }),
              c.message);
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
      {"normal end", [] {}, 0, ""},
      {"stop", [] { recordio::stop_run("failure in polint"); }, 0, "STOP failure in polint\n"},
      {"failure", [] { recordio::fail_run("test.dat holds 1 data row"); }, 1,
       "units: test.dat holds 1 data row\nunits: fort.42 (unit 42) holds the 1 record written before the failure\n"},
      {"input units left open", [] { recordio::open_old(18, "test.dat"); }, 0, ""},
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
  try {
    recordio::fail_run("plain message");
    ADD_FAILURE() << "fail_run returned";
  } catch (const recordio::run_failure& f) {
    EXPECT_EQ(f.line(), "plain message");
    EXPECT_EQ(f.status(), 1);
  }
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
      {"normal end", 1, [] {},
       "units: cannot write to standard output: No space left on device\n"
       "units: fort.42 (unit 42) holds the 1 record written before the failure\n"},
      {"many rows: the failure shows at a write", 100000, [] {},
       "units: cannot write to standard output: No space left on device\n"},
      {"stop", 1, [] { recordio::stop_run("failure in polint"); },
       "STOP failure in polint\nunits: cannot write to standard output: No space left on device\n"
       "units: fort.42 (unit 42) holds the 1 record written before the failure\n"},
      {"failure", 1, [] { recordio::fail_run("out of memory"); },
       "units: out of memory\nunits: fort.42 (unit 42) holds the 1 record written before the failure\n"
       "units: cannot write to standard output: No space left on device\n"},
      {"close of unit 6", 1, [] { recordio::close_unit(6); },
       "units: cannot write to standard output: No space left on device\n"
       "units: fort.42 (unit 42) holds the 1 record written before the failure\n"},
  };
  for (const auto& e : endings) {
    SCOPED_TRACE(e.what);
    const fs::path dir = e2e::scratch_dir();
    const int rows = e.rows;
    const auto finish = e.finish;
    const auto r = probe::run_units(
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
  const auto r = probe::run_units(
      [] {
        close(STDOUT_FILENO);
        recordio::start_run("units");
        recordio::write_free(42, {1.0});
        three_rows();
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
  const auto r = probe::run_units(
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

TEST(WorkArrays, AnArrayThatCannotBeObtainedIsAFailure) {
  struct request {
    std::int64_t n;
    const char* message;
  };
  std::vector<request> requests = {
      {std::numeric_limits<std::int64_t>::max(), "cannot obtain 73786976294838206456 bytes of memory"},
      {-1, "cannot obtain a work array of -1 reals"},
  };
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // Representable, but more than any machine has (the sanitizer's allocator
  // aborts on such a request instead of failing it).
  requests.push_back({std::int64_t{1} << 58, "cannot obtain 2305843009213693952 bytes of memory"});
#endif
  for (const auto& q : requests) {
    SCOPED_TRACE(q.n);
    const std::int64_t n = q.n;
    EXPECT_EQ(probe::failure_of([n] { ADD_FAILURE() << recordio::obtain_reals(n).size() << " reals obtained"; }),
              q.message);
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
    const auto r = probe::run_units(
        [handler] {
          int fds[2];
          if (pipe(fds) != 0) _exit(90);
          close(fds[0]);
          dup2(fds[1], STDOUT_FILENO);
          close(fds[1]);
          signal(SIGPIPE, handler);
          recordio::start_run("units");
          for (int i = 0; i < 100000; ++i) recordio::write_formatted(6, "(4Es19.10E3)", {1.0, 2.0, 3.0, 4.0});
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
// the earlier file stays untouched. The records come from a loop on the
// calling thread, or from the emit of an ordered loop whose workers build
// them: the signal then reaches the thread that writes, between two records.
// (The two ways of writing are two tests, which run side by side.)
class SideFilesKilled : public testing::TestWithParam<bool> {};

TEST_P(SideFilesKilled, ARunKilledAtAnyMomentLeavesTheEarlierFileOrAWholeNewOne) {
  const std::string earlier = "a record of an earlier run\n";
  const bool looped = GetParam();
  for (const int sig : {SIGTERM, SIGPIPE, SIGINT, SIGHUP, SIGKILL}) {
    for (const int wait_bytes : {1, 300000, 1000000}) {
      SCOPED_TRACE(std::string(looped ? "ordered loop, " : "") + std::to_string(sig) + " after " +
                   std::to_string(wait_bytes) + " bytes of standard output");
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
        if (!looped)
          for (int i = 0;; ++i) {
            recordio::write_free(42, {side_record(i)});
            recordio::write_free(6, {std::to_string(i)});
          }
        parallel::ordered_for(
            std::int64_t{1} << 40, 4, [](std::int64_t i) { return side_record(static_cast<int>(i)); },
            [](std::int64_t i, const std::string& r) {
              recordio::write_free(42, {r});
              recordio::write_free(6, {std::to_string(i)});
              return true;
            });
        _exit(91);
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
      auto rows = e2e::records(e2e::read_file(out), &complete);
      EXPECT_FALSE(rows.empty());
      // A SIGKILL may cut a write to a file short between two pages; every
      // other signal waits until the write is done.
      if (sig == SIGKILL && !complete) rows.pop_back();
      EXPECT_TRUE(complete || sig == SIGKILL) << "standard output ends inside a record";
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

INSTANTIATE_TEST_SUITE_P(WrittenByALoopOrAnOrderedLoop, SideFilesKilled, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "ordered_loop" : "plain_loop");
                         });

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The record module leaves operator new to the process that links it: a
// failed allocation is the library's std::bad_alloc, which carries no size.
// (Only the three programs replace it; the sanitizer's allocator aborts on
// such a request instead of failing it.)
TEST(Memory, TheRecordModuleKeepsTheOperatorNewOfItsProcess) {
  volatile std::size_t too_much = std::size_t{1} << 58;
  bool failed = false;
  try {
    std::unique_ptr<char[]> p(new char[too_much]);
    ADD_FAILURE() << "obtained " << too_much << " bytes";
  } catch (const std::bad_alloc& failure) {
    failed = true;
    EXPECT_EQ(dynamic_cast<const recordio::out_of_memory*>(&failure), nullptr);
    EXPECT_EQ(recordio::memory_message(failure), "cannot obtain memory");
  }
  EXPECT_TRUE(failed);
}
#endif

// In one process, as a harness that runs many inputs has them: each ending
// is thrown with its message and status, and reset_units forgets the units
// without writing out what they still held.
TEST(RunEndings, EndingsAreThrownAndAResetForgetsTheUnits) {
  const fs::path dir = e2e::scratch_dir();
  e2e::write_file(dir / "t.dat", "1 2\n");
  const probe::in_directory here(dir);
  using kind = probe::run_ending::kind;
  struct thrown {
    const char* what;
    void (*body)();
    kind how;
    std::string message;
    int status;
  };
  const std::vector<thrown> cases = {
      {"a failure",
       [] {
         recordio::write_free(42, {1.0});  // discarded by the reset
         recordio::fail_run("first");
       },
       kind::failure, "first", 1},
      {"a failure of the settings",
       [] {
         recordio::open_old(18, "t.dat");
         recordio::fail_run("second", 2);
       },
       kind::failure, "second", 2},
      {"a read from a unit that was reset",
       [] {
         double a = 0;
         recordio::read_free(18, {a});
       },
       kind::failure, "cannot read from unit 18: no file is connected to it for reading", 1},
      {"a stop", [] { recordio::stop_run("stopped"); }, kind::stop, "stopped", 0},
      {"no ending", [] { recordio::write_free(43, {2.0}); }, kind::none, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const probe::run_ending e = probe::ending_of(c.body);
    EXPECT_EQ(e.how, c.how);
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.status, c.status);
  }
  EXPECT_FALSE(fs::exists(dir / "fort.42"));
  EXPECT_FALSE(fs::exists(dir / "fort.43"));
}

}  // namespace
