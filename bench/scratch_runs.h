// What the benchmarks that run whole programs share: a scratch directory for
// the life of the benchmark program, and the start of one run in it with its
// standard input, output and error on /dev/null.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>
#include <vector>

namespace bench_runs {

namespace fs = std::filesystem;

// <temporary directory>/<name>.<pid>, made at construction with copies of the
// named files of the examples folder, and removed with all it holds at
// destruction.
struct scratch_directory {
  fs::path dir;
  explicit scratch_directory(const std::string& name, std::initializer_list<const char*> examples = {}) {
    dir = fs::temp_directory_path() / (name + "." + std::to_string(getpid()));
    fs::create_directories(dir);
    for (const char* f : examples)
      fs::copy_file(fs::path(EXAMPLES_DIR) / f, dir / f, fs::copy_options::overwrite_existing);
  }
  ~scratch_directory() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  scratch_directory(const scratch_directory&) = delete;
  scratch_directory& operator=(const scratch_directory&) = delete;
};

// Starts argv[0] with the arguments argv in `dir` and the environment `env`,
// its standard streams on /dev/null; the child's pid, or -1 when it could not
// be started.
inline pid_t start_quiet(std::vector<std::string>& argv, const std::string& dir, char* const* env) {
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t to_null;
  posix_spawn_file_actions_init(&to_null);
  for (const int fd : {0, 1, 2})
    posix_spawn_file_actions_addopen(&to_null, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&to_null, dir.c_str());
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &to_null, nullptr, args.data(), env);
  posix_spawn_file_actions_destroy(&to_null);
  return spawned == 0 ? pid : -1;
}

}  // namespace bench_runs
