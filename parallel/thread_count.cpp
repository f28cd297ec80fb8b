#include <quorvel-suite/parallel/thread_count.h>

#include <sched.h>

#include <charconv>
#include <cstdlib>
#include <string_view>
#include <thread>

namespace quorvel_suite::parallel {

namespace {

// More threads than this only add start-up time on any machine we run on.
constexpr int most_threads = 1024;

int usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

}  // namespace

int thread_count(const char* omp_num_threads, int cpus) {
  if (cpus < 1) cpus = 1;
  if (omp_num_threads != nullptr) {
    std::string_view s(omp_num_threads);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    const std::size_t comma = s.find(',');
    if (comma != std::string_view::npos) s = s.substr(0, comma);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    long long n = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), n);
    if (!s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size() && n >= 1)
      return n > most_threads ? most_threads : static_cast<int>(n);
    // Anything else (empty, zero, negative, not a number) is ignored, as the
    // OpenMP runtimes do, and the default applies.
  }
  return cpus > most_threads ? most_threads : cpus;
}

int thread_count() { return thread_count(std::getenv("OMP_NUM_THREADS"), usable_cpus()); }

}  // namespace quorvel_suite::parallel
