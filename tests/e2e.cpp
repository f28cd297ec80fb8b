/*
 * Runs programs or functions in forked children inside a given directory and collects their status
 * and output. run_program, run_program_with and run_function build on run_child, which forks,
 * redirects the streams, feeds standard input, waits and reads the captures back. Output goes
 * through files in that directory rather than pipes, so the parent can wait for the child without
 * draining anything. Two runs at once in one directory would share those capture files.
 */
#include "e2e.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace e2e {

namespace fs = std::filesystem;

// The name comes from the running test, so a second call in the same test empties the directory
// again.
fs::path scratch_dir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "scratch";
  // Parameterised tests have slashes in their names, which would otherwise make nested
  // directories.
  for (char& c : name)
    if (c == '/') c = '_';
  fs::path dir = fs::path(SCRATCH_ROOT) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path& p, const std::string& content) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string example_text(const std::string& name) { return read_file(fs::path(EXAMPLES_DIR) / name); }

void copy_example(const std::string& name, const fs::path& dir) {
  fs::copy_file(fs::path(EXAMPLES_DIR) / name, dir / name, fs::copy_options::overwrite_existing);
}

namespace {

// Writes `text` to the descriptor and closes it; a reader that has gone ends
// the writing (SIGPIPE is held off meanwhile).
void feed(int fd, const std::string& text) {
  struct sigaction ignore {
  }, before{};
  // Ignored only in the parent and only after the fork: an ignored signal would survive exec and
  // change how the child meets a broken pipe.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &before);
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<std::size_t>(put);
  }
  close(fd);
  sigaction(SIGPIPE, &before, nullptr);
}

// Forks; the child enters `dir` with its streams redirected and runs `body`.
// With options.input, the child's standard input is a pipe that the parent fills.
template <class Body>
run_result run_child(const fs::path& dir, const std::string& stdout_path, const child_options& options, Body&& body) {
  const fs::path out_file = dir / ".captured_stdout";
  const fs::path err_file = dir / ".captured_stderr";
  const bool capture = stdout_path.empty();
  const std::string out_target = capture ? out_file.string() : stdout_path;
  int pipe_fds[2] = {-1, -1};
  if (options.input && pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  // Text still buffered here would be copied by the fork and could be written twice.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    // putenv keeps the pointer itself; the strings live on in the child's copy of options until
    // exec.
    for (const std::string& setting : options.env)
      if (putenv(const_cast<char*>(setting.c_str())) != 0) _exit(127);
    // While the child held this end open, it would never see the end of its input.
    if (options.input) close(pipe_fds[1]);
    int in = options.input ? pipe_fds[0] : open("/dev/null", O_RDONLY);
    int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(err, 2);
    close(in);
    close(err);
    // Descriptor 1 is closed after the other opens, or one of them could be given that number.
    if (out_target == closed_stdout) {
      close(1);
    } else {
      int out = open(out_target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0) _exit(127);
      dup2(out, 1);
      close(out);
    }
    body();
    _exit(0);
  }
  if (options.input) {
    // With no reader left but the child, a write after its end fails instead of blocking on a full
    // pipe.
    close(pipe_fds[0]);
    feed(pipe_fds[1], *options.input);
  }
  int wstatus = 0;
  run_result r;
  if (options.time_limit > 0.0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.time_limit);
    for (;;) {
      const pid_t done = waitpid(pid, &wstatus, WNOHANG);
      if (done == pid) break;
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        r.timed_out = true;
        // The killed child is still waited for, which collects its status (128 + 9 = 137 for
        // SIGKILL) and leaves no zombie.
        while (waitpid(pid, &wstatus, 0) < 0) {
        }
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  } else {
    while (waitpid(pid, &wstatus, 0) < 0) {
    }
  }
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  if (capture) {
    r.out = read_file(out_file);
    // The capture files are removed so that a test listing the directory does not find them among
    // the run's own files.
    fs::remove(out_file);
  }
  r.err = read_file(err_file);
  fs::remove(err_file);
  return r;
}

}  // namespace

run_result run_program(const std::string& program, const fs::path& dir, const std::string& stdout_path,
                       const child_options& options) {
  return run_child(dir, stdout_path, options, [&] {
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    // Reached only when exec fails; the setup failures in run_child give 127 too.
    _exit(127);
  });
}

run_result run_program_with(const std::string& program, const fs::path& dir, const std::vector<std::string>& args,
                            const child_options& options) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return run_child(dir, "", options, [&] {
    execv(program.c_str(), argv.data());
    _exit(127);
  });
}

run_result run_function(const std::function<void()>& body, const fs::path& dir) { return run_child(dir, "", {}, body); }

std::vector<std::string> records(const std::string& text, bool* complete) {
  std::vector<std::string> rows;
  std::size_t start = 0;
  // The text "a\nb" gives a and b with complete false; an empty text gives no records and complete
  // true.
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      rows.push_back(text.substr(start));
      if (complete) *complete = false;
      return rows;
    }
    rows.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  if (complete) *complete = true;
  return rows;
}

}  // namespace e2e
