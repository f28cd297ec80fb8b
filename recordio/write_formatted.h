// Formatted records: a format taken apart once and one record written under
// it, its values as ES fields or after a literal text.
#pragma once

#include <initializer_list>
#include <string_view>

namespace quorvel_suite::recordio {

// Writes exactly one record to `unit` under one of the formats "(rESw.d)",
// "(rESw.dEe)" (r values) or "(1X,'text')" (a blank and the text, followed by
// any values given, each after one blank in free-form notation). Letters are
// not case-sensitive. Writing to an unconnected unit other than 6 creates the
// side file "fort.<unit>".
void write_formatted(int unit, std::string_view format, std::initializer_list<double> values = {});

}  // namespace quorvel_suite::recordio
