#include <quorvel-suite/dispersion/exact.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <quorvel-suite/dispersion/exact_segments.h>
#include <quorvel-suite/dispersion/exact_tree.h>

namespace quorvel_suite::dispersion {

namespace {

constexpr double pi = std::numbers::pi;

// d ln|d| given l = ln|d|, taken as its limit 0 at d = 0 (never 0 * -Infinity).
inline double dlog(const double& d, const double& l) { return d == 0.0 ? 0.0 : d * l; }

}  // namespace

table_check check_exact_table(const double* ws, std::int32_t anz) {
  if (anz < 2) return {table_fault::too_few_rows, 0};
  for (std::int32_t i = 2; i <= anz; ++i)
    if (ws[i - 1] < ws[i - 2]) return {table_fault::decreasing, i};
  if (ws[anz - 1] <= 0.0) return {table_fault::top_not_positive, anz};
  if (ws[0] == ws[1] && ws[0] > 0.0) return {table_fault::step_at_first_row, 2};
  return {};
}

namespace {

// The table at the given scale: its values times 2^scale.
exact_table scaled_table(const double* ws, const double* impir, std::int32_t anz, int scale) {
  exact_table t;
  t.scale = scale;
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  if (anz < 2) {
    t.top = nan;  // no pole is an end, and every value is NaN
    t.slope_sum = nan;
    return t;
  }
  t.top = ws[anz - 1];
  // At most a kink a row (and one at W): the arrays never grow past their size.
  t.kink_z.reserve(static_cast<std::size_t>(anz) + 1);
  t.kink_b.reserve(static_cast<std::size_t>(anz) + 1);
  auto node = [&t](const double& z, const double& b, const double& j) {
    if (j != 0.0) {
      t.jump_z.push_back(z);
      t.jump_b.push_back(b);
      t.jump_j.push_back(j);
    } else if (b != 0.0) {
      t.kink_z.push_back(z);
      t.kink_b.push_back(b);
    }
  };
  bool started = false;
  held_slope slope;     // the slope of the segment before the node, as the nodes hold it
  double last_v = 0.0;  // value of g at the upper end of that segment
  double slope_sum = 0.0;
  for (std::int32_t i = 1; i < anz; ++i) {
    const double x0 = ws[i - 1];
    const double x1 = ws[i];
    const double y0 = scale == 0 ? impir[i - 1] : std::ldexp(impir[i - 1], scale);
    const double y1 = scale == 0 ? impir[i] : std::ldexp(impir[i], scale);
    if (x0 == x1) continue;   // a step: g jumps at x0, seen at the next segment
    if (x1 <= 0.0) continue;  // at or below 0: the lookup of |x| never reaches it
    const double b = (y1 - y0) / (x1 - x0);
    double lo = x0;
    if (!started) {
      // The first segment above 0 reaches down to 0: the first pair's line
      // extended (x0 > 0), or cut at 0 (x0 < 0). g(0+) jumps from -g(0+).
      lo = 0.0;
      const double v0 = x0 == 0.0 ? y0 : y0 - b * x0;
      node(0.0, 0.0, v0);
      slope.set(b);
      started = true;
    } else {
      node(x0, slope.change_to(b), y0 - last_v);
    }
    slope_sum = slope_sum + b * (x1 - lo);
    last_v = y1;
  }
  if (!started) {
    t.slope_sum = nan;  // every row at one frequency, or none above 0
    return t;
  }
  // Beyond W, g is 0.
  node(t.top, slope.change_to(0.0), 0.0 - last_v);
  t.slope_sum = 2.0 * slope_sum;
  return t;
}

// The largest of |J|, |B| W and |slope sum|: the size of the node sum's
// terms (infinite or NaN when they overflowed).
double magnitude(const exact_table& t) {
  double m = std::fabs(t.slope_sum);
  if (std::isnan(m)) return m;
  for (const double j : t.jump_j) m = std::max(m, std::fabs(j));
  for (const std::vector<double>* b : {&t.kink_b, &t.jump_b})
    for (const double x : *b) m = std::max(m, std::fabs(x) * t.top);
  return m;
}

}  // namespace

exact_table prepare_exact(const double* ws, const double* impir, std::int32_t anz) {
  exact_table t = scaled_table(ws, impir, anz, 0);
  // Terms up to 2^960 leave room for the logarithms and the sums; above it
  // (or past overflow) a table of finite numbers is taken at a scale that
  // brings its terms near 2^64, where the tree takes them too. Two tries
  // at most: one from the largest value, one from the terms it gives (steep
  // slopes between close rows).
  constexpr double most = 0x1p960;
  double m = magnitude(t);
  if (m <= most || anz < 2 || !std::isfinite(t.top)) return t;
  double largest = 0.0;
  for (std::int32_t i = 0; i < anz; ++i) {
    if (!std::isfinite(ws[i]) || !std::isfinite(impir[i])) return t;
    largest = std::max(largest, std::fabs(impir[i]));
  }
  // Values that are all 0 have no scale to bring near 2^64 (and ilogb(0)
  // would be INT_MIN): the table stays as it is.
  if (largest == 0.0) return t;
  int scale = 64 - std::ilogb(largest);
  for (int tries = 0; tries < 2; ++tries) {
    t = scaled_table(ws, impir, anz, scale);
    m = magnitude(t);
    if (!(m > 0x1p128)) break;
    if (!std::isfinite(m)) {
      scale = scale - 512;
      continue;
    }
    scale = scale + 64 - std::ilogb(m);
  }
  return t;
}

// Whether w lies so far beyond the range that its value is the series of
// far_remainders: finite, |w| > 2W, on a table whose W is a positive number.
// A value found at the table's scale, at the table's own: the same bits
// for a table at scale 0, and an infinity where it does not fit.
double unscaled(const exact_table& table, const double v) { return table.scale == 0 ? v : std::ldexp(v, -table.scale); }

bool far_pole(const exact_table& table, const double& w) {
  return table.top > 0.0 && std::isfinite(w) && std::fabs(w) > 2.0 * table.top;
}

// The node sum term by term, as the nodes stand: two logarithms per node.
// Each term is a product of table differences and logarithms of w -/+ z,
// exact differences of binary64 numbers near a node, so a pole close to a
// node loses nothing; but near a narrow resonance the changes of slope B are
// large and of either sign, and the terms cancel to a small sum. Kept for
// tables whose nodes are not in order or not finite, whose values are then
// NaN or without meaning anyway.
double node_sum(const exact_table& table, const double& w, bool& on_jump) {
  double sum = 0.0;
  // At w = +-z the jump term is J ln 0 = -J * Infinity: the value from both
  // sides tends to it, and the rest of the sum is finite.
  const std::size_t jumps = table.jump_z.size();
  for (std::size_t k = 0; k < jumps; ++k) {
    const double z = table.jump_z[k];
    const double d1 = w - z;
    const double d2 = w + z;
    on_jump = on_jump || d1 == 0.0 || d2 == 0.0;
    const double l1 = std::log(std::fabs(d1));
    const double l2 = std::log(std::fabs(d2));
    sum = sum + (table.jump_j[k] * (l1 + l2) + table.jump_b[k] * (dlog(d1, l1) - dlog(d2, l2)));
  }
  const std::size_t kinks = table.kink_z.size();
  const double* kz = table.kink_z.data();
  const double* kb = table.kink_b.data();
  for (std::size_t k = 0; k < kinks; ++k) {
    const double d1 = w - kz[k];
    const double d2 = w + kz[k];
    const double l1 = std::log(std::fabs(d1));
    const double l2 = std::log(std::fabs(d2));
    sum = sum + kb[k] * (dlog(d1, l1) - dlog(d2, l2));
  }
  return sum;
}

// K(u1) - K(u0) for K(u) = u ln|u|, given l0 = ln|u0|, l1 = ln|u1| and
// h = u1 - u0 as the difference of the nodes (not of the rounded u):
// (u1 - u0) l0 + u1 ln(u1 / u0), the last logarithm as log1p(h / u0) when
// the nodes are close on the scale of u0, where the plain difference of the
// two products would cancel.
double kernel_step(const double u0, const double l0, const double u1, const double l1, const double h) {
  if (u0 == 0.0) return dlog(u1, l1);
  if (u1 == 0.0) return -(u0 * l0);
  const double x = h / u0;
  if (std::fabs(x) < 0.5) return h * l0 + u1 * std::log1p(x);
  return u1 * l1 - u0 * l0;
}

// A sum that keeps the rounding error of each addition apart; an infinite
// term makes it that infinity.
struct compensated_sum {
  double sum = 0.0, error = 0.0;
  void add(const double x) {
    const double t = sum + x;
    if (std::isfinite(t)) error = error + (std::fabs(sum) >= std::fabs(x) ? (sum - t) + x : (x - t) + sum);
    sum = t;
  }
  double value() const { return std::isfinite(sum) ? sum + error : sum; }
};

// The node sum summed by parts once more, over the segments between the
// nodes: with s the slope of a segment [z0, z1] as the nodes hold it,
//   sum of B(z) F(z) = -(sum over the segments of s (F(z1) - F(z0))),
//   F(z) = K(w - z) - K(w + z),
// since the slope is 0 beyond W and F(0) = 0. The terms are about the
// change of g over a segment times a logarithm, where B F are about the
// change of slope times |w| ln|w|: on a resonance of width 1e-4 the terms
// are 1e5 times smaller, and so is their rounding; they are summed with
// compensation. The jump terms are those of node_sum.
double segment_sum(const exact_table& table, const double& w, bool& on_jump) {
  double d10 = w, d20 = w;
  double l10 = std::log(std::fabs(w)), l20 = l10;
  compensated_sum sum;
  each_segment(table,
               [&](const double z0, const double z, const held_slope& slope, const bool jump, const std::size_t i) {
                 const double d1 = w - z;
                 const double d2 = w + z;
                 const double l1 = std::log(std::fabs(d1));
                 const double l2 = std::log(std::fabs(d2));
                 const double h = z - z0;
                 if (h != 0.0) {
                   const double step = kernel_step(d10, l10, d1, l1, 0.0 - h) - kernel_step(d20, l20, d2, l2, h);
                   sum.add(-(slope.hi * step));
                 }
                 if (jump) {
                   on_jump = on_jump || d1 == 0.0 || d2 == 0.0;
                   sum.add(table.jump_j[i] * (l1 + l2));
                 }
                 d10 = d1;
                 d20 = d2;
                 l10 = l1;
                 l20 = l2;
               });
  return sum.value();
}

exact_value exact_pole(const exact_table& table, const double& w) {
  const double top = table.top;
  const double a = -top;
  if (w == a || w == top) return {-(0.0 / pi), exact_event::end_point};
  if (far_pole(table, w)) return {unscaled(table, -(far_remainders(table, {&w, 1})[0] / pi)), exact_event::none};
  bool on_jump = false;
  const bool ordered = segments_apply(table) && std::isfinite(w);
  const double sum = ordered ? segment_sum(table, w, on_jump) : node_sum(table, w, on_jump);
  const double r = sum - table.slope_sum;
  return {unscaled(table, -(r / pi)), on_jump ? exact_event::on_jump : exact_event::none};
}

bool exact_poles_take_threads(const exact_table& table, std::size_t poles) {
  const double points = static_cast<double>(table.kink_z.size() + table.jump_z.size() + 2 * poles);
  return points >= 50000.0;
}

std::vector<exact_value> exact_poles(const exact_table& table, std::span<const double> poles) {
  return exact_poles(table, poles, exact_options{});
}

std::vector<exact_value> exact_poles(const exact_table& table, std::span<const double> poles, int threads) {
  exact_options options;
  options.threads = threads;
  return exact_poles(table, poles, options);
}

std::vector<exact_value> exact_poles(const exact_table& table, std::span<const double> poles,
                                     const exact_options& options) {
  exact_sums sums(table);
  return sums.values(poles, options);
}

exact_sums::exact_sums(const exact_table& table) : table_(&table) {}

std::vector<exact_value> exact_sums::values(std::span<const double> poles, const exact_options& options) {
  const exact_table& table = *table_;
  std::vector<exact_value> values(poles.size());
  const double top = table.top;
  // Poles beyond 2W: the series, all at once.
  std::vector<double> far;
  std::vector<std::size_t> far_where;
  for (std::size_t i = 0; i < poles.size(); ++i)
    if (far_pole(table, poles[i])) {
      far.push_back(poles[i]);
      far_where.push_back(i);
    }
  if (!far.empty()) {
    const std::vector<double> r = far_remainders(table, far);
    for (std::size_t k = 0; k < far.size(); ++k)
      values[far_where[k]] = {unscaled(table, -(r[k] / pi)), exact_event::none};
  }
  const auto is_far = [&](std::size_t i) { return far_pole(table, poles[i]); };
  // The poles the tree takes; the rest are exact_pole's.
  std::vector<double> fast;
  std::vector<std::size_t> where;
  bool tree = options.method != exact_method::direct && tree_applies(table);
  if (tree) {
    for (std::size_t i = 0; i < poles.size(); ++i) {
      const double w = poles[i];
      if (w == -top || w == top || is_far(i) || !(std::fabs(w) <= tree_pole_reach * top)) continue;
      fast.push_back(w);
      where.push_back(i);
    }
    // Below this much work the direct sum is the faster. In units of one
    // term of the direct sum by segments (44 ns), measured on the example
    // (bench_exact, BM_exact_few_poles): the tree costs about 9 per node and
    // 40 per pole, and the direct sum one per node and pole; they break
    // even at about 10 poles.
    const double nodes = static_cast<double>(table.kink_z.size() + table.jump_z.size());
    const double direct_cost = nodes * static_cast<double>(fast.size());
    const double tree_cost = 9.0 * nodes + 40.0 * static_cast<double>(fast.size()) + 1000.0;
    if (options.method == exact_method::automatic && direct_cost <= tree_cost) tree = false;
  }
  if (!tree) {
    for (std::size_t i = 0; i < poles.size(); ++i)
      if (!is_far(i)) values[i] = exact_pole(table, poles[i]);
    return values;
  }
  std::vector<bool> done(poles.size(), false);
  // Threads pay for their start only on a large tree (about 10 ms of work
  // on one thread): the automatic choice takes them there alone. The result
  // is the same.
  const int threads =
      options.method == exact_method::tree || exact_poles_take_threads(table, fast.size()) ? options.threads : 1;
  if (nodes_ == nullptr) nodes_ = make_tree_nodes(table, threads, options.crew, options.team);
  const std::vector<double> sums =
      tree_node_sums(table, *nodes_, fast, threads, options.leaf, options.crew, options.team);
  const double* jz = table.jump_z.data();
  const double* jz_end = jz + table.jump_z.size();
  for (std::size_t k = 0; k < fast.size(); ++k) {
    const double w = fast[k];
    // On a jump when w - z or w + z is 0 for a jump z (the jumps increase).
    const bool on_jump = std::binary_search(jz, jz_end, w) || std::binary_search(jz, jz_end, -w);
    const double r = sums[k] - table.slope_sum;
    values[where[k]] = {unscaled(table, -(r / pi)), on_jump ? exact_event::on_jump : exact_event::none};
    done[where[k]] = true;
  }
  for (std::size_t i = 0; i < poles.size(); ++i)
    if (!done[i] && !is_far(i)) values[i] = exact_pole(table, poles[i]);
  return values;
}

}  // namespace quorvel_suite::dispersion
