#include "recordio/write_free.h"

#include <charconv>
#include <cmath>

#include "recordio/unit_table.h"

namespace recordio {

namespace {

// The shortest decimal that reads back to the same T, or the words for the
// values that have no digits.
template <class T>
void append_shortest(std::string& out, T x) {
  if (std::isnan(x)) {
    out += "NaN";
  } else if (std::isinf(x)) {
    out += x > 0 ? "Infinity" : "-Infinity";
  } else {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, x);
    out.append(buf, r.ptr);
  }
}

}  // namespace

void append_real(std::string& out, double x) { append_shortest(out, x); }
void append_real(std::string& out, float x) { append_shortest(out, x); }

void write_free(int unit, std::initializer_list<write_item> items) {
  std::string record;
  for (const write_item& item : items) {
    record += ' ';
    switch (item.kind) {
      case write_kind::real64: append_real(record, item.r64); break;
      case write_kind::real32: append_real(record, item.r32); break;
      case write_kind::text: record += item.text; break;
    }
  }
  if (items.size() == 0) record += ' ';
  detail::write_record(unit, record);
}

}  // namespace recordio
