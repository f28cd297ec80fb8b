/*
 * Every number read here passes through one from_chars parser, so malformed text is reported in
 * one place. The field and label readers cut a record into pieces and hand these to it. Failures
 * are recorded without ending the test, so callers carry on with 0 or an empty string.
 */
#include "support/printed.h"

#include <algorithm>
#include <charconv>
#include <sstream>
#include <system_error>

#include <gtest/gtest.h>

namespace probe {

namespace {

template <class T>
T parse(std::string_view text) {
  // from_chars skips no white space itself, so leading blanks go first; a tab, a plus sign or a
  // trailing blank still fails.
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end && *p == ' ') ++p;
  T x{};
  const auto [next, ec] = std::from_chars(p, end, x);
  if (ec != std::errc() || next != end) {
    ADD_FAILURE() << "not a number: '" << text << "'";
    return T{};
  }
  return x;
}

}  // namespace

double number(std::string_view text) { return parse<double>(text); }
float number_float(std::string_view text) { return parse<float>(text); }

std::string field(const std::string& record, int k, int width) {
  // Field 2 of width 19 starts at 19, so the record needs at least 38 characters.
  const std::size_t start = static_cast<std::size_t>(width) * static_cast<std::size_t>(k - 1);
  EXPECT_LE(start + width, record.size()) << "no field " << k << " in '" << record << "'";
  return start < record.size() ? record.substr(start, width) : std::string();
}

double field_value(const std::string& record, int k, int width) { return number(field(record, k, width)); }

std::vector<std::string> fields_of(const std::string& record) {
  std::istringstream in(record);
  std::vector<std::string> out;
  for (std::string t; in >> t;) out.push_back(t);
  return out;
}

std::vector<double> values_after(const std::string& record, const std::string& label) {
  std::vector<double> v;
  EXPECT_EQ(record.substr(0, label.size()), label);
  std::size_t p = label.size();
  while (p < record.size()) {
    const std::size_t start = record.find_first_not_of(' ', p);
    if (start == std::string::npos) break;
    // After the last number find gives npos; the minimum turns that into the record's end, which
    // stops the loop.
    const std::size_t stop = std::min(record.find(' ', start), record.size());
    v.push_back(number(std::string_view(record).substr(start, stop - start)));
    p = stop;
  }
  return v;
}

std::string significant(float v, int digits) {
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits);
  return std::string(buf, res.ptr);
}

std::string shortest_text(double x) {
  // The longest shortest form of a double takes 24 characters, so 32 hold it.
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, res.ptr);
}

}  // namespace probe
