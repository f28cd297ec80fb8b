/*
 * Turns a format string and its values into one record and hands it to detail::write_record.
 * layout_of tries the ES form first, then the text form, and ends the run when neither matches the
 * whole string. The last accepted format and its layout stay in function statics, so repeated
 * calls under one format skip the parsing.
 */
#include "recordio/write_formatted.h"

#include <charconv>
#include <string>

#include <quorvel-suite/core/es_field.h>

#include "recordio/unit_table.h"
#include "recordio/units.h"
#include "recordio/write_free.h"

namespace core = quorvel_suite::core;

namespace quorvel_suite::recordio {

namespace {

// A format string taken apart: r ES fields of width w, d digits and exponent
// width e (0: the default shapes), or one blank and a literal text.
struct layout {
  bool is_text = false;
  int r = 0, w = 0, d = 0, e = 0;
  std::string text;
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Reads an unsigned integer at `p`; false when there is none.
bool number_at(std::string_view f, std::size_t& p, int& value) {
  // from_chars would accept a minus sign for an int, so the first character must be a digit.
  if (p >= f.size() || f[p] < '0' || f[p] > '9') return false;
  const auto r = std::from_chars(f.data() + p, f.data() + f.size(), value);
  if (r.ec != std::errc()) return false;
  p = static_cast<std::size_t>(r.ptr - f.data());
  return true;
}

bool parse_numeric(std::string_view f, layout& out) {
  std::size_t p = 1;
  out.r = 1;
  // A missing repeat count leaves r at 1; digits that overflow an int refuse the format.
  if (p < f.size() && f[p] >= '0' && f[p] <= '9' && !number_at(f, p, out.r)) return false;
  if (p + 2 > f.size() || lower(f[p]) != 'e' || lower(f[p + 1]) != 's') return false;
  p += 2;
  if (!number_at(f, p, out.w) || p >= f.size() || f[p] != '.') return false;
  ++p;
  if (!number_at(f, p, out.d)) return false;
  out.e = 0;
  if (p < f.size() && lower(f[p]) == 'e') {
    ++p;
    // An explicit E0 is refused because 0 already stands for no exponent width given.
    if (!number_at(f, p, out.e) || out.e == 0) return false;
  }
  // The closing parenthesis must be the last character. (3ES12.4E3) arrives here with r = 3, w =
  // 12, d = 4 and e = 3.
  return p + 1 == f.size() && f[p] == ')' && out.r > 0 && out.w > 0;
}

bool parse_text(std::string_view f, layout& out) {
  // The shortest text format, (1X,''), has 7 characters.
  if (f.size() < 7 || f[1] != '1' || lower(f[2]) != 'x' || f[3] != ',' || f[4] != '\'') return false;
  out.text.clear();
  std::size_t p = 5;
  for (;;) {
    if (p >= f.size()) return false;
    if (f[p] == '\'') {
      // A doubled quote stands for one quote in the text, so 'it''s' yields it's; a single one
      // ends the text.
      if (p + 1 < f.size() && f[p + 1] == '\'') {
        out.text += '\'';
        p += 2;
        continue;
      }
      break;
    }
    out.text += f[p++];
  }
  out.is_text = true;
  return p + 2 == f.size() && f[p + 1] == ')';
}

const layout& layout_of(std::string_view format) {
  // The programs write every row under the same format: take it apart once.
  static std::string last_format;
  static layout last;
  static bool have_last = false;
  if (have_last && format == last_format) return last;
  layout parsed;
  const bool ok =
      format.size() >= 2 && format.front() == '(' && (parse_numeric(format, parsed) || parse_text(format, parsed));
  if (!ok) fail_run("unsupported format " + std::string(format));
  last = std::move(parsed);
  last_format = std::string(format);
  have_last = true;
  // The reference keeps describing this format only until a call with another one overwrites the
  // static.
  return last;
}

}  // namespace

void write_formatted(int unit, std::string_view format, std::initializer_list<double> values) {
  const layout& f = layout_of(format);
  std::string record;
  if (f.is_text) {
    record.reserve(1 + f.text.size() + 25 * values.size());
    record += ' ';
    record += f.text;
    for (const double x : values) {
      record += ' ';
      append_real(record, x);
    }
  } else {
    // A wrong count ends the run before write_record is reached, so no partial record is written.
    if (values.size() != static_cast<std::size_t>(f.r))
      fail_run("format " + std::string(format) + " takes " + std::to_string(f.r) + " values, not " +
               std::to_string(values.size()));
    record.reserve(static_cast<std::size_t>(f.r) * static_cast<std::size_t>(f.w) + 1);
    for (const double x : values) core::append_es(record, x, f.w, f.d, f.e);
  }
  detail::write_record(unit, record);
}

}  // namespace quorvel_suite::recordio
