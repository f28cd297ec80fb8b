#include "recordio/read_free.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>

#include "recordio/escape.h"
#include "recordio/unit_table.h"
#include "recordio/units.h"

namespace recordio {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool ends_value(char c) { return is_blank(c) || c == ',' || c == '/'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool same_letters(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != lower[i]) return false;
  }
  return true;
}

// Checks that `text` is a real value (optional sign; digits with at most one
// point; an exponent after E, D or Q, or after a bare sign; or Inf, Infinity,
// NaN) and converts it to the nearest T, ties to even. False when malformed.
template <class T>
bool convert_real(std::string_view text, T& value) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::string_view word = text.substr(i);
  if (same_letters(word, "inf") || same_letters(word, "infinity")) {
    value = negative ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
    return true;
  }
  if (same_letters(word, "nan")) {
    value = std::copysign(std::numeric_limits<T>::quiet_NaN(), negative ? T(-1) : T(1));
    return true;
  }

  // The same number in the form that from_chars takes: [-]digits[.digits]e[-]digits.
  // It is never longer than the text plus one character.
  char small[64];
  std::string large;
  char* const normal = n + 1 <= sizeof small ? small : (large.resize(n + 1), large.data());
  std::size_t length = 0;
  if (negative) normal[length++] = '-';
  std::size_t digits = 0;
  std::size_t integer_digits = 0;
  long long first_significant = -1;  // index among the digits
  bool point = false;
  for (; i < n; ++i) {
    const char c = text[i];
    if (is_digit(c)) {
      if (c != '0' && first_significant < 0) first_significant = static_cast<long long>(digits);
      ++digits;
      if (!point) ++integer_digits;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    normal[length++] = c;
  }
  if (digits == 0) return false;

  long long exponent = 0;  // saturated far outside every representable range
  if (i < n) {
    const char c = text[i];
    const bool letter = c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q';
    if (!letter && c != '+' && c != '-') return false;
    if (letter) ++i;
    bool exponent_negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      exponent_negative = text[i] == '-';
      ++i;
    }
    normal[length++] = 'e';
    if (exponent_negative) normal[length++] = '-';
    const std::size_t start = i;
    for (; i < n && is_digit(text[i]); ++i) {
      normal[length++] = text[i];
      if (exponent < 1'000'000'000'000LL) exponent = exponent * 10 + (text[i] - '0');
    }
    if (i == start || i != n) return false;
    if (exponent_negative) exponent = -exponent;
  }

  const auto result = std::from_chars(normal, normal + length, value);
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone here: the nearest value is an infinity
    // or a zero, decided by the power of ten of the first significant digit.
    const long long power = static_cast<long long>(integer_digits) - 1 - first_significant + exponent;
    const T magnitude = power > 0 ? std::numeric_limits<T>::infinity() : T(0);
    value = negative ? -magnitude : magnitude;
    return true;
  }
  return result.ec == std::errc() && result.ptr == normal + length;
}

// The reader's place in the unit: the current record p[0, end) without its
// line end, the offset `at` in it, and its number. The first record of the
// statement that held a value is remembered for the unit's trace.
struct cursor {
  detail::input_stream* in = nullptr;
  const char* p = nullptr;
  std::size_t end = 0;
  std::size_t at = 0;
  long long record = 0;
  long long first = 0;  // the first record that held a value, comma or slash; 0: none yet
  std::size_t first_values = 0;
  bool first_done = false;  // the statement has moved past its first record
};

// Makes the unit's next record current; false at the end of the file.
inline bool next_record(cursor& c) {
  if (c.first != 0 && !c.first_done) {
    // The first record's text outlives the buffer from here on.
    c.first_done = true;
    c.in->first_copy.assign(c.in->trace.first_text);
    c.in->trace.first_text = c.in->first_copy;
  }
  if (c.in->eof || !detail::next_line_fast(*c.in, c.p, c.end)) return false;
  c.at = 0;
  c.record = c.in->records;
  return true;
}

// Notes the current record as the statement's first, once.
void note_first(cursor& c) {
  if (c.first != 0) return;
  c.first = c.record;
  c.in->trace.first_text = std::string_view(c.p, c.end);
}

enum class outcome { done, end_of_file, malformed };

// What went wrong in a statement, for the message of a run that ends on it.
struct trouble {
  std::size_t item = 0;  // 1-based: the malformed item, or the one sought at the end of the file
  std::string text;
  const char* wanted = "";
};

// Stores one value into an item; false when it does not have the item's form
// (only a real can be malformed: any characters make a text).
bool store(const read_item& item, std::string_view value) {
  switch (item.kind) {
    case item_kind::real64:
      return convert_real(value, *static_cast<double*>(item.target));
    case item_kind::real32:
      return convert_real(value, *static_cast<float*>(item.target));
    case item_kind::text: {
      auto& s = *static_cast<std::string*>(item.target);
      const std::size_t n = item.length > 0 ? static_cast<std::size_t>(item.length) : 0;
      s.assign(value.substr(0, n));
      s.resize(n, ' ');
      return true;
    }
  }
  return false;
}

bool plain_enabled = true;

// A real in the plain form at b (before e): an optional sign, then digits
// with at most one point and an optional exponent after E or e, in the form
// that from_chars takes and in range, ending at a blank or at e. Sets `b` to
// its end; false for anything else (the general path then decides).
template <class T>
bool plain_real(const char*& b, const char* e, T& value) {
  const char* q = b;
  const bool negative = *q == '-';
  if (*q == '-' || *q == '+') ++q;
  if (q == e || !(is_digit(*q) || *q == '.')) return false;
  T x;
  const auto r = std::from_chars(q, e, x);
  if (r.ec != std::errc() || (r.ptr != e && !is_blank(*r.ptr))) return false;
  value = negative ? -x : x;
  b = r.ptr;
  return true;
}

// The plain path of a statement of reals only: every value on the current
// record, separated by blanks, each in the plain form; for such a record the
// general path gives the same bits. False when the record is not of that
// kind; the items filled on the way then receive the same values again from
// the general path, in the same order.
bool plain_statement(cursor& c, std::initializer_list<read_item> items) {
  const char* at = c.p + c.at;
  const char* const end = c.p + c.end;
  if (items.size() == 0) return false;
  for (const read_item& item : items) {
    while (at < end && is_blank(*at)) ++at;
    if (at == end) return false;
    bool ok = false;
    if (item.kind == item_kind::real64) {
      ok = plain_real(at, end, *static_cast<double*>(item.target));
    } else if (item.kind == item_kind::real32) {
      ok = plain_real(at, end, *static_cast<float*>(item.target));
    }
    if (!ok) return false;
  }
  note_first(c);
  c.first_values = items.size();
  return true;
}

// One read statement on `c`, whose current record is its first.
outcome statement(cursor& c, std::initializer_list<read_item> items, trouble& why) {
  const read_item* const first = items.begin();
  const std::size_t n = items.size();
  std::size_t i = 0;         // items done (filled, or left alone by a null value)
  bool after_value = false;  // a comma now separates, rather than being a null value
  std::string quoted;        // a quoted text, its marks undone
  std::string_view value;    // the value's characters
  // Counts the items done on the statement's first record as it is left.
  const auto leave_record = [&] {
    if (c.first == c.record) c.first_values = i;
  };
  const auto end_of_file = [&] {
    why.item = i + 1;
    return outcome::end_of_file;
  };
  while (i < n) {
    // Blanks and record ends before the next value, comma or slash.
    for (;;) {
      while (c.at < c.end && is_blank(c.p[c.at])) ++c.at;
      if (c.at < c.end) break;
      leave_record();
      if (!next_record(c)) return end_of_file();
    }
    note_first(c);
    const char* const d = c.p;
    const char ch = d[c.at];
    if (ch == ',') {
      ++c.at;
      if (after_value) {
        after_value = false;
      } else {
        ++i;  // null value: the item keeps what it had
      }
      continue;
    }
    if (ch == '/') break;

    // A repeat count r*, then either a value or a separator (r null values).
    long long repeat = 1;
    std::size_t j = c.at;
    while (j < c.end && is_digit(d[j])) ++j;
    if (j > c.at && j < c.end && d[j] == '*') {
      repeat = 0;
      for (std::size_t k = c.at; k < j; ++k)
        repeat = std::min<long long>(repeat * 10 + (d[k] - '0'), std::numeric_limits<int>::max());
      if (repeat == 0) {
        std::size_t k = j;
        while (k < c.end && !ends_value(d[k])) ++k;
        why = {i + 1, std::string(d + c.at, k - c.at), "a repeat count must be a positive integer"};
        leave_record();
        return outcome::malformed;
      }
      c.at = j + 1;
      if (c.at == c.end || ends_value(d[c.at])) {
        i += std::min<std::size_t>(static_cast<std::size_t>(repeat), n - i);
        after_value = true;
        continue;
      }
    }

    const char mark = d[c.at];
    if (first[i].kind == item_kind::text && (mark == '\'' || mark == '"')) {
      // A quoted text: up to the matching mark, a doubled mark standing for
      // one, record ends left out; anything after it up to a separator is dropped.
      ++c.at;
      quoted.clear();
      for (;;) {
        if (c.at == c.end) {
          leave_record();
          if (!next_record(c)) return end_of_file();
          continue;
        }
        const char q = c.p[c.at++];
        if (q != mark) {
          quoted += q;
        } else if (c.at < c.end && c.p[c.at] == mark) {
          quoted += mark;
          ++c.at;
        } else {
          break;
        }
      }
      while (c.at < c.end && !ends_value(c.p[c.at])) ++c.at;
      value = quoted;
    } else {
      const std::size_t k0 = c.at;
      while (c.at < c.end && !ends_value(d[c.at])) ++c.at;
      value = std::string_view(d + k0, c.at - k0);
    }
    for (long long r = 0; r < repeat && i < n; ++r, ++i) {
      if (!store(first[i], value)) {
        why = {i + 1, std::string(value), "a real number was expected"};
        leave_record();
        return outcome::malformed;
      }
    }
    after_value = true;
  }
  leave_record();
  return outcome::done;
}

// Runs one statement on the unit: it starts at the unit's next record and
// leaves the unit at the record after the last one it touched, or at the end
// of the file. The unit's trace describes it afterwards.
outcome run_statement(detail::input_stream& in, std::initializer_list<read_item> items, trouble& why) {
  cursor c;
  c.in = &in;
  in.trace = {};
  outcome result = outcome::end_of_file;
  if (next_record(c)) {
    result = plain_enabled && plain_statement(c, items) ? outcome::done : statement(c, items, why);
  } else {
    why.item = 1;
  }
  if (result == outcome::end_of_file) in.eof = true;
  in.trace.first_record = c.first;
  in.trace.last_record = c.first != 0 ? c.record : 0;
  in.trace.first_values = c.first_values;
  return result;
}

// The message of a malformed value; a byte-order mark before the first value
// of a file gets a word of its own.
std::string malformed_message(const detail::input_stream& in, int unit, const trouble& why, long long record) {
  std::string message = "malformed value '" + escaped(why.text, 60) + "' in " + escaped(in.name) + ", unit " +
                        std::to_string(unit) + ", record " + std::to_string(record) + ", item " +
                        std::to_string(why.item) + " (" + why.wanted + ")";
  if (record == 1 && in.trace.first_text.rfind("\xEF\xBB\xBF", 0) == 0)
    message += "; the file starts with a UTF-8 byte-order mark: save it without one (as plain \"UTF-8\", not "
               "\"UTF-8 with BOM\")";
  return message;
}

}  // namespace

void read_free(int unit, std::initializer_list<read_item> items) {
  detail::input_stream& in = detail::input_unit(unit);
  trouble why;
  const outcome result = run_statement(in, items, why);
  if (result == outcome::end_of_file) {
    const long long last = in.records;
    const std::string where = "end of file on unit " + std::to_string(unit) + " (" + escaped(in.name) + ")";
    if (last <= 0) fail_run(where + ", which holds no records");
    std::string message = where + " after its last record, " + std::to_string(last);
    if (items.size() > 0)
      message += ", while reading item " + std::to_string(why.item) + " of " + std::to_string(items.size());
    if (in.trace.first_record != 0)
      message += " (the read began at record " + std::to_string(in.trace.first_record) + ")";
    fail_run(message);
  }
  if (result == outcome::malformed) fail_run(malformed_message(in, unit, why, in.trace.last_record));
}

void read_free(int unit, std::initializer_list<read_item> items, int& status) {
  detail::input_stream& in = detail::input_unit(unit);
  trouble why;
  const outcome result = run_statement(in, items, why);
  status = result == outcome::done ? 0 : result == outcome::end_of_file ? -1 : 1;
}

statement_trace last_statement(int unit) {
  const detail::input_stream& in = detail::input_unit(unit);
  return {in.trace.first_record, in.trace.last_record, in.trace.first_values, in.trace.first_text};
}

std::int64_t count_records(int unit, item_kind kind, std::int64_t limit) {
  detail::input_stream& in = detail::input_unit(unit);
  double d = 0.0;
  float f = 0.0f;
  std::string t;
  const read_item item = kind == item_kind::real64   ? read_item(d)
                         : kind == item_kind::real32 ? read_item(f)
                                                     : read_item(t, 1);
  std::int64_t n = 0;
  trouble why;
  while (run_statement(in, {item}, why) != outcome::end_of_file) {
    if (n >= limit)
      fail_run(escaped(in.name) + " holds more than " + std::to_string(limit) + " data records (unit " +
               std::to_string(unit) + "); a run takes at most " + std::to_string(limit));
    ++n;
  }
  return n;
}

namespace detail {

void use_plain_path(bool on) { plain_enabled = on; }

}  // namespace detail

}  // namespace recordio
