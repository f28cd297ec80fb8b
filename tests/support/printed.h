// Reading what the programs print: numbers as text, the fields of fixed-width
// records and of blank-separated ones, the numbers after a label, and values
// cut to a number of digits or written in the fewest that read back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace probe {

// The number a text prints, after any leading blanks (an ES field as written,
// subnormal values included); anything else in the text fails the test, and 0
// is returned for it.
double number(std::string_view text);
float number_float(std::string_view text);

// Field k (1, 2, ...) of a record of fields of `width` characters; the
// records of the transforms hold fields of 19.
std::string field(const std::string& record, int k, int width = 19);

// number(field(record, k, width)).
double field_value(const std::string& record, int k, int width = 19);

// The blank-separated fields of a record (blanks, tabs and line ends).
std::vector<std::string> fields_of(const std::string& record);

// The blank-separated numbers that follow `label` at the start of a record;
// a record that does not start with `label` fails the test.
std::vector<double> values_after(const std::string& record, const std::string& label);

// The value to `digits` significant digits in the shortest general form
// ("-0.17228"), as the reference texts give binary32 values.
std::string significant(float v, int digits);

// The shortest text that reads back to x, as a table is written by hand.
std::string shortest_text(double x);

}  // namespace probe
