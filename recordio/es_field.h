// Fixed-width scientific (ES) fields and the formatted records built of them.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace recordio {

// Appends one ES field of width w with d digits after the point and, when
// e > 0, an exponent of e digits (e == 0: two digits after "E", or a sign and
// three digits without the letter for |exponent| >= 100). Rounds the exact
// binary value to nearest, ties to even; a negative zero keeps its minus sign.
void append_es(std::string& out, double x, int w, int d, int e);

// Writes exactly one record to `unit` under one of the formats "(rESw.d)",
// "(rESw.dEe)" (r values) or "(1X,'text')" (a blank and the text, followed by
// any values given, each after one blank in free-form notation). Letters are
// not case-sensitive. Writing to an unconnected unit other than 6 creates the
// side file "fort.<unit>".
void write_formatted(int unit, std::string_view format,
                     std::initializer_list<double> values = {});

}  // namespace recordio
