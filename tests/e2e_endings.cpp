// Runs that end well whatever the user does to them: an ending signal while
// standard output is a pipe nobody reads, a table that is the side file, a
// FIFO as side file, a disk that takes no record, a reader that goes away.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e.h"

namespace {

namespace fs = std::filesystem;

struct program {
  const char* name;
  const char* path;
  const char* table;
  std::size_t width;  // of a result row
  // Options that make the run print far more than a pipe holds.
  const char* long_run;
};

const std::vector<program>& programs() {
  static const std::vector<program> all = {
      {"quorvel", QUORVEL_PATH, "test.dat", 45, "--poles=400000"},
      {"tolvane", TOLVANE_PATH, "test_skw.dat", 76, "--tau-count=2000000"},
      {"marlith", MARLITH_PATH, "test_skw_av_bronze.dat", 76, "--tau-count=2000000"},
  };
  return all;
}

e2e::run_result shell(const fs::path& dir, const std::string& line) {
  e2e::child_options o;
  o.time_limit = 60.0;
  return e2e::run_program_with("/bin/bash", dir, {"-c", line}, o);
}

// Reads what the pipe holds until its writers are gone.
std::string drain(int fd) {
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

TEST(Endings, AnEndingSignalEndsARunWhoseStandardOutputNobodyReads) {
  // Once the pipe is full the run waits on it; the signal then ends it by
  // that signal, with whole rows in the pipe. (A hang is caught by the time
  // limit, far above the fraction of a second it takes.)
  for (const program& p : programs()) {
    const fs::path dir = e2e::scratch_dir() / p.name;
    fs::create_directories(dir);
    e2e::copy_example(p.table, dir);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
      SCOPED_TRACE(std::string(p.name) + " " + strsignal(sig));
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        dup2(fds[1], 1);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 2);
        close(fds[0]);
        close(fds[1]);
        execl(p.path, p.path, p.long_run, static_cast<char*>(nullptr));
        _exit(127);
      }
      close(fds[1]);
      // Until the pipe holds all but the last page it takes (or the run has
      // ended), and a moment more for the run to wait on it.
      const int capacity = fcntl(fds[0], F_GETPIPE_SZ);
      const auto full_by = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      for (int held = 0; held < capacity - 4096 && std::chrono::steady_clock::now() < full_by;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (ioctl(fds[0], FIONREAD, &held) != 0 || waitpid(pid, nullptr, WNOHANG) != 0) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      kill(pid, sig);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      int wstatus = 0;
      bool ended = false;
      while (!ended && std::chrono::steady_clock::now() < deadline) {
        ended = waitpid(pid, &wstatus, WNOHANG) == pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &wstatus, 0);
      }
      const std::string out = drain(fds[0]);
      close(fds[0]);
      ASSERT_TRUE(ended) << "still running after the signal";
      ASSERT_TRUE(WIFSIGNALED(wstatus));
      EXPECT_EQ(WTERMSIG(wstatus), sig);
      bool complete = false;
      const auto rows = e2e::records(out, &complete);
      EXPECT_TRUE(complete);
      ASSERT_GT(rows.size(), 100u);
      for (std::size_t i = std::string(p.name) == "marlith" ? 1 : 0; i < rows.size(); ++i)
        ASSERT_EQ(rows[i].size(), p.width) << "row " << i + 1 << ": " << rows[i];
    }
  }
}

TEST(Endings, AnEndingSignalEndsARunWhoseTerminalNobodyReads) {
  // A terminal takes less than poll promised and a write to it would block
  // (output stopped by Ctrl-S, a session nobody reads): the signal must still
  // end the run, by that signal. (A hang is caught by the time limit.)
  for (const program& p : programs()) {
    const fs::path dir = e2e::scratch_dir() / p.name;
    fs::create_directories(dir);
    e2e::copy_example(p.table, dir);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
      SCOPED_TRACE(std::string(p.name) + " " + strsignal(sig));
      int master = -1, slave = -1;
      ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        dup2(slave, 1);
        dup2(slave, 2);
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        close(master);
        close(slave);
        execl(p.path, p.path, p.long_run, static_cast<char*>(nullptr));
        _exit(127);
      }
      close(slave);
      // Time for the terminal to fill and the run to wait on it.
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      kill(pid, sig);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      int wstatus = 0;
      bool ended = false;
      while (!ended && std::chrono::steady_clock::now() < deadline) {
        ended = waitpid(pid, &wstatus, WNOHANG) == pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &wstatus, 0);
      }
      close(master);
      ASSERT_TRUE(ended) << "still running after the signal";
      ASSERT_TRUE(WIFSIGNALED(wstatus));
      EXPECT_EQ(WTERMSIG(wstatus), sig);
    }
  }
}

TEST(Endings, ABrokenPipeEndsEveryProgramSilentlyBySigpipe) {
  // One behaviour for the three, as the tools of a pipeline end; with SIGPIPE
  // ignored the write fails, with its message and status 1.
  for (const program& p : programs()) {
    SCOPED_TRACE(p.name);
    const fs::path dir = e2e::scratch_dir() / p.name;
    fs::create_directories(dir);
    e2e::copy_example(p.table, dir);
    const auto caught = shell(dir, std::string(p.path) + " | head -c 100 > /dev/null; echo ${PIPESTATUS[0]}");
    EXPECT_EQ(caught.out, "141\n");
    EXPECT_EQ(caught.err, "");
    const auto ignored =
        shell(dir, "trap '' PIPE; " + std::string(p.path) + " | head -c 100 > /dev/null; echo ${PIPESTATUS[0]}");
    EXPECT_EQ(ignored.out, "1\n");
    EXPECT_EQ(ignored.err, std::string(p.name) + ": cannot write to standard output: Broken pipe\n" +
                               (std::string(p.name) == "marlith"
                                    ? "marlith: fort.42 (unit 42) holds the 600 records written before the failure\n"
                                    : ""));
  }
}

TEST(Endings, ATableThatIsTheSideFileIsRefusedAndLeftAsItWas) {
  // By its name, through a link, as standard input: the run fails before
  // anything is written, names both, and the table stays as it was.
  struct same_case {
    const char* what;
    const char* setup;  // shell commands in the directory
    const char* command;
    const char* message;
  };
  const std::vector<same_case> cases = {
      {"marlith, the table named fort.42", "cp test_skw_av_bronze.dat fort.42", MARLITH_PATH " fort.42",
       "marlith: fort.42 is where marlith writes its noisy rows (unit 42): one file cannot be both; give it another "
       "name\n"},
      {"marlith, fort.42 a link to the table", "ln -s test_skw_av_bronze.dat fort.42", MARLITH_PATH,
       "marlith: test_skw_av_bronze.dat is fort.42, where marlith writes its noisy rows (unit 42): one file cannot "
       "be both; give it another name\n"},
      {"marlith, a hard link", "ln test_skw_av_bronze.dat fort.42", MARLITH_PATH " test_skw_av_bronze.dat",
       "marlith: test_skw_av_bronze.dat is fort.42, where marlith writes its noisy rows (unit 42): one file cannot "
       "be both; give it another name\n"},
      {"marlith, standard input", "cp test_skw_av_bronze.dat fort.42", MARLITH_PATH " - < fort.42",
       "marlith: standard input is fort.42, where marlith writes its noisy rows (unit 42): one file cannot be both; "
       "give it another name\n"},
      {"quorvel, the table named fort.21", "cp test.dat fort.21", QUORVEL_PATH " --poles-at-rows fort.21",
       "quorvel: fort.21 is where quorvel writes its accuracy records (unit 21): one file cannot be both; give it "
       "another name\n"},
      {"quorvel, fort.21 a link to the poles file", "printf '1\\n2\\n' > poles.txt; ln -s poles.txt fort.21",
       QUORVEL_PATH " --poles-file=poles.txt",
       "quorvel: poles.txt is fort.21, where quorvel writes its accuracy records (unit 21): one file cannot be both; "
       "give it another name\n"},
  };
  for (const same_case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = e2e::scratch_dir();
    e2e::copy_example("test.dat", dir);
    e2e::copy_example("test_skw_av_bronze.dat", dir);
    ASSERT_EQ(shell(dir, c.setup).status, 0);
    std::vector<std::pair<std::string, std::string>> before;
    for (const auto& e : fs::directory_iterator(dir))
      if (!fs::is_symlink(e.path())) before.emplace_back(e.path().filename(), e2e::read_file(e.path()));
    const auto r = shell(dir, std::string(c.command) + " > out.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(e2e::read_file(dir / "out.txt"), "");
    for (const auto& [name, text] : before) EXPECT_EQ(e2e::read_file(dir / name), text) << name << " changed";
  }
  // --exact writes no accuracy records: fort.21 is then a table like another.
  const fs::path dir = e2e::scratch_dir();
  e2e::copy_example("test.dat", dir);
  ASSERT_EQ(shell(dir, "cp test.dat fort.21").status, 0);
  const auto exact = shell(dir, QUORVEL_PATH " --exact fort.21 > out.txt");
  EXPECT_EQ(exact.status, 0);
  EXPECT_EQ(exact.err, "");
}

TEST(Endings, AFifoAsSideFileIsWrittenToItsReaderAndWithoutOneFails) {
  const fs::path dir = e2e::scratch_dir();
  e2e::copy_example("test_skw_av_bronze.dat", dir);
  ASSERT_EQ(mkfifo((dir / "fort.42").c_str(), 0644), 0);
  const auto alone = shell(dir, MARLITH_PATH " > /dev/null");
  EXPECT_FALSE(alone.timed_out);
  EXPECT_EQ(alone.status, 1);
  EXPECT_EQ(alone.err,
            "marlith: cannot write fort.42 (unit 42): it is a FIFO that no process reads (No such device or "
            "address)\n");
  // With a reader (this test, which reads once the run has ended: the records
  // fit in the FIFO): every record, and nothing said of an earlier run.
  const int reader = open((dir / "fort.42").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const auto read = shell(dir, MARLITH_PATH " > /dev/null");
  EXPECT_EQ(read.status, 0);
  EXPECT_EQ(read.err, "");
  const int flags = fcntl(reader, F_GETFL);
  fcntl(reader, F_SETFL, flags & ~O_NONBLOCK);
  EXPECT_EQ(drain(reader), e2e::example_text("expected/fort.42"));
  close(reader);
  // A reader that reads nothing: the noisy rows of every row (700 kB) fill
  // the FIFO, and SIGTERM still ends the run, with whole records in it.
  const int idle = open((dir / "fort.42").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(idle, 0);
  const auto stalled =
      shell(dir, MARLITH_PATH " --thin=1 > /dev/null & pid=$!; sleep 1; kill -TERM $pid; wait $pid; echo $?");
  EXPECT_FALSE(stalled.timed_out);
  EXPECT_EQ(stalled.out, "143\n");
  fcntl(idle, F_SETFL, fcntl(idle, F_GETFL) & ~O_NONBLOCK);
  bool complete = false;
  const auto rows = e2e::records(drain(idle), &complete);
  close(idle);
  EXPECT_TRUE(complete);
  EXPECT_GT(rows.size(), 100u);
}

TEST(Endings, ASideFileThatTakesNoRecordLeavesTheEarlierOne) {
  // A file size limit of 0 fails the first write to fort.42 (standard output
  // goes to /dev/null, which has no size): the earlier file stays, and the
  // run says so; without one, none is created.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime writes a file of its own before the run starts, which the limit ends";
#endif
  const fs::path dir = e2e::scratch_dir();
  e2e::copy_example("test_skw_av_bronze.dat", dir);
  e2e::write_file(dir / "fort.42", "a record of an earlier run\n");
  // (Its messages go through a pipe: standard error as a file would meet the limit too.)
  const std::string run = "set -o pipefail; bash -c 'ulimit -f 0; exec " MARLITH_PATH " > /dev/null' 2>&1 | cat >&2";
  const auto kept = shell(dir, run);
  EXPECT_EQ(kept.status, 1);
  EXPECT_EQ(kept.err,
            "marlith: cannot write fort.42 (unit 42): File too large\n"
            "marlith: fort.42 (unit 42) is left as it was, from an earlier run: no record of this run could be written "
            "to it\n");
  EXPECT_EQ(e2e::read_file(dir / "fort.42"), "a record of an earlier run\n");
  fs::remove(dir / "fort.42");
  const auto none = shell(dir, run);
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err,
            "marlith: cannot write fort.42 (unit 42): File too large\n"
            "marlith: fort.42 (unit 42) is not created: no record of this run could be written to it\n");
  EXPECT_FALSE(fs::exists(dir / "fort.42"));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"test_skw_av_bronze.dat"});
}

TEST(Endings, OnlyARunThatReachedItsSideFileWarnsOfAnEarlierOne) {
  struct warn_case {
    const char* what;
    const char* command;
    const char* side;
    int status;
    const char* warning;  // "" for none
  };
  const std::vector<warn_case> cases = {
      {"quorvel --exact", QUORVEL_PATH " --exact", "fort.21", 0, ""},
      {"a usage error", QUORVEL_PATH " --poles=0", "fort.21", 2, ""},
      {"marlith --noise-free", MARLITH_PATH " --noise-free", "fort.42", 0, ""},
      {"marlith on 5 rows, which keep none", MARLITH_PATH " five.dat", "fort.42", 0,
       "marlith: warning: fort.42 is from an earlier run: this run wrote no noisy rows to it\n"},
  };
  for (const warn_case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = e2e::scratch_dir();
    e2e::copy_example("test.dat", dir);
    e2e::copy_example("test_skw_av_bronze.dat", dir);
    e2e::write_file(dir / "five.dat", "1 1\n2 1\n3 1\n4 1\n5 1\n");
    e2e::write_file(dir / c.side, "earlier\n");
    const auto r = shell(dir, std::string(c.command) + " --quiet > /dev/null; " + c.command + " > /dev/null");
    EXPECT_EQ(r.status, c.status);
    const std::string err = r.err;
    EXPECT_EQ(err.find("is from an earlier run") != std::string::npos, *c.warning != '\0') << err;
    if (*c.warning != '\0') {
      EXPECT_NE(err.find(c.warning), std::string::npos) << err;
    }
    EXPECT_EQ(e2e::read_file(dir / c.side), "earlier\n");
  }
}

TEST(Endings, UnderAnAddressSpaceLimitARunGivesItsBytesOrSaysItRanOutOfMemory) {
  // A scan of the limit at one thread and at fifteen: every run ends with
  // the bytes of the run without a limit, or with status 1 and the message
  // of the memory it could not obtain; never an abort, never silence.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit under a limit of address space";
#endif
  struct mode {
    const program& p;
    const char* options;
  };
  const std::vector<mode> modes = {
      {programs()[0], ""}, {programs()[0], " --exact"}, {programs()[1], ""}, {programs()[2], ""}};
  for (const mode& m : modes) {
    const fs::path dir = e2e::scratch_dir() / (std::string(m.p.name) + m.options);
    fs::create_directories(dir);
    e2e::copy_example(m.p.table, dir);
    const std::string run = std::string(m.p.path) + m.options + " > out.txt; echo $? > status.txt";
    ASSERT_EQ(shell(dir, run).status, 0);
    const std::string expected = e2e::read_file(dir / "out.txt");
    for (const char* threads : {"1", "15"}) {
      for (int limit = 9000; limit <= 90000; limit += 2700) {
        SCOPED_TRACE(std::string(m.p.name) + m.options + ", " + threads + " threads, ulimit -v " +
                     std::to_string(limit));
        const auto r = shell(dir, "export OMP_NUM_THREADS=" + std::string(threads) + "; (ulimit -v " +
                                      std::to_string(limit) + "; " + run + ")");
        const std::string status = e2e::read_file(dir / "status.txt");
        if (status == "0\n") {
          ASSERT_EQ(e2e::read_file(dir / "out.txt"), expected);
        } else {
          ASSERT_EQ(status, "1\n") << r.err;
          ASSERT_NE(r.err.find(std::string(m.p.name) + ": cannot obtain "), std::string::npos) << r.err;
        }
      }
    }
  }
}

}  // namespace
