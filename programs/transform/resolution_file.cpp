/*
 * Reads a resolution table row by row until the end of the file and turns it into the normalised
 * form that the library works with. The record number of every row is kept beside the values, so
 * that an error the library reports by row can be told by its place in the file.
 */
#include "programs/transform/resolution_file.h"

#include <vector>

#include "recordio/escape.h"
#include "recordio/read_free.h"
#include "recordio/units.h"

namespace quorvel_suite::transform {

namespace {

constexpr int resolution_unit = 19;

}  // namespace

exptransform::resolution_table read_resolution_file(const std::string& path, bool skip_comments) {
  const std::string file = "the resolution " + (path == "-" ? std::string("standard input") : recordio::escaped(path));
  recordio::open_input(resolution_unit, path);
  recordio::skip_comment_records(resolution_unit, skip_comments);
  std::vector<double> w, r;
  std::vector<long long> records;  // the record of each row
  std::string failure;
  for (;;) {
    double wi = 0.0, ri = 0.0;
    int status = 0;
    recordio::read_free(resolution_unit, {wi, ri}, status, failure);
    const recordio::statement_trace t = recordio::last_statement(resolution_unit);
    if (status > 0) recordio::fail_run(failure);
    // At the end of the file, a nonzero first_record means that a row had begun and lacks its
    // second number; zero is a normal end.
    if (status < 0) {
      if (t.first_record != 0)
        recordio::fail_run(file + ", record " + std::to_string(t.first_record) +
                           ": the row holds one number, ω without R(ω) (give every row both)");
      break;
    }
    // A row that spans two records took R(ω) from the next one: "5" followed by "6 0.2" would read
    // as ω = 5, R = 6 and shift the rows after it.
    if (t.first_record != t.last_record)
      recordio::fail_run(file + ", record " + std::to_string(t.first_record) +
                         ": the row holds one number, ω without R(ω) (give every row both)");
    w.push_back(wi);
    r.push_back(ri);
    records.push_back(t.first_record);
  }
  recordio::close_unit(resolution_unit);
  try {
    return exptransform::make_resolution(w, r);
  } catch (const exptransform::resolution_error& e) {
    // e.row counts from 1, so row 3 is records[2]; without a positive row the message names just
    // the file.
    if (e.row > 0)
      recordio::fail_run(file + ", record " + std::to_string(records[static_cast<std::size_t>(e.row - 1)]) + ": " +
                         e.what());
    recordio::fail_run(file + ": " + e.what());
  }
}

}  // namespace quorvel_suite::transform
