// Inside the record module: a side file written whole and put in place at the
// end, so that the name shows either the file of an earlier run, untouched, or
// the whole file of this one. The new file is written unnamed in the working
// directory (O_TMPFILE) and, at the end, linked to a temporary name there
// (".fort.21.<pid>", through /proc/self/fd/N, which needs no capability) and
// renamed over the side file's name. Only a SIGKILL (or a power cut) between
// the link and the rename leaves the temporary name behind.
//
// Where that cannot be done, the file is written as it always was: opened by
// its name, created or emptied, and written in place. That is the case when
// the name is a symbolic link, a FIFO, a device or anything else but a regular
// file, when an existing file may not be written (its refusal stays the one the
// user sees), when the directory or its file system has no O_TMPFILE, and when
// /proc is not mounted.
#pragma once

#include <string>

namespace quorvel_suite::recordio::detail {

struct replaced_file {
  std::string name;          // the side file's name, "fort.21"
  std::string temporary;     // the name it is linked to first, ".fort.21.<pid>"
  std::string unnamed_path;  // "/proc/self/fd/N"; empty when written in place
};

// Opens the new file of `name` for writing (see above), with f.name set.
// Returns the descriptor, or -1 with errno set (the refusal of today's open;
// ENXIO for a FIFO that no process reads, which is never waited for).
int open_replacement(const std::string& name, replaced_file& f);

// Puts the unnamed file in place of f.name. Safe in a signal handler: it only
// links, renames and unlinks. True when written in place (nothing to do) or
// put in place; false with errno set otherwise, and then no temporary name is
// left.
bool put_in_place(const replaced_file& f);

}  // namespace quorvel_suite::recordio::detail
