// For a child process: limits its address space to what it uses now plus
// 2 MB, so that no thread stack fits and every thread it starts fails to be
// created. Ends the child with status 3 or 4 when the limit cannot be set.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace probe {

inline void leave_no_room_for_threads() {
  long pages = 0;
  long resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr || std::fscanf(f, "%ld %ld", &pages, &resident) != 2) _exit(3);
  std::fclose(f);
  const rlim_t size = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
  const rlimit limit{size + (2u << 20), size + (2u << 20)};
  if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(4);
}

}  // namespace probe
