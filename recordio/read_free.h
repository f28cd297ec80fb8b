// Free-form reading of numeric and text records: one call is one read
// statement that fills its items in order from the unit's next records.
#pragma once

#include <initializer_list>
#include <string>

namespace recordio {

enum class item_kind { real64, real32, text };

// One destination of a read statement: a binary64, a binary32 (converted
// directly from the decimal text), or a text of fixed length, blank-padded.
struct read_item {
  read_item(double& x) : kind(item_kind::real64), target(&x) {}
  read_item(float& x) : kind(item_kind::real32), target(&x) {}
  read_item(std::string& s, int n) : kind(item_kind::text), target(&s), length(n) {}
  item_kind kind;
  void* target;
  int length = 0;  // text items only
};

// A text destination of `length` characters; the string is resized to it.
inline read_item text_item(std::string& s, int length) { return read_item(s, length); }

// One read statement without status: the end of the file or a malformed value
// ends the run through fail_run, with the file, unit, record and item.
void read_free(int unit, std::initializer_list<read_item> items);

// One read statement with status: 0 on success, -1 when the file ended before
// all items were filled, +1 for a malformed value (the rest of that record is
// then discarded). The run goes on in every case.
void read_free(int unit, std::initializer_list<read_item> items, int& status);

}  // namespace recordio
