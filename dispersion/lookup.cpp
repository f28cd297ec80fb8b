/*
 * Builds a bucket index over an ascending table, where start_ holds for each bucket the number of
 * entries in the buckets before it. The constructor tries several bucket counts, keeps the best
 * and publishes it through view_, setting usable_ last. A table that fails checked, suits no
 * bucket count or finds no memory raises no error and leaves usable_ unset.
 */
#include <quorvel-suite/dispersion/lookup.h>

#include <cmath>
#include <new>

namespace quorvel_suite::dispersion {

namespace {

// Equal neighbours pass, but the last entry must exceed the first, so the range divided by later
// is not zero.
bool checked(const double* table, std::int32_t n) {
  if (n < 2) return false;
  for (std::int32_t i = 0; i < n; ++i)
    if (!std::isfinite(table[i])) return false;
  for (std::int32_t i = 1; i < n; ++i)
    if (!(table[i - 1] <= table[i])) return false;
  return table[n - 1] > table[0];
}

}  // namespace

bucket_index::bucket_index(const double* table, std::int32_t n) {
  if (!checked(table, n)) return;
  bucket_view v;
  v.n = n;
  v.first = table[0];
  v.last = table[n - 1];
  const double range = v.last - v.first;
  // Buckets of n, 2n, 4n, 8n: the first count under which no bucket holds
  // more than two entries, else the count with the fewest in the fullest.
  std::int64_t best = 0;
  // One above the limit, so a count that overfills a bucket is not chosen; on a tie the smaller
  // count stays.
  std::int32_t best_fullest = most_per_bucket + 1;
  auto fullest = [&](std::int64_t buckets, std::vector<std::int32_t>& count) {
    v.scale = static_cast<double>(buckets) / range;
    v.top = static_cast<double>(buckets - 1);
    count.assign(static_cast<std::size_t>(buckets), 0);
    std::int32_t most = 0;
    for (std::int32_t i = 0; i < n; ++i) {
      const std::int32_t c = ++count[static_cast<std::size_t>(v.bucket(table[i]))];
      if (c > most) most = c;
    }
    return most;
  };
  try {
    std::vector<std::int32_t> count;
    for (std::int64_t buckets = n; buckets <= 8 * static_cast<std::int64_t>(n); buckets *= 2) {
      if (buckets > (std::int64_t{1} << 26)) break;
      if (!std::isfinite(static_cast<double>(buckets) / range)) break;
      const std::int32_t most = fullest(buckets, count);
      if (most < best_fullest) {
        best = buckets;
        best_fullest = most;
      }
      if (most <= 2) break;
    }
    // A range that overflowed to infinity gives a scale of 0 and no index.
    if (best == 0 || !(static_cast<double>(best) / range > 0.0)) return;
    // The last count tried need not be the best, so v.scale, v.top and count are set again.
    fullest(best, count);
    v.width = best_fullest < 2 ? 2 : best_fullest;
    start_.assign(static_cast<std::size_t>(best), 0);
    // Counts of 2, 0, 1 give starts of 0, 2, 2.
    std::int32_t below = 0;
    for (std::int64_t b = 0; b < best; ++b) {
      start_[static_cast<std::size_t>(b)] = below;
      below += count[static_cast<std::size_t>(b)];
    }
    v.table = table;
    v.start = start_.data();
    view_ = v;
    usable_ = true;
  } catch (const std::bad_alloc&) {
    // The bisection needs no memory.
    start_.clear();
  }
}

}  // namespace quorvel_suite::dispersion
