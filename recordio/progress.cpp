#include "recordio/progress.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <quorvel-suite/parallel/ending_signals.h>

#include "cli/options.h"
#include "recordio/units.h"

namespace parallel = quorvel_suite::parallel;

namespace quorvel_suite::recordio {

namespace {

using clock = std::chrono::steady_clock;

// The line shows from this long after the meter's start, and is drawn again
// this often.
constexpr auto quiet_start = std::chrono::seconds(2);
constexpr auto redraw_every = std::chrono::milliseconds(250);

// The tests of the line set this variable to a shorter quiet start (whole
// milliseconds, at most quiet_start), so that a run of a second shows it even
// in a sanitizer build; it is no setting for users and no manual page names it.
constexpr const char* quiet_start_for_tests = "QUORVEL_SUITE_TEST_PROGRESS_AFTER_MS";

clock::duration quiet_start_of_this_run() {
  const char* text = std::getenv(quiet_start_for_tests);
  if (text == nullptr) return quiet_start;
  const std::string_view t(text);
  long long ms = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), ms);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size() || ms < 0 || std::chrono::milliseconds(ms) > quiet_start)
    return quiet_start;
  return std::chrono::milliseconds(ms);
}

constexpr std::string_view erase_line = "\r\x1b[K";

// What the meter's thread and the run share. The count is the only thing the
// work touches; the rest is read and written with `m` held.
struct shared_state {
  std::atomic<std::int64_t> done{0};
  std::mutex m;
  std::condition_variable wake;
  bool stop = false;
  bool active = false;  // a meter lives that may show the line
  std::string what;     // of the stage; empty before the first
  std::int64_t total = 0;
  clock::time_point stage_start{};
  std::atomic<bool> shown{false};  // the line stands on standard error
  // Set by the last words of a signal: the line is never drawn again. While
  // `drawing` is set the meter's thread may be writing it; the two are
  // sequentially consistent, so that either the thread sees `ending` before
  // it writes or the last words see `drawing` and wait for the write to end.
  std::atomic<bool> ending{false};
  std::atomic<bool> drawing{false};
};

shared_state& state() {
  static shared_state s;
  return s;
}

void write_all(std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string number_text(double x, int decimals) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}

std::string rate_text(double rate) {
  if (rate >= 100.0) return number_text(rate, 0);
  if (rate >= 10.0) return number_text(rate, 1);
  return number_text(rate, 2);
}

std::string two_digits(std::int64_t n) {
  std::string text = std::to_string(n);
  if (n < 10) text.insert(text.begin(), '0');
  return text;
}

std::string time_text(double seconds) {
  const auto s = static_cast<std::int64_t>(seconds + 0.5);
  if (s < 1) return "under 1 s";
  if (s < 60) return std::to_string(s) + " s";
  if (s < 3600) return std::to_string(s / 60) + " min " + two_digits(s % 60) + " s";
  return std::to_string(s / 3600) + " h " + two_digits((s % 3600) / 60) + " min";
}

// The text cut to fit in `columns` - 1 columns of a terminal (counting a
// UTF-8 sequence as one column), so that it never wraps and \r reaches its start.
std::string fitted(std::string text, int columns) {
  if (columns <= 1) return text;
  int used = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (++used == columns) return text.substr(0, i);
  }
  return text;
}

int terminal_columns() {
  winsize ws{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 0;
}

void erase(shared_state& s);

// Draws the line (the lock held); between stages, erases it.
void draw(shared_state& s, clock::time_point now) {
  if (s.what.empty()) {
    erase(s);
    return;
  }
  const double seconds = std::chrono::duration<double>(now - s.stage_start).count();
  const std::string text =
      fitted(detail::progress_text(program_name(), s.what, s.done.load(std::memory_order_relaxed), s.total, seconds),
             terminal_columns());
  std::string line = "\r";
  line += text;
  line += "\x1b[K";
  s.drawing.store(true);
  if (!s.ending.load()) {
    write_all(line);
    s.shown.store(true, std::memory_order_release);
  }
  s.drawing.store(false);
}

void erase(shared_state& s) {
  if (!s.shown.load(std::memory_order_acquire)) return;
  write_all(erase_line);
  s.shown.store(false, std::memory_order_release);
}

// The meter's thread: draws the line every redraw_every from `quiet` on.
void tick(clock::time_point start, clock::duration quiet) {
  shared_state& s = state();
  std::unique_lock<std::mutex> lock(s.m);
  for (;;) {
    if (s.wake.wait_for(lock, redraw_every, [&] { return s.stop; })) return;
    const clock::time_point now = clock::now();
    if (now - start >= quiet) draw(s, now);
  }
}

std::thread& ticker() {
  static std::thread t;
  return t;
}

}  // namespace

std::optional<std::string> read_progress_mode(std::string_view text, progress_mode& out) {
  if (text == "never") {
    out = progress_mode::never;
  } else if (text == "auto") {
    out = progress_mode::automatic;
  } else if (text == "always") {
    out = progress_mode::always;
  } else {
    return quoted(text) + " is not never, auto or always";
  }
  return std::nullopt;
}

progress_meter::progress_meter(progress_mode mode, bool quiet) {
  const bool show =
      !quiet && (mode == progress_mode::always || (mode == progress_mode::automatic && isatty(STDERR_FILENO) == 1));
  if (!show) return;
  shared_state& s = state();
  {
    const std::lock_guard<std::mutex> guard(s.m);
    s.stop = false;
    s.active = true;
  }
  // The thread holds back the signals that end a run: they go to the run's own thread.
  const parallel::detail::ending_signals_held held;
  try {
    ticker() = std::thread(tick, clock::now(), quiet_start_of_this_run());
  } catch (const std::system_error&) {
    // No thread, no line: the run goes on without it.
    const std::lock_guard<std::mutex> guard(s.m);
    s.active = false;
  }
}

progress_meter::~progress_meter() {
  shared_state& s = state();
  {
    const std::lock_guard<std::mutex> guard(s.m);
    if (!s.active) return;
    s.stop = true;
    s.active = false;
  }
  s.wake.notify_all();
  if (ticker().joinable()) ticker().join();
  const std::lock_guard<std::mutex> guard(s.m);
  erase(s);
}

void progress_stage(std::string_view what, std::int64_t total) {
  shared_state& s = state();
  const std::lock_guard<std::mutex> guard(s.m);
  s.what = std::string(what);
  s.total = total;
  s.stage_start = clock::now();
  s.done.store(0, std::memory_order_relaxed);
}

void progress_stage_end() {
  shared_state& s = state();
  const std::lock_guard<std::mutex> guard(s.m);
  s.what.clear();
  s.total = 0;
}

void progress_add(std::int64_t n) noexcept { state().done.fetch_add(n, std::memory_order_relaxed); }

std::atomic<std::int64_t>& progress_counter() noexcept { return state().done; }

namespace detail {

void write_standard_error(std::string_view text) {
  const std::unique_lock<std::mutex> held = standard_error_held();
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

std::unique_lock<std::mutex> standard_error_held() {
  shared_state& s = state();
  std::unique_lock<std::mutex> lock(s.m);
  erase(s);
  return lock;
}

std::unique_lock<std::mutex> standard_error_held_if_free() {
  shared_state& s = state();
  std::unique_lock<std::mutex> lock(s.m, std::try_to_lock);
  if (lock.owns_lock()) erase(s);
  return lock;
}

void erase_progress_line_for_signal() noexcept {
  shared_state& s = state();
  s.ending.store(true);
  // A drawing under way ends first (a tenth of a second at most: standard
  // error may be a pipe that nobody reads).
  for (int i = 0; i < 100 && s.drawing.load(); ++i) {
    const timespec pause{0, 1'000'000};
    nanosleep(&pause, nullptr);
  }
  if (!s.shown.load(std::memory_order_acquire)) return;
  // Not to wait on such a pipe either: the erasure goes only where there is room.
  pollfd p{STDERR_FILENO, POLLOUT, 0};
  if (poll(&p, 1, 100) == 1 && (p.revents & POLLOUT) != 0) write_all(erase_line);
}

std::string progress_text(std::string_view program, std::string_view what, std::int64_t done, std::int64_t total,
                          double seconds) {
  std::string text;
  if (!program.empty()) text = std::string(program) + ": ";
  text += std::to_string(done);
  if (total > 0) text += " of " + std::to_string(total);
  text += ' ';
  text += what;
  if (total > 0) text += " (" + std::to_string(done * 100 / total) + "%)";
  if (seconds > 0.0 && done > 0) {
    const double rate = static_cast<double>(done) / seconds;
    text += ", " + rate_text(rate) + "/s";
    if (total > 0 && done < total) text += ", " + time_text(static_cast<double>(total - done) / rate) + " left";
  }
  return text;
}

}  // namespace detail

}  // namespace quorvel_suite::recordio
