// The resolution table of --resolution: rows of ω and R(ω) read from a file
// as the spectrum is, made into the normalised resolution of the kernel; a
// table that cannot be one ends the run with a message that names its record.
#pragma once

#include <string>

#include <quorvel-suite/exptransform/resolution.h>

namespace quorvel_suite::transform {

// Reads FILE ("-": standard input) on its own unit, with --skip-comments as
// `skip_comments` says. A malformed number, a record with one number, fewer
// than two rows, a NaN or infinite value or an area that is not positive ends
// the run through fail_run.
exptransform::resolution_table read_resolution_file(const std::string& path, bool skip_comments);

}  // namespace quorvel_suite::transform
