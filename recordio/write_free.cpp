/*
 * Joins the items into one string, a blank before each, and passes it to detail::write_record in a
 * single call.
 */
#include "recordio/write_free.h"

#include <quorvel-suite/core/shortest_real.h>

#include "recordio/unit_table.h"

namespace core = quorvel_suite::core;

namespace quorvel_suite::recordio {

void append_real(std::string& out, double x) { core::append_shortest(out, x); }
void append_real(std::string& out, float x) { core::append_shortest(out, x); }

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
  // The loop adds blanks only per item, so an empty list needs its own to give a record of one
  // blank.
  if (items.size() == 0) record += ' ';
  detail::write_record(unit, record);
}

}  // namespace quorvel_suite::recordio
