// Fixed-width scientific (ES) fields: one value as the characters of a field.
#pragma once

#include <string>

namespace quorvel_suite::core {

// Appends one ES field of width w with d digits after the point and, when
// e > 0, an exponent of e digits (e == 0: two digits after "E", or a sign and
// three digits without the letter for |exponent| >= 100). Rounds the exact
// binary value to nearest, ties to even; a negative zero keeps its minus sign.
void append_es(std::string& out, double x, int w, int d, int e);

}  // namespace quorvel_suite::core
