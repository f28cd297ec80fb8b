// The unit table: small integers naming the connections of a run, and the
// three ways a run ends. Every end of a run flushes and closes every unit.
#pragma once

#include <string_view>

namespace recordio {

// Standard output, connected for the whole run.
inline constexpr int stdout_unit = 6;

// Names the program in the messages that end a run ("<program>: <text>"), and
// makes sure the standard streams are usable before anything else is opened (a
// run whose standard output is closed ends at once with a failure; a closed
// standard error is replaced by /dev/null). Call it first, before any output.
void start_run(std::string_view program);

// Connects `unit` to the existing file `name` (trailing blanks are not part of
// the name) in the working directory, positioned before its first record.
// A missing or unreadable file ends the run through fail_run, naming the file.
void open_old(int unit, std::string_view name);

// Positions an input unit before its first record again and forgets a met end
// of file.
void rewind_unit(int unit);

// Closes the unit's file (input or side file) and leaves the unit unconnected.
// A side file whose records cannot be written out ends the run through fail_run.
// A later write to the unit connects it afresh, emptying its side file; an
// unconnected unit is left as it is; unit 6 is flushed and stays connected.
void close_unit(int unit);

// Ends the run as a stop: "STOP " + text on standard error, every unit flushed
// and closed, exit status 0 (1, with a message, if output could not be written).
[[noreturn]] void stop_run(std::string_view text);

// Ends the run as a failure: the message (prefixed with the program name) on
// standard error, every unit flushed and closed, exit status 1.
[[noreturn]] void fail_run(std::string_view message);

// Normal end of a run: every unit flushed and closed, exit status 0. A write
// that failed on the way (a full disk, a closed stream) ends it through
// fail_run instead.
[[noreturn]] void end_run();

}  // namespace recordio
