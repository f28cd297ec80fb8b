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

namespace dispersion {

class bucket_index {
 public:
  static constexpr std::int32_t most_per_bucket = 8;

  bucket_index() = default;
  // Builds the index of table(1..n) (element i at table[i - 1]), which it
  // borrows: the table must outlive the index and stay unchanged. usable()
  // is false when the table is not checked, when buckets would exceed a few
  // times n, or when their memory cannot be obtained.
  bucket_index(const double* table, std::int32_t n);

  bool usable() const { return usable_; }

  // The index locate(table, n, x, j) gives, for a usable index.
  std::int32_t find(const double& x) const {
    if (!(x > first_)) return 0;  // x <= table(1), or NaN
    if (x > last_) return n_;
    const std::int32_t b = bucket(x);
    const std::int32_t j = start_[static_cast<std::size_t>(b)];
    // Entries after the bucket lie above x, so comparing with them adds
    // nothing; past the end the comparison is with table(n) >= x again. Every
    // lookup makes the same number of comparisons, without branches, on the
    // rows that the interpolation reads next.
    const std::int32_t last = n_ - 1;
    if (width_ == 2) {
      const std::int32_t second = j + 1 < last ? j + 1 : last;
      return j + static_cast<std::int32_t>(table_[j] < x) + static_cast<std::int32_t>(table_[second] < x);
    }
    std::int32_t below = j;
    for (std::int32_t k = 0; k < width_; ++k)
      below += static_cast<std::int32_t>(table_[j + k < last ? j + k : last] < x);
    return below;
  }

 private:
  // The bucket of a value table(1) <= x <= table(n): monotone in x.
  std::int32_t bucket(const double& x) const {
    const double q = (x - first_) * scale_;
    return static_cast<std::int32_t>(q < top_ ? q : top_);
  }

  bool usable_ = false;
  std::int32_t n_ = 0;
  std::int32_t width_ = 0;  // comparisons a lookup makes: at least the fullest bucket
  double first_ = 0.0;
  double last_ = 0.0;
  double scale_ = 0.0;  // buckets per unit of x
  double top_ = 0.0;    // the last bucket number, as a real
  const double* table_ = nullptr;
  std::vector<std::int32_t> start_;  // entries in the buckets before each bucket
};

}  // namespace dispersion
