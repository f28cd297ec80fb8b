// Reals as the free-form records write them: the shortest decimal that reads
// back to the same value.
#pragma once

#include <string>

namespace quorvel_suite::core {

// Appends the shortest round-trip decimal of x ("NaN", "Infinity",
// "-Infinity" for the values that have no digits).
void append_shortest(std::string& out, double x);
void append_shortest(std::string& out, float x);

}  // namespace quorvel_suite::core
