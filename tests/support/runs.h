// Checks of whole runs: two texts compared byte for byte with the first
// differing record shown, a normal end, and a failure with its message.
#pragma once

#include <string>
#include <vector>

#include "e2e.h"

namespace probe {

// Fails the test unless the texts are the same bytes; a difference is shown
// by its first differing record instead of a diff of thousands of lines (or,
// between the same records, by the final line feed one of them lacks), after
// `what` the texts are when it is given ("fort.42").
void expect_same_text(const std::string& actual, const std::string& expected, const std::string& what = "");

// A normal end of a run: status 0, nothing on standard error, and standard
// output made of complete records. Returns those records.
std::vector<std::string> expect_normal_end(const e2e::run_result& r);

// A run that failed before it wrote a row: a status other than 0, nothing on
// standard output, and standard error holding each of `message_parts`.
void expect_failure(const e2e::run_result& r, const std::vector<std::string>& message_parts);

}  // namespace probe
