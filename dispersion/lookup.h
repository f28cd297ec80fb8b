// bucket_index: a lookup that gives exactly the index locate's bisection gives,
// in a fixed number of steps, on a checked table: every entry finite, the
// entries non-decreasing, the last above the first. On such a table the
// bisection returns the number of entries below x (0 for x <= table(1) and
// for NaN, n for x > table(n)). The range from table(1) to table(n) is cut into
// buckets by one monotone rounding of x; an entry in an earlier bucket than x
// lies below x, one in a later bucket above it, so the answer is the count of
// entries in earlier buckets plus a comparison of x with each entry of its own
// bucket. The bucket count (n, 2n, 4n or 8n) is the first under which no bucket
// holds more than two entries, or else the one with the fewest in the fullest
// bucket, at most `most_per_bucket`; a table that needs more (a run of many
// equal entries, spacings over many decades) and every unchecked table are
// left to the bisection (usable false).
#pragma once

#include <cstdint>
#include <vector>

namespace quorvel_suite::dispersion {

// The fields a lookup reads, by value: a routine that copies it into a local
// lets the compiler keep them in registers across many lookups, where the
// fields of the index itself would be read again from memory after every
// store the compiler cannot tell apart from them.
struct bucket_view {
  std::int32_t n = 0;
  std::int32_t width = 0;  // comparisons a lookup makes: at least the fullest bucket
  double first = 0.0;
  double last = 0.0;
  double scale = 0.0;  // buckets per unit of x
  double top = 0.0;    // the last bucket number, as a real
  const double* table = nullptr;
  const std::int32_t* start = nullptr;  // entries in the buckets before each bucket

  // The bucket of a value table(1) <= x <= table(n): monotone in x.
  std::int32_t bucket(const double& x) const {
    const double q = (x - first) * scale;
    return static_cast<std::int32_t>(q < top ? q : top);
  }

  // The index locate(table, n, x, j) gives, for the view of a usable index.
  std::int32_t find(const double& x) const {
    if (!(x > first)) return 0;  // x <= table(1), or NaN
    if (x > last) return n;
    const std::int32_t j = start[bucket(x)];
    // Entries after the bucket lie above x, so comparing with them adds
    // nothing; past the end the comparison is with table(n) >= x again. Every
    // lookup makes the same number of comparisons, without branches, on the
    // rows that the interpolation reads next.
    const std::int32_t end = n - 1;
    if (width == 2) {
      const std::int32_t second = j + 1 < end ? j + 1 : end;
      return j + static_cast<std::int32_t>(table[j] < x) + static_cast<std::int32_t>(table[second] < x);
    }
    std::int32_t below = j;
    for (std::int32_t k = 0; k < width; ++k) below += static_cast<std::int32_t>(table[j + k < end ? j + k : end] < x);
    return below;
  }
};

class bucket_index {
 public:
  static constexpr std::int32_t most_per_bucket = 8;

  bucket_index() = default;
  // Builds the index of table(1..n) (element i at table[i - 1]), which it
  // borrows: the table must outlive the index and stay unchanged. usable()
  // is false when the table is not checked, when buckets would exceed a few
  // times n, or when their memory cannot be obtained.
  bucket_index(const double* table, std::int32_t n);
  bucket_index(const bucket_index&) = delete;
  bucket_index& operator=(const bucket_index&) = delete;

  bool usable() const { return usable_; }

  // The index locate(table, n, x, j) gives, for a usable index.
  std::int32_t find(const double& x) const { return view_.find(x); }

  // The fields find reads, to be copied by a routine that makes many
  // lookups in a row; valid while the index lives, for a usable index.
  const bucket_view& view() const { return view_; }

 private:
  bool usable_ = false;
  bucket_view view_;
  std::vector<std::int32_t> start_;  // view_.start points into it
};

}  // namespace quorvel_suite::dispersion
