// End to end: the progress line of a long run. Each program runs with its
// standard error on a pseudo-terminal (or a file) and its standard output in
// a file; the line must show on the terminal once a run has gone on for two
// seconds, be erased before every message and at the end, and change no byte
// of standard output or of the messages.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "e2e.h"
#include "gtest/gtest.h"

namespace {

namespace fs = std::filesystem;

// Where a child's standard error goes (both: standard output too, the same
// terminal, as a run typed at a prompt without redirection).
enum class error_to { terminal, file, both };

struct progress_run {
  int status = -1;
  std::string out;  // standard output, from its file
  std::string err;  // standard error, as the terminal or the file received it
  bool timed_out = false;
  std::map<std::string, std::string> files;  // every file of the directory afterwards, the two above but
};

constexpr int time_limit_seconds = 300;  // a guard against a hang only (a sanitizer build is slow)

// A sanitizer build runs the programs 5 to 20 times slower than a release
// build: there the long runs are shorter, and the programs are told through
// their hook for tests to show the line from their first redraw on instead of
// after two seconds. A release build runs them as a user would.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// In a child about to run a long run.
void show_line_early_if_sanitized() {
  if (sanitized) setenv("QUORVEL_SUITE_TEST_PROGRESS_AFTER_MS", "0", 1);
}

// Runs `program` with `args` in `dir` on one thread, standard input from
// /dev/null, standard output to a file, standard error to a pseudo-terminal
// in raw mode (so that its bytes arrive unchanged) or to a file; a long run
// shows the line early in a sanitizer build.
progress_run run(const std::string& program, const fs::path& dir, const std::vector<std::string>& args, error_to where,
                 bool long_run = true) {
  progress_run r;
  const fs::path out_path = dir / "stdout.txt";
  const fs::path err_path = dir / "stderr.txt";
  int master = -1, slave = -1;
  if (where != error_to::file) {
    termios raw{};
    cfmakeraw(&raw);
    winsize size{};
    size.ws_col = 200;
    size.ws_row = 40;
    if (openpty(&master, &slave, nullptr, &raw, &size) != 0) {
      ADD_FAILURE() << "openpty failed";
      return r;
    }
  }
  std::vector<std::string> argv_text = {program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int in = open("/dev/null", O_RDONLY);
    const int out = where == error_to::both ? slave : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = where != error_to::file ? slave : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (master >= 0) close(master);
    setenv("OMP_NUM_THREADS", "1", 1);
    if (long_run) show_line_early_if_sanitized();
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  if (slave >= 0) close(slave);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(time_limit_seconds);
  if (master >= 0) {
    // Read until every end of the terminal's other side is closed (EIO).
    char buf[4096];
    for (;;) {
      pollfd p{master, POLLIN, 0};
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        r.timed_out = true;
        kill(pid, SIGKILL);
        break;
      }
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      r.err.append(buf, static_cast<std::size_t>(n));
    }
    close(master);
  }
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      r.timed_out = true;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    usleep(10000);
  }
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (where != error_to::both) r.out = e2e::read_file(out_path);
  if (where == error_to::file) r.err = e2e::read_file(err_path);
  for (const auto& entry : fs::directory_iterator(dir)) {
    const fs::path p = entry.path();
    if (p != out_path && p != err_path) r.files[p.filename().string()] = e2e::read_file(p);
  }
  return r;
}

// What standard error holds besides the progress line, and how the line
// behaved: every drawing ("\r" text "\x1b[K") is followed by another drawing
// or by the erasure ("\r\x1b[K") before any other byte, and the stream ends
// erased.
struct split_error {
  std::string messages;       // the bytes outside the line's drawings and erasures
  int drawings = 0;           // of a non-empty line
  bool written_over = false;  // a byte came while a line was shown
  bool left_shown = false;    // the stream ended with a line shown
  std::string last_line;      // the text of the last drawing
};

split_error split(const std::string& err) {
  split_error s;
  bool shown = false;
  for (std::size_t i = 0; i < err.size();) {
    if (err[i] == '\r') {
      const std::size_t end = err.find("\x1b[K", i);
      if (end != std::string::npos) {
        const std::string text = err.substr(i + 1, end - i - 1);
        if (!text.empty()) {
          ++s.drawings;
          s.last_line = text;
        }
        shown = !text.empty();
        i = end + 3;
        continue;
      }
    }
    if (shown) s.written_over = true;
    s.messages += err[i++];
  }
  s.left_shown = shown;
  return s;
}

// A long run of each program (several seconds on one thread, about a second
// of a sanitizer build) and the part of its line that names what it counts.
struct long_run {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::string> inputs;
  std::string counted;
};

const std::vector<long_run>& long_runs() {
  static const std::vector<long_run> runs = [] {
    const auto n = [](int release, int sanitizer) { return std::to_string(sanitized ? sanitizer : release); };
    const std::string poles = n(700000, 50000), taus = n(40000, 10000), realisations = n(2000, 300),
                      thin_taus = n(120000, 30000);
    return std::vector<long_run>{
        {QUORVEL_PATH, {"--poles=" + poles}, {"test.dat"}, " of " + poles + " poles ("},
        {TOLVANE_PATH, {"--tau-count=" + taus}, {"test_skw.dat"}, " of " + taus + " τ values ("},
        {MARLITH_PATH,
         {"--ensemble=" + realisations},
         {"test_skw_av_bronze.dat"},
         " of " + realisations + " realisations ("},
        // Its rows read, with fort.42 written as they are.
        {MARLITH_PATH,
         {"--thin=1", "--tau-count=" + thin_taus},
         {"test_skw_av_bronze.dat"},
         " of " + thin_taus + " τ values ("},
    };
  }();
  return runs;
}

fs::path dir_with(const long_run& l, const std::string& name) {
  const fs::path dir = e2e::scratch_dir() / name;
  fs::create_directories(dir);
  for (const std::string& input : l.inputs) e2e::copy_example(input, dir);
  return dir;
}

// The run with its standard error in a file and no --progress: what every
// other way of running it must print.
progress_run plain(const long_run& l) {
  const progress_run r = run(l.program, dir_with(l, "plain"), l.args, error_to::file);
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.timed_out);
  return r;
}

class ProgressOnATerminal : public testing::TestWithParam<std::size_t> {};

TEST_P(ProgressOnATerminal, ShowsDuringALongRunAndIsErasedBeforeMessagesAndAtTheEnd) {
  const long_run& l = long_runs()[GetParam()];
  const progress_run base = plain(l);
  const progress_run r = run(l.program, dir_with(l, "terminal"), l.args, error_to::terminal);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, base.status);
  EXPECT_TRUE(r.out == base.out) << "standard output differs";
  EXPECT_TRUE(r.files == base.files) << "the side files differ";
  const split_error s = split(r.err);
  EXPECT_GT(s.drawings, 0) << r.err;
  EXPECT_NE(s.last_line.find(l.counted), std::string::npos) << s.last_line;
  EXPECT_NE(s.last_line.find("/s"), std::string::npos) << s.last_line;
  EXPECT_FALSE(s.written_over) << r.err;
  EXPECT_FALSE(s.left_shown) << r.err;
  EXPECT_EQ(s.messages, base.err);
  // A file holds no trace of it.
  EXPECT_EQ(base.err.find('\r'), std::string::npos);
  EXPECT_EQ(base.err.find('\x1b'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(EachProgram, ProgressOnATerminal, testing::Values(0u, 1u, 2u, 3u));

TEST(Progress, AlwaysWritesItToAFileTooWithTheSameOutput) {
  const long_run& l = long_runs().front();
  const progress_run base = plain(l);
  std::vector<std::string> args = l.args;
  args.push_back("--progress=always");
  const progress_run r = run(l.program, dir_with(l, "always"), args, error_to::file);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out == base.out) << "standard output differs";
  const split_error s = split(r.err);
  EXPECT_GT(s.drawings, 0) << r.err;
  EXPECT_FALSE(s.written_over) << r.err;
  EXPECT_FALSE(s.left_shown) << r.err;
  // The self-check's warning comes after the poles, while the line is shown.
  EXPECT_NE(base.err.find("warning"), std::string::npos) << base.err;
  EXPECT_EQ(s.messages, base.err);
}

TEST(Progress, NeverWithQuietOrNever) {
  const long_run& l = long_runs().front();
  std::vector<std::string> quiet = l.args, never = l.args;
  quiet.push_back("--quiet");
  never.push_back("--progress=never");
  const progress_run q = run(l.program, dir_with(l, "quiet"), quiet, error_to::terminal);
  const progress_run n = run(l.program, dir_with(l, "never"), never, error_to::terminal);
  EXPECT_EQ(q.status, 0);
  EXPECT_EQ(n.status, 0);
  EXPECT_TRUE(q.out == n.out) << "standard output differs";
  EXPECT_EQ(q.err, "");
  // The self-check's warning alone.
  EXPECT_NE(n.err.find("warning"), std::string::npos) << n.err;
  EXPECT_EQ(n.err.find('\r'), std::string::npos) << n.err;
  EXPECT_EQ(n.err.find('\x1b'), std::string::npos) << n.err;
}

TEST(Progress, NoneOnAShortRun) {
  // The default runs end well within two seconds: their standard error on a
  // terminal is what it is in a file, byte for byte.
  for (const long_run& l : long_runs()) {
    SCOPED_TRACE(l.program);
    const fs::path dir = dir_with(l, "short");
    const progress_run in_file = run(l.program, dir, {}, error_to::file, false);
    const progress_run on_terminal = run(l.program, dir, {}, error_to::terminal, false);
    EXPECT_EQ(on_terminal.status, 0);
    EXPECT_TRUE(on_terminal.out == in_file.out);
    EXPECT_EQ(on_terminal.err, in_file.err);
  }
}

TEST(Progress, RowsOnTheSameTerminalAreNeverWrittenAfterTheLine) {
  // Rows streamed to the terminal that shows the line: the line is erased
  // before them and comes back below them, so that no row starts after its
  // text; the terminal receives the rows and the messages unchanged.
  const long_run& l = long_runs()[2];
  const progress_run base = plain(l);
  const progress_run r = run(l.program, dir_with(l, "both"), l.args, error_to::both);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, base.status);
  const split_error s = split(r.err);
  EXPECT_GT(s.drawings, 0) << r.err;
  EXPECT_FALSE(s.written_over);
  EXPECT_FALSE(s.left_shown);
  EXPECT_TRUE(s.messages == base.out + base.err) << "the rows and messages differ";
}

TEST(Progress, ErasedWhenASignalEndsARunWhoseStandardOutputNobodyReads) {
  // The run waits on the full pipe with its line shown; the signal's last
  // words give standard output a moment to take its rows, and the line must
  // not come back meanwhile: the terminal is left as it was.
  for (std::size_t k = 0; k < 3; ++k) {
    const long_run& l = long_runs()[k];
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
      SCOPED_TRACE(l.program + " " + strsignal(sig));
      const fs::path dir = dir_with(l, "signal");
      const fs::path err_path = dir / "stderr.txt";
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      std::vector<std::string> argv_text = {l.program};
      argv_text.insert(argv_text.end(), l.args.begin(), l.args.end());
      argv_text.push_back("--progress=always");
      std::vector<char*> argv;
      for (std::string& a : argv_text) argv.push_back(a.data());
      argv.push_back(nullptr);
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        const int in = open("/dev/null", O_RDONLY);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || err < 0) _exit(127);
        dup2(in, 0);
        dup2(fds[1], 1);
        dup2(err, 2);
        close(fds[0]);
        close(fds[1]);
        setenv("OMP_NUM_THREADS", "1", 1);
        show_line_early_if_sanitized();
        execv(l.program.c_str(), argv.data());
        _exit(127);
      }
      close(fds[1]);
      // Until the line has been drawn (the run then waits on the pipe).
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(time_limit_seconds);
      const auto drawn = [&] { return fs::exists(err_path) && split(e2e::read_file(err_path)).drawings > 0; };
      while (!drawn() && std::chrono::steady_clock::now() < give_up && waitpid(pid, nullptr, WNOHANG) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      kill(pid, sig);
      int wstatus = 0;
      bool ended = false;
      while (!ended && std::chrono::steady_clock::now() < give_up) {
        ended = waitpid(pid, &wstatus, WNOHANG) == pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &wstatus, 0);
      }
      close(fds[0]);
      ASSERT_TRUE(ended) << "still running after the signal";
      ASSERT_TRUE(WIFSIGNALED(wstatus));
      EXPECT_EQ(WTERMSIG(wstatus), sig);
      const std::string err = e2e::read_file(err_path);
      const split_error s = split(err);
      EXPECT_GT(s.drawings, 0) << err;
      EXPECT_FALSE(s.written_over) << err;
      EXPECT_FALSE(s.left_shown) << err;
      EXPECT_EQ(s.messages, "");
    }
  }
}

}  // namespace
