// Free-form output records: a blank, then the items separated by one blank,
// reals in the shortest decimal form that reads back to the same value.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace quorvel_suite::recordio {

enum class write_kind { real64, real32, text };

struct write_item {
  write_item(double x) : kind(write_kind::real64), r64(x) {}
  write_item(float x) : kind(write_kind::real32), r32(x) {}
  write_item(std::string_view s) : kind(write_kind::text), text(s) {}
  write_item(const char* s) : kind(write_kind::text), text(s) {}
  // The text must outlive the write_free call (a temporary in the call does).
  write_item(const std::string& s) : kind(write_kind::text), text(s) {}
  write_kind kind;
  double r64 = 0.0;
  float r32 = 0.0f;
  std::string_view text;
};

// Appends the shortest round-trip decimal of a real ("NaN", "Infinity",
// "-Infinity" for the non-finite values).
void append_real(std::string& out, double x);
void append_real(std::string& out, float x);

// Writes exactly one free-form record to `unit`. Writing to an unconnected
// unit other than 6 creates the side file "fort.<unit>".
void write_free(int unit, std::initializer_list<write_item> items);

}  // namespace quorvel_suite::recordio
