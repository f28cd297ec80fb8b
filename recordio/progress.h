// The progress line of a long run: one line on standard error that says how
// far the run is (what is done, the rate, the time left), rewritten in place
// a few times a second by a thread of its own once the run has gone on for
// two seconds, and erased at the end. It never touches standard output or a
// side file; a message written on standard error meanwhile erases the line
// first, so the messages read as they would without it.
//
// The work only bumps a counter (progress_add, or the counter itself handed
// to a kernel): the line is drawn by the meter's thread, never on the way of
// the work.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel_suite::recordio {

// --progress: never; auto (the default) only when standard error is a
// terminal; always, also to a file or a pipe (a log watched as it grows).
enum class progress_mode { never, automatic, always };

// The mode named by "never", "auto" or "always", or why the text is none of them.
std::optional<std::string> read_progress_mode(std::string_view text, progress_mode& out);

// The meter of one run; at most one lives at a time. Shows nothing with
// `quiet`, with `never`, and with `automatic` when standard error is not a
// terminal: then it starts no thread and every call below costs a relaxed
// atomic add at most.
class progress_meter {
 public:
  progress_meter(progress_mode mode, bool quiet);
  // Stops the thread and erases the line if it is shown.
  ~progress_meter();
  progress_meter(const progress_meter&) = delete;
  progress_meter& operator=(const progress_meter&) = delete;
};

// Begins a stage of the run's work: `what` names the things counted ("poles",
// "τ values", "rows read", "realisations"), `total` how many there are (0:
// not known beforehand). The count starts again at 0, and so does the rate.
void progress_stage(std::string_view what, std::int64_t total);

// Ends the stage: the line goes until the next stage begins (work that
// counts nothing shows no stale count).
void progress_stage_end();

// Adds n things done to the count of the stage; safe on any thread.
void progress_add(std::int64_t n = 1) noexcept;

// The count itself, for a kernel that counts what it has done.
std::atomic<std::int64_t>& progress_counter() noexcept;

namespace detail {

// Writes text on standard error in one piece, the progress line erased first
// when it is shown (it comes back at the next redraw). Every message of the
// record module goes through here.
void write_standard_error(std::string_view text);

// The progress line erased, and kept from being drawn again while the lock
// returned is held: for a writer of standard error that must not allocate.
std::unique_lock<std::mutex> standard_error_held();

// The same when the lock is free now; a lock that owns nothing otherwise.
// For the writer of standard output on a terminal, which must not wait where
// an ending signal cannot end the wait.
std::unique_lock<std::mutex> standard_error_held_if_free();

// For the last words of a run ended by a signal: erases the progress line if
// it is shown and keeps it from being drawn again while the last words take
// their time, with nothing but atomics, poll(2) and write(2) (safe in a
// signal handler); it waits a fraction of a second at most for a standard
// error that takes nothing.
void erase_progress_line_for_signal() noexcept;

// The line as the meter draws it, for a test: "<program>: <done> of <total>
// <what> (P%), R <what>/s, T left" (the parts that are known).
std::string progress_text(std::string_view program, std::string_view what, std::int64_t done, std::int64_t total,
                          double seconds);

}  // namespace detail

}  // namespace quorvel_suite::recordio
