#include "recordio/replaced_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quorvel_suite::recordio::detail {

namespace {

// Without blocking: a FIFO that no process reads is refused (ENXIO) instead
// of waiting for a reader; the descriptor then blocks as any other.
int open_in_place(const std::string& name) {
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return fd;
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

}  // namespace

int open_replacement(const std::string& name, replaced_file& f) {
  f = replaced_file{};
  f.name = name;
  struct stat old {};
  const bool exists = lstat(name.c_str(), &old) == 0;
  if (exists && (!S_ISREG(old.st_mode) || access(name.c_str(), W_OK) != 0)) return open_in_place(name);
  const int fd = open(".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
  if (fd < 0) return open_in_place(name);
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (access(path.c_str(), F_OK) != 0) {
    close(fd);
    return open_in_place(name);
  }
  // The new file keeps the permissions of the one it replaces.
  if (exists) fchmod(fd, old.st_mode & 07777);
  f.unnamed_path = std::move(path);
  f.temporary = "." + name + "." + std::to_string(getpid());
  return fd;
}

bool put_in_place(const replaced_file& f) {
  if (f.unnamed_path.empty()) return true;
  const char* temporary = f.temporary.c_str();
  if (linkat(AT_FDCWD, f.unnamed_path.c_str(), AT_FDCWD, temporary, AT_SYMLINK_FOLLOW) != 0) {
    // A name of this process's number can only be left by an earlier process
    // that was killed between its link and its rename.
    if (errno != EEXIST || unlink(temporary) != 0 ||
        linkat(AT_FDCWD, f.unnamed_path.c_str(), AT_FDCWD, temporary, AT_SYMLINK_FOLLOW) != 0)
      return false;
  }
  if (rename(temporary, f.name.c_str()) != 0) {
    const int e = errno;
    unlink(temporary);
    errno = e;
    return false;
  }
  return true;
}

}  // namespace quorvel_suite::recordio::detail
