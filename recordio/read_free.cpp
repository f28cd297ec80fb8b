#include "recordio/read_free.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>

#include "recordio/escape.h"
#include "recordio/unit_table.h"
#include "recordio/units.h"

namespace quorvel_suite::recordio {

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

// Inf, Infinity or NaN (letters of either case) as the word after the sign,
// into value; false for any other word.
template <class T>
bool special_real(std::string_view word, bool negative, T& value) {
  if (same_letters(word, "inf") || same_letters(word, "infinity")) {
    value = negative ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
    return true;
  }
  if (same_letters(word, "nan")) {
    value = std::copysign(std::numeric_limits<T>::quiet_NaN(), negative ? T(-1) : T(1));
    return true;
  }
  return false;
}

// A real rewritten in the form that from_chars takes,
// [-]digits[.digits]e[-]digits, never longer than the text plus one
// character, and what decides its magnitude when it is out of range.
struct normal_form {
  char* text = nullptr;
  std::size_t length = 0;
  std::size_t integer_digits = 0;
  long long first_significant = -1;  // index among the digits
  long long exponent = 0;            // saturated far outside every representable range
};

// Copies the digits with at most one point from text[i] on, leaving i after
// them; false when there is no digit.
bool copy_digits(std::string_view text, std::size_t& i, normal_form& f) {
  // Locals, not f's members: the characters written through f.text could
  // otherwise be any of them.
  char* const out = f.text;
  std::size_t length = f.length;
  std::size_t digits = 0;
  std::size_t integer_digits = 0;
  long long first_significant = -1;
  bool point = false;
  const std::size_t n = text.size();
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
    out[length++] = c;
  }
  f.length = length;
  f.integer_digits = integer_digits;
  f.first_significant = first_significant;
  return digits != 0;
}

// Copies the exponent at text[i] (after E, D or Q, or after a bare sign),
// which must run to the end of the text; none at all is one too. False when
// malformed.
bool copy_exponent(std::string_view text, std::size_t i, normal_form& f) {
  const std::size_t n = text.size();
  if (i == n) return true;
  const char c = text[i];
  const bool letter = c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q';
  if (!letter && c != '+' && c != '-') return false;
  if (letter) ++i;
  bool exponent_negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    exponent_negative = text[i] == '-';
    ++i;
  }
  char* const out = f.text;
  std::size_t length = f.length;
  long long exponent = 0;
  out[length++] = 'e';
  if (exponent_negative) out[length++] = '-';
  const std::size_t start = i;
  for (; i < n && is_digit(text[i]); ++i) {
    out[length++] = text[i];
    if (exponent < 1'000'000'000'000LL) exponent = exponent * 10 + (text[i] - '0');
  }
  f.length = length;
  if (i == start || i != n) return false;
  f.exponent = exponent_negative ? -exponent : exponent;
  return true;
}

// The value of a number out of range, which from_chars leaves alone: the
// nearest value is an infinity or a zero, decided by the power of ten of the
// first significant digit.
template <class T>
T beyond_range(const normal_form& f, bool negative) {
  const long long power = static_cast<long long>(f.integer_digits) - 1 - f.first_significant + f.exponent;
  const T magnitude = power > 0 ? std::numeric_limits<T>::infinity() : T(0);
  return negative ? -magnitude : magnitude;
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
  if (special_real(text.substr(i), negative, value)) return true;

  char small[64];
  std::string large;
  normal_form f;
  f.text = n + 1 <= sizeof small ? small : (large.resize(n + 1), large.data());
  if (negative) f.text[f.length++] = '-';
  if (!copy_digits(text, i, f) || !copy_exponent(text, i, f)) return false;

  const auto result = std::from_chars(f.text, f.text + f.length, value);
  if (result.ec == std::errc::result_out_of_range) {
    value = beyond_range<T>(f, negative);
    return true;
  }
  return result.ec == std::errc() && result.ptr == f.text + f.length;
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
  long long first = 0;    // the first record that held a value, comma or slash; 0: none yet
  long long counted = 0;  // the last record counted among the unit's data records
  std::size_t first_values = 0;
  bool first_done = false;  // the statement has moved past its first record
  bool fresh = false;       // nothing of the current record has been taken yet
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
  c.fresh = true;
  return true;
}

// Counts the current record among the unit's data records, once: it holds
// something other than blanks.
inline void count_data_record(cursor& c) {
  if (c.counted == c.record) return;
  c.counted = c.record;
  ++c.in->data_records;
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
  bool comment = false;  // the malformed value's record begins with # after its blanks
};

// Stores one value into an item; false when it does not have the item's form
// (only a real can be malformed: any characters make a text).
bool store(const read_item& item, std::string_view value) {
  switch (item.kind) {
    case item_kind::real64: return convert_real(value, *static_cast<double*>(item.target));
    case item_kind::real32: return convert_real(value, *static_cast<float*>(item.target));
    case item_kind::ignored_real: {
      double dropped = 0.0;
      return convert_real(value, dropped);
    }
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
// that from_chars takes and in range, ending at a blank, a comma or at e.
// Sets `b` to its end; false for anything else (the general path then
// decides).
template <class T>
bool plain_real(const char*& b, const char* e, T& value) {
  const char* q = b;
  const bool negative = *q == '-';
  if (*q == '-' || *q == '+') ++q;
  if (q == e || !(is_digit(*q) || *q == '.')) return false;
  T x;
  const auto r = std::from_chars(q, e, x);
  if (r.ec != std::errc() || (r.ptr != e && !is_blank(*r.ptr) && *r.ptr != ',')) return false;
  value = negative ? -x : x;
  b = r.ptr;
  return true;
}

// The end of the run of decimal digits at q (before e), eight at a time
// while they last.
const char* after_digits(const char* q, const char* e) {
  while (e - q >= 8) {
    std::uint64_t v;
    std::memcpy(&v, q, 8);
    // Eight digits: no byte falls below '0' (a borrow) or above '9' (0x46 added
    // reaches the high bit); the lowest byte that is not a digit always shows.
    if (((v - 0x3030303030303030u) | (v + 0x4646464646464646u)) & 0x8080808080808080u) break;
    q += 8;
  }
  while (q < e && is_digit(*q)) ++q;
  return q;
}

// A real in the plain form at b (before e), as plain_real takes it, without
// its value: an optional sign, digits with at most one point, an optional
// exponent of digits after E or e and its sign, ending at a blank, a comma or
// at e. Every such text is a real on the general path too. Sets `b` to its
// end; false for anything else (the general path then decides).
bool plain_real_shape(const char*& b, const char* e) {
  const char* q = b;
  if (*q == '-' || *q == '+') ++q;
  const char* const integer = q;
  q = after_digits(q, e);
  bool digits = q != integer;
  if (q < e && *q == '.') {
    const char* const fraction = ++q;
    q = after_digits(q, e);
    digits = digits || q != fraction;
  }
  if (!digits) return false;
  if (q < e && (*q == 'e' || *q == 'E')) {
    ++q;
    if (q < e && (*q == '-' || *q == '+')) ++q;
    const char* const first = q;
    q = after_digits(q, e);
    if (q == first) return false;
  }
  if (q != e && !is_blank(*q) && *q != ',') return false;
  b = q;
  return true;
}

// The plain path of a statement of reals only: every value on the current
// record, separated by blanks or by one comma between blanks, each in the
// plain form; for such a record the general path gives the same bits. False
// when the record is not of that kind; the items filled on the way then
// receive the same values again from the general path, in the same order.
bool plain_statement(cursor& c, std::initializer_list<read_item> items) {
  const char* at = c.p + c.at;
  const char* const end = c.p + c.end;
  if (items.size() == 0) return false;
  bool after_value = false;
  for (const read_item& item : items) {
    while (at < end && is_blank(*at)) ++at;
    if (after_value && at < end && *at == ',') {
      // The comma after a value separates it from the next one.
      ++at;
      while (at < end && is_blank(*at)) ++at;
    }
    if (at == end) return false;
    after_value = true;
    bool ok = false;
    if (item.kind == item_kind::real64) {
      ok = plain_real(at, end, *static_cast<double*>(item.target));
    } else if (item.kind == item_kind::real32) {
      ok = plain_real(at, end, *static_cast<float*>(item.target));
    } else if (item.kind == item_kind::ignored_real) {
      ok = plain_real_shape(at, end);
    }
    if (!ok) return false;
  }
  note_first(c);
  count_data_record(c);
  c.first_values = items.size();
  return true;
}

// One read statement in progress on `c`, whose current record is its first.
class statement_reader {
 public:
  statement_reader(cursor& c, std::initializer_list<read_item> items, trouble& why)
      : c_(c), first_(items.begin()), n_(items.size()), why_(why) {}

  outcome run() {
    while (i_ < n_) {
      if (!reach_value()) return end_of_file();
      note_first(c_);
      const char ch = c_.p[c_.at];
      if (ch == ',') {
        comma();
        continue;
      }
      if (ch == '/') break;
      long long repeat = 1;
      const repeat_outcome r = repeat_count(repeat);
      if (r == repeat_outcome::malformed) return outcome::malformed;
      if (r == repeat_outcome::null_values) continue;
      std::string_view value;  // the value's characters
      const char mark = c_.p[c_.at];
      if (first_[i_].kind == item_kind::text && (mark == '\'' || mark == '"')) {
        if (!quoted_text(mark)) return end_of_file();
        value = quoted_;
      } else {
        value = bare_value();
      }
      if (!store_repeated(value, repeat)) return outcome::malformed;
      after_value_ = true;
    }
    leave_record();
    return outcome::done;
  }

 private:
  enum class repeat_outcome { value_follows, null_values, malformed };

  // Counts the items done on the statement's first record as it is left.
  void leave_record() {
    if (c_.first == c_.record) c_.first_values = i_;
  }

  outcome end_of_file() {
    why_.item = i_ + 1;
    return outcome::end_of_file;
  }

  // Blanks and record ends before the next value, comma or slash; false at
  // the end of the file.
  bool reach_value() {
    for (;;) {
      while (c_.at < c_.end && is_blank(c_.p[c_.at])) ++c_.at;
      if (c_.at < c_.end && !(c_.fresh && c_.in->skip_comments && c_.p[c_.at] == '#')) {
        c_.fresh = false;
        count_data_record(c_);
        return true;
      }
      leave_record();
      if (!next_record(c_)) return false;
    }
  }

  // A comma: it separates after a value, and is a null value otherwise (the
  // item keeps what it had).
  void comma() {
    ++c_.at;
    if (after_value_) {
      after_value_ = false;
    } else {
      ++i_;
    }
  }

  // A repeat count r*, then either a value or a separator (r null values).
  repeat_outcome repeat_count(long long& repeat) {
    const char* const d = c_.p;
    std::size_t j = c_.at;
    while (j < c_.end && is_digit(d[j])) ++j;
    if (j == c_.at || j >= c_.end || d[j] != '*') return repeat_outcome::value_follows;
    repeat = 0;
    for (std::size_t k = c_.at; k < j; ++k)
      repeat = std::min<long long>(repeat * 10 + (d[k] - '0'), std::numeric_limits<int>::max());
    if (repeat == 0) {
      std::size_t k = j;
      while (k < c_.end && !ends_value(d[k])) ++k;
      why_ = {i_ + 1, std::string(d + c_.at, k - c_.at), "a repeat count must be a positive integer"};
      leave_record();
      return repeat_outcome::malformed;
    }
    c_.at = j + 1;
    if (c_.at == c_.end || ends_value(d[c_.at])) {
      i_ += std::min<std::size_t>(static_cast<std::size_t>(repeat), n_ - i_);
      after_value_ = true;
      return repeat_outcome::null_values;
    }
    return repeat_outcome::value_follows;
  }

  // A quoted text into quoted_: up to the matching mark, a doubled mark
  // standing for one, record ends left out; anything after it up to a
  // separator is dropped. False at the end of the file.
  bool quoted_text(char mark) {
    ++c_.at;
    quoted_.clear();
    for (;;) {
      if (c_.at == c_.end) {
        leave_record();
        if (!next_record(c_)) return false;
        continue;
      }
      c_.fresh = false;
      const char q = c_.p[c_.at++];
      if (q != mark) {
        quoted_ += q;
      } else if (c_.at < c_.end && c_.p[c_.at] == mark) {
        quoted_ += mark;
        ++c_.at;
      } else {
        break;
      }
    }
    while (c_.at < c_.end && !ends_value(c_.p[c_.at])) ++c_.at;
    return true;
  }

  bool begins_with_hash() const {
    std::size_t k = 0;
    while (k < c_.end && is_blank(c_.p[k])) ++k;
    return k < c_.end && c_.p[k] == '#';
  }

  // The characters up to the next blank, comma, slash or record end.
  std::string_view bare_value() {
    const std::size_t k0 = c_.at;
    while (c_.at < c_.end && !ends_value(c_.p[c_.at])) ++c_.at;
    return std::string_view(c_.p + k0, c_.at - k0);
  }

  // The value into the next `repeat` items (as many as are left); false at
  // the first item it is malformed for.
  bool store_repeated(std::string_view value, long long repeat) {
    for (long long r = 0; r < repeat && i_ < n_; ++r, ++i_) {
      if (!store(first_[i_], value)) {
        why_ = {i_ + 1, std::string(value), "a real number was expected", begins_with_hash()};
        leave_record();
        return false;
      }
    }
    return true;
  }

  cursor& c_;
  const read_item* const first_;
  const std::size_t n_;
  trouble& why_;
  std::size_t i_ = 0;         // items done (filled, or left alone by a null value)
  bool after_value_ = false;  // a comma now separates, rather than being a null value
  std::string quoted_;        // a quoted text, its marks undone
};

// One read statement on `c`, whose current record is its first.
outcome statement(cursor& c, std::initializer_list<read_item> items, trouble& why) {
  return statement_reader(c, items, why).run();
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

// A malformed value that is a word rather than a mistyped number: it does not
// start, after a sign (and a byte-order mark), with a digit or a point.
bool looks_like_text(std::string_view value) {
  if (value.starts_with("\xEF\xBB\xBF")) value.remove_prefix(3);  // a byte-order mark, said apart
  if (!value.empty() && (value[0] == '+' || value[0] == '-')) value.remove_prefix(1);
  return !value.empty() && !is_digit(value[0]) && value[0] != '.';
}

// The message of a malformed value; a comment line, a header line and a
// byte-order mark before the first value of a file get a word of their own.
std::string malformed_message(const detail::input_stream& in, int unit, const trouble& why, long long record) {
  std::string message = "malformed value '" + escaped(why.text, 60) + "' in " + escaped(in.name) + ", unit " +
                        std::to_string(unit) + ", record " + std::to_string(record) + ", item " +
                        std::to_string(why.item) + " (" + why.wanted + ")";
  if (why.comment) {
    message += comment_line_hint;
  } else if (in.header_records >= 0 && in.data_records == 1 && why.item == 1 && looks_like_text(why.text)) {
    // A word where the first row should start: most likely a header line.
    const std::string n = std::to_string(in.header_records + 1);
    message += "; the record looks like a header line: if the header has " + n +
               (in.header_records == 0 ? " record" : " records") + ", give --header-records=" + n;
  }
  if (record == 1 && in.trace.first_text.rfind("\xEF\xBB\xBF", 0) == 0)
    message +=
        "; the file starts with a UTF-8 byte-order mark: save it without one (as plain \"UTF-8\", not "
        "\"UTF-8 with BOM\")";
  return message;
}

// The message with which a statement without status ends the run on `result`
// (neither done).
std::string failure_message(const detail::input_stream& in, int unit, std::size_t items, const trouble& why,
                            outcome result) {
  if (result == outcome::malformed) return malformed_message(in, unit, why, in.trace.last_record);
  const long long last = in.records;
  const std::string where = "end of file on unit " + std::to_string(unit) + " (" + escaped(in.name) + ")";
  if (last <= 0) return where + ", which holds no records";
  std::string message = where + " after its last record, " + std::to_string(last);
  if (items > 0) message += ", while reading item " + std::to_string(why.item) + " of " + std::to_string(items);
  if (in.trace.first_record != 0)
    message += " (the read began at record " + std::to_string(in.trace.first_record) + ")";
  return message;
}

}  // namespace

void read_free(int unit, std::initializer_list<read_item> items) {
  detail::input_stream& in = detail::input_unit(unit);
  trouble why;
  const outcome result = run_statement(in, items, why);
  if (result != outcome::done) fail_run(failure_message(in, unit, items.size(), why, result));
}

void read_free(int unit, std::initializer_list<read_item> items, int& status) {
  detail::input_stream& in = detail::input_unit(unit);
  trouble why;
  const outcome result = run_statement(in, items, why);
  status = result == outcome::done ? 0 : result == outcome::end_of_file ? -1 : 1;
}

void read_free(int unit, std::initializer_list<read_item> items, int& status, std::string& failure) {
  detail::input_stream& in = detail::input_unit(unit);
  trouble why;
  const outcome result = run_statement(in, items, why);
  status = result == outcome::done ? 0 : result == outcome::end_of_file ? -1 : 1;
  if (result == outcome::done) {
    failure.clear();
  } else {
    failure = failure_message(in, unit, items.size(), why, result);
  }
}

statement_trace last_statement(int unit) {
  const detail::input_stream& in = detail::input_unit(unit);
  return {in.trace.first_record, in.trace.last_record, in.trace.first_values, in.trace.first_text};
}

namespace {

// The one item of kind `kind` that the counts read into, with its variable.
struct counting_item {
  double d = 0.0;
  float f = 0.0f;
  std::string t;
  read_item item;
  explicit counting_item(item_kind kind)
      : item(kind == item_kind::real64         ? read_item(d)
             : kind == item_kind::real32       ? read_item(f)
             : kind == item_kind::ignored_real ? read_item(kind)
                                               : read_item(t, 1)) {}
  counting_item(const counting_item&) = delete;
  counting_item& operator=(const counting_item&) = delete;
};

}  // namespace

std::int64_t count_records(int unit, item_kind kind, std::int64_t limit) {
  const std::int64_t n = count_more_records(unit, kind, limit);
  if (n > limit) fail_too_many_records(unit, limit);
  return n;
}

void fail_too_many_records(int unit, std::int64_t limit) {
  const detail::input_stream& in = detail::input_unit(unit);
  fail_run(escaped(in.name) + " holds more than " + std::to_string(limit) + " data records (unit " +
           std::to_string(unit) + "); a run takes at most " + std::to_string(limit));
}

std::int64_t count_more_records(int unit, item_kind kind, std::int64_t most) {
  detail::input_stream& in = detail::input_unit(unit);
  counting_item counted(kind);
  const read_item& item = counted.item;
  std::int64_t n = 0;
  trouble why;
  while (n <= most && run_statement(in, {item}, why) != outcome::end_of_file) ++n;
  return n;
}

long long data_records(int unit) { return detail::input_unit(unit).data_records; }

void skip_comment_records(int unit, bool on) { detail::input_unit(unit).skip_comments = on; }

namespace detail {

void use_plain_path(bool on) { plain_enabled = on; }

}  // namespace detail

}  // namespace quorvel_suite::recordio
