#include <quorvel-suite/dispersion/exact_tree.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

#include <quorvel-suite/dispersion/exact_segments.h>
#include <quorvel-suite/parallel/interruption.h>
#include <quorvel-suite/parallel/ordered_for.h>
#include <quorvel-suite/parallel/team.h>

namespace quorvel_suite::dispersion {

namespace {

constexpr int p = tree_order;
constexpr double pi = 3.141592653589793;
constexpr std::int32_t deepest = 50;        // a box is at most 50 halvings below the root
constexpr std::int64_t cached_offsets = 7;  // boxes of one level up to 7 widths apart share their matrices
// Boxes between two calls of the interruption check (parallel/interruption.h)
// in the serial passes: a few milliseconds of work.
constexpr std::size_t interruption_boxes = 4096;

// The Chebyshev points of [-1, 1] and the interpolation through them.
struct chebyshev {
  std::array<double, p> node{};    // cos((2m + 1) pi / (2p)), m = 0 .. p - 1
  std::array<double, p> weight{};  // the barycentric weights (-1)^m sin((2m + 1) pi / (2p))
  // shift[side][m * p + n]: basis function m of a box at point n of its lower
  // (side 0) or upper (side 1) half.
  std::array<std::array<double, p * p>, 2> shift{};
  // The weights of a box from those of its halves, in long double:
  // lift[side][m * p + n] is basis function m of the box at point n of its
  // lower (side 0) or upper (side 1) half.
  std::array<long double, p> wide_weight{};
  // The same as hi + lo, two doubles whose sum is it exactly.
  std::array<double, p> weight_hi{}, weight_lo{};
  std::array<std::array<long double, p * p>, 2> lift{};
  // The same entries as hi + lo, two doubles whose sum in long double is
  // the entry exactly: two loads of doubles are cheaper than one of a long
  // double (wide_product).
  std::array<std::array<double, p * p>, 2> lift_hi{}, lift_lo{};

  chebyshev() {
    for (int m = 0; m < p; ++m) {
      const double a = (2 * m + 1) * pi / (2 * p);
      node[m] = std::cos(a);
      weight[m] = (m % 2 == 0 ? 1.0 : -1.0) * std::sin(a);
    }
    for (int side = 0; side < 2; ++side)
      for (int n = 0; n < p; ++n) {
        double l[p];
        const double s = basis(side == 0 ? 0.5 * (node[n] - 1.0) : 0.5 * (node[n] + 1.0), l);
        for (int m = 0; m < p; ++m) l[m] = l[m] / s;
        for (int m = 0; m < p; ++m) shift[side][m * p + n] = l[m];
      }
    // The same points in long double, with the barycentric weights of these
    // very points (not of the true Chebyshev points, which node[] rounds).
    for (int m = 0; m < p; ++m) {
      long double prod = 1.0L;
      for (int n = 0; n < p; ++n)
        if (n != m) prod = prod * (2.0L * (static_cast<long double>(node[m]) - static_cast<long double>(node[n])));
      wide_weight[m] = 1.0L / prod;
      weight_hi[m] = static_cast<double>(wide_weight[m]);
      weight_lo[m] = static_cast<double>(wide_weight[m] - static_cast<long double>(weight_hi[m]));
    }
    for (int side = 0; side < 2; ++side)
      for (int n = 0; n < p; ++n) {
        long double l[p];
        const long double u = 0.5L * (static_cast<long double>(node[n]) + (side == 0 ? -1.0L : 1.0L));
        const long double s = wide_basis(u, l);
        for (int m = 0; m < p; ++m) lift[side][m * p + n] = l[m] / s;
      }
    for (int side = 0; side < 2; ++side)
      for (int k = 0; k < p * p; ++k) {
        const long double v = lift[side][static_cast<std::size_t>(k)];
        const double hi = static_cast<double>(v);
        lift_hi[side][static_cast<std::size_t>(k)] = hi;
        lift_lo[side][static_cast<std::size_t>(k)] = static_cast<double>(v - hi);
      }
  }

  // basis() in long double: q[m] / (the returned sum) is the Lagrange
  // polynomial of point m at u.
  long double wide_basis(const long double u, long double* q) const {
    for (int m = 0; m < p; ++m) q[m] = u - static_cast<long double>(node[m]);
    for (int m = 0; m < p; ++m)
      if (q[m] == 0.0L) {
        std::fill(q, q + p, 0.0L);
        q[m] = 1.0L;
        return 1.0L;
      }
    long double s = 0.0L;
    for (int m = 0; m < p; ++m) {
      q[m] = wide_weight[m] / q[m];
      s = s + q[m];
    }
    return s;
  }

  // The Lagrange polynomial of point m at u is q[m] / (the returned sum):
  // the barycentric form. At a point itself q is 1 there and 0 elsewhere.
  double basis(const double u, double* q) const {
    for (int m = 0; m < p; ++m) q[m] = u - node[m];
    for (int m = 0; m < p; ++m)
      if (q[m] == 0.0) {
        std::fill(q, q + p, 0.0);
        q[m] = 1.0;
        return 1.0;
      }
    for (int m = 0; m < p; ++m) q[m] = weight[m] / q[m];
    double s0 = 0.0, s1 = 0.0;
    for (int m = 0; m < p; m += 2) {
      s0 = s0 + q[m];
      s1 = s1 + q[m + 1];
    }
    return s0 + s1;
  }

  // The interpolant of the values f at the points, at u.
  double at(const double u, const double* f) const {
    double q[p];
    basis(u, q);
    double a0 = 0.0, a1 = 0.0, s0 = 0.0, s1 = 0.0;
    for (int m = 0; m < p; m += 2) {
      a0 = a0 + q[m] * f[m];
      a1 = a1 + q[m + 1] * f[m + 1];
      s0 = s0 + q[m];
      s1 = s1 + q[m + 1];
    }
    return (a0 + a1) / (s0 + s1);
  }
};
static_assert(p % 2 == 0, "the sums above take the points in pairs");

// Adds to wb and wj the weights at the Chebyshev points of [c - r, c + r]
// that stand for the nodes z[k] with their changes of slope b[k] and jumps
// j[k] (none when j is null), k < n. Near a narrow resonance or a steep
// start the changes of slope are large and of alternating sign, and a weight
// is a small sum of large terms: its terms, and the place of each node in
// the box, are taken in long double, so that the weights carry less rounding
// than the direct sum's terms, whose error the kernels then magnify alike.
//
// The same sums, in the same order, as these few lines, node by node:
//   s = cheb.wide_basis(u, l); wb[m] = wb[m] + (b[k] / s) * l[m] for every m
// (and wj alike), but taken point by point over a group of nodes, so that
// the weights stay in registers while their terms are added (a long double
// is slow to store and load). The Lagrange polynomials and the nodes'
// coefficients are held meanwhile as hi + lo, two doubles whose sum is the
// long double exactly; where one is not (beyond the doubles' range or below
// their normal numbers), the group is summed node by node.
void gather_nodes(const chebyshev& cheb, const double c, const double r, const double* z, const double* b,
                  const double* j, const std::size_t n, long double* wb, long double* wj) {
  constexpr std::size_t group = 32;
  // Whether v is hi + lo exactly.
  const auto hold = [](const long double v, double& hi, double& lo) {
    hi = static_cast<double>(v);
    lo = static_cast<double>(v - static_cast<long double>(hi));
    return static_cast<long double>(hi) + static_cast<long double>(lo) == v && std::isfinite(hi);
  };
  double l_hi[group][p], l_lo[group][p];
  double cb_hi[group], cb_lo[group], cj_hi[group], cj_lo[group];
  std::size_t jumps[group];
  long double l[p];
  for (std::size_t k0 = 0; k0 < n; k0 += group) {
    const std::size_t g = std::min(group, n - k0);
    std::size_t nj = 0;
    bool exact = true;
    for (std::size_t e = 0; e < g; ++e) {
      const std::size_t k = k0 + e;
      const long double x = (static_cast<long double>(z[k]) - c) / r;
      int hit = -1;
      for (int m = 0; m < p; ++m)
        if (x - static_cast<long double>(cheb.node[m]) == 0.0L) {
          hit = m;
          break;
        }
      long double s = 1.0L;
      if (hit >= 0) {
        for (int m = 0; m < p; ++m) {
          l_hi[e][m] = m == hit ? 1.0 : 0.0;
          l_lo[e][m] = 0.0;
        }
      } else {
        s = 0.0L;
        // Each |l| lies well inside the doubles' normal range here (the
        // points are 0.06 and more from 0, x a long double near them), so
        // that hi + lo holds it exactly; checked all the same.
        double least = std::numeric_limits<double>::infinity(), most = 0.0;
        for (int m = 0; m < p; ++m) {
          const long double weight =
              static_cast<long double>(cheb.weight_hi[m]) + static_cast<long double>(cheb.weight_lo[m]);
          const long double q = weight / (x - static_cast<long double>(cheb.node[m]));
          s = s + q;
          const double hi = static_cast<double>(q);
          l_hi[e][m] = hi;
          l_lo[e][m] = static_cast<double>(q - static_cast<long double>(hi));
          least = std::min(least, std::fabs(hi));
          most = std::max(most, std::fabs(hi));
        }
        exact = exact && least >= 0x1p-900 && most <= 0x1p900;
      }
      exact = hold(b[k] / s, cb_hi[e], cb_lo[e]) && exact;
      if (j != nullptr && j[k] != 0.0) {
        exact = hold(j[k] / s, cj_hi[nj], cj_lo[nj]) && exact;
        jumps[nj++] = e;
      }
    }
    if (!exact) {
      for (std::size_t k = k0; k < k0 + g; ++k) {
        const long double s = cheb.wide_basis((static_cast<long double>(z[k]) - c) / r, l);
        const long double cbk = b[k] / s;
        for (int m = 0; m < p; ++m) wb[m] = wb[m] + cbk * l[m];
        if (j != nullptr && j[k] != 0.0) {
          const long double cjk = j[k] / s;
          for (int m = 0; m < p; ++m) wj[m] = wj[m] + cjk * l[m];
        }
      }
      continue;
    }
    const auto add = [&](long double* w, const double* c_hi, const double* c_lo, const std::size_t* which,
                         const std::size_t count) {
      for (int m = 0; m < p; m += 4) {
        long double a0 = w[m], a1 = w[m + 1], a2 = w[m + 2], a3 = w[m + 3];
        for (std::size_t q = 0; q < count; ++q) {
          const std::size_t e = which != nullptr ? which[q] : q;
          const long double cq = static_cast<long double>(c_hi[q]) + static_cast<long double>(c_lo[q]);
          const double* hi = &l_hi[e][m];
          const double* lo = &l_lo[e][m];
          a0 = a0 + cq * (static_cast<long double>(hi[0]) + static_cast<long double>(lo[0]));
          a1 = a1 + cq * (static_cast<long double>(hi[1]) + static_cast<long double>(lo[1]));
          a2 = a2 + cq * (static_cast<long double>(hi[2]) + static_cast<long double>(lo[2]));
          a3 = a3 + cq * (static_cast<long double>(hi[3]) + static_cast<long double>(lo[3]));
        }
        w[m] = a0;
        w[m + 1] = a1;
        w[m + 2] = a2;
        w[m + 3] = a3;
      }
    };
    add(wb, cb_hi, cb_lo, nullptr, g);
    if (nj > 0) add(wj, cj_hi, cj_lo, jumps, nj);
  }
}
static_assert(p % 4 == 0, "gather_nodes takes the points four at a time");

// The kernels of one pair of boxes of one level k widths apart, in units of
// the half-width r: with t = t0 - xi_n, t0 = xi_m - 2k (m a point of the box
// that receives, n of the one that gives), what is left of log|t| and of
// t log|t| at [n * p + m] once their Taylor polynomials of degree 2 in xi_n
// about 0 are taken off, and the coefficients of those polynomials at [m].
// A box's weights then meet only the remainders (about xi^3 / t0^2, a
// hundredth of the kernels and less), and the polynomials its sums of
// xi^q times the weights, q <= 2, which are small where the weights of a
// narrow resonance are large and of either sign. All in long double, each
// rounded once.
struct offset_kernels {
  std::array<double, p * p> log{}, tlog{};
  std::array<double, p> t0_log{};     // t0 ln|t0|
  std::array<double, p> log_1{};      // ln|t0| + 1
  std::array<double, p> half_inv{};   // 1 / (2 t0)
  std::array<double, p> log0{};       // ln|t0|
  std::array<double, p> inv{};        // 1 / t0
  std::array<double, p> half_inv2{};  // 1 / (2 t0^2)
};

// The kernels of the offset k, |k| from 2 to cached_offsets (0 and +-1 are
// never used: such boxes are not apart), each computed once for the process
// when a tree first takes it: a tree takes a few of them (boxes of one level
// met from their parents' neighbours lie 2 or 3 widths apart), and each
// costs 600 long-double logarithms.
void fill_offset(const chebyshev& cheb, const std::int64_t k, offset_kernels& o) {
  for (int m = 0; m < p; ++m) {
    const long double t0 = static_cast<long double>(cheb.node[m]) - 2.0L * static_cast<long double>(k);
    const long double l0 = std::log(std::fabs(t0));
    o.t0_log[static_cast<std::size_t>(m)] = static_cast<double>(t0 * l0);
    o.log_1[static_cast<std::size_t>(m)] = static_cast<double>(l0 + 1.0L);
    o.half_inv[static_cast<std::size_t>(m)] = static_cast<double>(1.0L / (2.0L * t0));
    o.log0[static_cast<std::size_t>(m)] = static_cast<double>(l0);
    o.inv[static_cast<std::size_t>(m)] = static_cast<double>(1.0L / t0);
    o.half_inv2[static_cast<std::size_t>(m)] = static_cast<double>(1.0L / (2.0L * t0 * t0));
    for (int n = 0; n < p; ++n) {
      const long double xi = cheb.node[n];
      const long double u = t0 - xi;
      const long double l = std::log(std::fabs(u));
      o.log[n * p + m] = static_cast<double>(((l - l0) + xi / t0) + xi * xi / (2.0L * t0 * t0));
      o.tlog[n * p + m] = static_cast<double>(((u * l - t0 * l0) + xi * (l0 + 1.0L)) - xi * xi / (2.0L * t0));
    }
  }
}
const offset_kernels& offset(const chebyshev& cheb, const std::int64_t k) {
  constexpr std::size_t count = 2 * cached_offsets + 1;
  struct table {
    std::array<offset_kernels, count> kernels{};
    std::array<std::once_flag, count> once;
  };
  static table t;
  const auto i = static_cast<std::size_t>(k + cached_offsets);
  std::call_once(t.once[i], [&] { fill_offset(cheb, k, t.kernels[i]); });
  return t.kernels[i];
}

// to[m] += the sum over n of a[m * p + n] from[n], in increasing n, with
// a[k] = a_hi[k] + a_lo[k] (in long double, exactly). from[n] is taken as
// hi + lo alike, which is it exactly (the long double less its rounding to
// double is a double): the same sums as of the long doubles themselves.
void wide_product(const double* a_hi, const double* a_lo, const long double* from, long double* to) {
  double f_hi[p], f_lo[p];
  for (int n = 0; n < p; ++n) {
    f_hi[n] = static_cast<double>(from[n]);
    f_lo[n] = static_cast<double>(from[n] - f_hi[n]);
  }
  // Four rows at a time, each summed in increasing n as one would be: four
  // sums in flight rather than one waiting on its last addition.
  const auto entry = [a_hi, a_lo](const int k) { return static_cast<long double>(a_hi[k]) + a_lo[k]; };
  for (int m = 0; m < p; m += 4) {
    long double acc0 = to[m], acc1 = to[m + 1], acc2 = to[m + 2], acc3 = to[m + 3];
    for (int n = 0; n < p; ++n) {
      const long double f = static_cast<long double>(f_hi[n]) + f_lo[n];
      acc0 = acc0 + entry(m * p + n) * f;
      acc1 = acc1 + entry((m + 1) * p + n) * f;
      acc2 = acc2 + entry((m + 2) * p + n) * f;
      acc3 = acc3 + entry((m + 3) * p + n) * f;
    }
    to[m] = acc0;
    to[m + 1] = acc1;
    to[m + 2] = acc2;
    to[m + 3] = acc3;
  }
}

struct box {
  double lo = 0.0, hi = 0.0;
  std::int32_t level = 0;
  std::int64_t index = 0;       // lo = -L + index * (width at this level)
  std::int32_t s0 = 0, s1 = 0;  // its nodes, [s0, s1) of the sorted nodes
  std::int32_t t0 = 0, t1 = 0;  // its points, [t0, t1) of the sorted points
  std::int32_t child = -1;      // the lower half; child + 1 the upper; -1 for a leaf
  std::int32_t parent = -1;
  bool jumps = false;                     // some node in it carries a jump
  bool weighted = false;                  // some route takes its weights
  std::int32_t src = -1;                  // the same box of the table's side (tree_nodes), if it has one
  std::int32_t own = -1, own_jumps = -1;  // where a weighted box that has none keeps its weights
  std::int32_t slot = -1;                 // where a box with points keeps its far field
  double centre() const { return lo + 0.5 * (hi - lo); }
  double radius() const { return 0.5 * (hi - lo); }
  bool sources() const { return s1 > s0; }
  bool targets() const { return t1 > t0; }
};

// How the nodes of one box reach the points of another.
enum class route : std::uint8_t {
  shifted,  // weights to far field, boxes of one level: the kernels of offset()
  weights,  // weights to far field, the kernels evaluated
  nodes,    // nodes to far field
  points,   // weights to the points of a leaf
  terms,    // nodes to the points of a leaf, term by term
};
struct link {
  std::int32_t a, s;
  route how;
};

// The links of every box a, in the order found: entries [start[a],
// start[a + 1]) of box and how.
struct lists {
  std::vector<std::int32_t> start, box;
  std::vector<route> how;
  void fill(const std::vector<link>& links, std::size_t boxes) {
    start.assign(boxes + 1, 0);
    for (const link& l : links) ++start[static_cast<std::size_t>(l.a) + 1];
    for (std::size_t i = 0; i < boxes; ++i) start[i + 1] += start[i];
    box.resize(links.size());
    how.resize(links.size());
    std::vector<std::int32_t> next(start.begin(), start.end() - 1);
    for (const link& l : links) {
      const auto e = static_cast<std::size_t>(next[static_cast<std::size_t>(l.a)]++);
      box[e] = l.s;
      how[e] = l.how;
    }
  }
};

inline double dlog(const double& d, const double& l) { return d == 0.0 ? 0.0 : d * l; }

// Calls work(k) for k = 0 .. n-1 on `threads` threads (the crew's when
// given), or shared with the threads that join `team`. Each call writes only
// what belongs to its k, so who makes a call changes no bit.
template <class Work>
void each_task(std::int64_t n, int threads, parallel::workers* crew, parallel::team* team, Work&& work) {
  auto task = [&](std::int64_t k) {
    work(k);
    return 0;
  };
  auto none = [](std::int64_t, int) { return true; };
  if (team != nullptr) {
    auto step = [&](std::int64_t k) { work(k); };
    team->run(n, step);
  } else if (crew != nullptr) {
    parallel::ordered_for(n, *crew, threads, task, none);
  } else {
    parallel::ordered_for(n, threads, task, none);
  }
}

// The level below which the subtrees are the parallel tasks: the first with
// at least 8 boxes a thread (0 on one thread). Where it lies changes only
// who does the work.
template <class Box>
std::int32_t cut_level(const std::vector<Box>& boxes, int threads) {
  std::int32_t cut = 0;
  if (threads <= 1) return cut;
  std::vector<std::int32_t> per_level(deepest + 2, 0);
  for (const Box& b : boxes) ++per_level[static_cast<std::size_t>(b.level)];
  while (cut < deepest && per_level[static_cast<std::size_t>(cut)] < 8 * threads &&
         per_level[static_cast<std::size_t>(cut + 1)] > 0)
    ++cut;
  return cut;
}

// A box of more nodes than this takes its weights from its halves' (p^2
// products for each, in place of p Lagrange polynomials per node). At p / 2
// the table's side of a million rows held 226 000 boxes (54 MB of weights);
// at p, 113 000 boxes for as much time on the example and on a million
// rows with a pole at each (bench_exact), and the same accuracy.
constexpr std::int32_t lifted_above = p;

}  // namespace

// The table's side of the tree, the same for every block of poles: the
// nodes (with the one at 0 that makes the changes of slope add up to 0),
// their running sums, and the weights of every box of the halving of
// [0, W] down to boxes of at most lifted_above nodes. Each box's weights are
// found from its own nodes, or lifted from its halves' weights as found, in
// long double, and rounded once: they depend on its nodes alone, never on
// the poles, so the tree of every block takes them from here.
class tree_nodes {
 public:
  struct pbox {
    double lo = 0.0, hi = 0.0;
    std::int32_t s0 = 0, s1 = 0;
    std::int32_t level = 0;       // halvings below [0, W]
    std::int32_t child = -1;      // the lower half; child + 1 the upper; -1 for a leaf
    std::int32_t jump_slot = -1;  // where its weights of J are kept (a box with jumps)
    bool jumps = false;
    double centre() const { return lo + 0.5 * (hi - lo); }
    double radius() const { return 0.5 * (hi - lo); }
    bool sources() const { return s1 > s0; }
  };

  tree_nodes(const exact_table& t, int threads, parallel::workers* crew, parallel::team* team) : top(t.top) {
    if (team != nullptr && threads < 2) threads = 2;
    merge_nodes(t);
    parallel::check_interruption();
    build();
    weigh_all(threads, crew, team);
  }

  // Whether the changes of slope of the nodes [s0, s1) in a box of
  // half-width r cancel so far that the sum of its weights is taken apart
  // (settle): when r times the sum of their |B| exceeds cancel_ratio times
  // the change of g over their segments, a box much wider than a narrow
  // resonance in it. Depends on the nodes and the box alone.
  static constexpr double cancel_ratio = 100.0;
  bool cancels(const double r, const std::int32_t s0, const std::int32_t s1) const {
    if (s1 <= s0) return false;
    const auto a = static_cast<std::size_t>(s0), e = static_cast<std::size_t>(s1);
    return r * (abs_b[e] - abs_b[a]) > cancel_ratio * (change[e] - change[a]);
  }

  // The weights as found (wb, and wj when the box has jumps) of the nodes
  // [s0, s1) of the box of centre c and half-width r, from the nodes.
  void gather(const double c, const double r, const std::int32_t s0, const std::int32_t s1, const bool jumps,
              long double* wb, long double* wj) const {
    std::fill(wb, wb + p, 0.0L);
    if (jumps) std::fill(wj, wj + p, 0.0L);
    const auto a = static_cast<std::size_t>(s0);
    gather_nodes(cheb, c, r, &z[a], &b[a], jumps ? &j[a] : nullptr, static_cast<std::size_t>(s1 - s0), wb,
                 jumps ? wj : nullptr);
  }

  // The weights as found, made final: the sum of the weights of a box that
  // cancels taken from the running sums of B, to 2^-106 of them, rather
  // than from the long-double sums of the large terms, whose rounding would
  // tilt the interpolant beyond the box (the difference goes to the
  // centre); then rounded once into ob and oj, and the sums of xi^q times
  // them (q <= 2) into mo[0..2] and mo[3..5].
  void settle(const double r, const std::int32_t s0, const std::int32_t s1, const bool jumps, long double* wb,
              const long double* wj, double* ob, double* oj, double* mo) const {
    if (cancels(r, s0, s1)) {
      const auto a = static_cast<std::size_t>(s0), e = static_cast<std::size_t>(s1);
      double hi = 0.0, err = 0.0;
      two_sum(total_hi[e], -total_hi[a], hi, err);
      const long double change = static_cast<long double>(hi) +
                                 (static_cast<long double>(err) +
                                  (static_cast<long double>(total_lo[e]) - static_cast<long double>(total_lo[a])));
      long double held = 0.0L;
      for (int m = 0; m < p; ++m) held = held + wb[m];
      long double l[p];
      const long double sc = cheb.wide_basis(0.0L, l);
      const long double miss = change - held;
      for (int m = 0; m < p; ++m) wb[m] = wb[m] + miss * (l[m] / sc);
    }
    for (int m = 0; m < p; ++m) ob[m] = static_cast<double>(wb[m]);
    if (jumps)
      for (int m = 0; m < p; ++m) oj[m] = static_cast<double>(wj[m]);
    for (int q = 0; q < 3; ++q) {
      long double sb = 0.0L, sj = 0.0L;
      for (int m = 0; m < p; ++m) {
        long double xq = 1.0L;
        for (int e = 0; e < q; ++e) xq = xq * static_cast<long double>(cheb.node[m]);
        sb = sb + xq * wb[m];
        if (jumps) sj = sj + xq * wj[m];
      }
      mo[q] = static_cast<double>(sb);
      mo[3 + q] = static_cast<double>(sj);
    }
  }

  // Whether some node of [s0, s1) carries a jump.
  bool jumps_in(const std::int32_t s0, const std::int32_t s1) const {
    return jump_count[static_cast<std::size_t>(s1)] > jump_count[static_cast<std::size_t>(s0)];
  }

  const double* weights_b(std::int32_t i) const { return &mb[static_cast<std::size_t>(i) * p]; }
  const double* weights_j(std::int32_t i) const {
    const std::int32_t k = boxes[static_cast<std::size_t>(i)].jump_slot;
    return k < 0 ? nullptr : &mj[static_cast<std::size_t>(k) * p];
  }
  const double* moments_of(std::int32_t i) const { return &moments[static_cast<std::size_t>(i) * 6]; }

  const chebyshev cheb;
  const double top;
  std::vector<double> z, b, j;             // the nodes, in increasing z
  std::vector<double> abs_b, change;       // running sums of |B| and of the change of g (cancels)
  std::vector<double> total_hi, total_lo;  // the running sum of B, as hi + lo
  std::vector<std::int32_t> jump_count;    // the running count of the nodes with a jump
  std::vector<pbox> boxes;                 // parents first, [0, W] first
  std::vector<double> mb, mj, moments;     // per box: its weights of B, of J (by jump_slot), its 6 moments

 private:
  void merge_nodes(const exact_table& t) {
    const std::size_t nk = t.kink_z.size(), nj = t.jump_z.size();
    // Room for the node at 0 too, put in below: no array grows past its size.
    z.reserve(nk + nj + 1);
    b.reserve(nk + nj + 1);
    j.reserve(nk + nj + 1);
    std::size_t k = 0, q = 0;
    while (k < nk || q < nj) {
      if (q == nj || (k < nk && t.kink_z[k] < t.jump_z[q])) {
        z.push_back(t.kink_z[k]);
        b.push_back(t.kink_b[k]);
        j.push_back(0.0);
        ++k;
      } else {
        z.push_back(t.jump_z[q]);
        b.push_back(t.jump_b[q]);
        j.push_back(t.jump_j[q]);
        ++q;
      }
    }
    // A change of slope B0 at z = 0 adds B0 w ln|w| to G(w) and -B0 w ln|w|
    // to G(-w): nothing to their sum. Chosen so that the changes of slope
    // add up to 0, it takes out of G the part B x ln|x| that grows with x and
    // cancels between G(w) and G(-w), and with it the rounding of that part.
    double total = 0.0;
    for (const double x : b) total = total + x;
    if (z.empty() || z[0] != 0.0) {
      z.insert(z.begin(), 0.0);
      b.insert(b.begin(), 0.0);
      j.insert(j.begin(), 0.0);
    }
    b[0] = b[0] - total;
    // Running sums of |B| and of the change of g over the segment that ends
    // at each node (|slope| times its length, and |J|), for cancels().
    abs_b.assign(z.size() + 1, 0.0);
    change.assign(z.size() + 1, 0.0);
    total_hi.assign(z.size() + 1, 0.0);
    total_lo.assign(z.size() + 1, 0.0);
    jump_count.assign(z.size() + 1, 0);
    held_slope running;
    for (std::size_t n = 0; n < z.size(); ++n) {
      jump_count[n + 1] = jump_count[n] + (j[n] != 0.0 ? 1 : 0);
      abs_b[n + 1] = abs_b[n] + std::fabs(b[n]);
      running.add(b[n]);
      total_hi[n + 1] = running.hi;
      total_lo[n + 1] = running.lo;
    }
    std::size_t at_node = z.size() - (nk + nj);  // 1 when a node at 0 was put in
    double run = 0.0;
    each_segment(t,
                 [&](const double z0, const double z1, const held_slope& slope, const bool jump, const std::size_t i) {
                   run = run + (std::fabs(slope.hi * (z1 - z0)) + (jump ? std::fabs(t.jump_j[i]) : 0.0));
                   change[++at_node] = run;
                 });
  }

  // The halving of [0, W), as the tree of a block halves it (the same
  // midpoints, the same split of the nodes), down to boxes of at most
  // lifted_above nodes. A node at W lies beyond it, in [W, 2W).
  void build() {
    pbox root;
    root.lo = 0.0;
    root.hi = top;
    root.s1 = static_cast<std::int32_t>(std::partition_point(z.begin(), z.end(), [this](double x) { return x < top; }) -
                                        z.begin());
    boxes.push_back(root);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      if (i % interruption_boxes == 0) parallel::check_interruption();
      const pbox bx = boxes[i];
      if (bx.s1 - bx.s0 <= lifted_above || bx.level >= pyramid_deepest) continue;
      const double mid = bx.lo + 0.5 * (bx.hi - bx.lo);
      const auto sm = static_cast<std::int32_t>(
          std::partition_point(z.begin() + bx.s0, z.begin() + bx.s1, [mid](double x) { return x < mid; }) - z.begin());
      pbox lower = bx, upper = bx;
      lower.hi = mid;
      upper.lo = mid;
      lower.level = upper.level = bx.level + 1;
      lower.s1 = upper.s0 = sm;
      lower.child = upper.child = -1;
      boxes[i].child = static_cast<std::int32_t>(boxes.size());
      boxes.push_back(lower);
      boxes.push_back(upper);
    }
    std::int32_t slots = 0;
    for (pbox& bx : boxes) {
      bx.jumps = jumps_in(bx.s0, bx.s1);
      if (bx.jumps) bx.jump_slot = slots++;
    }
    mb.assign(boxes.size() * p, 0.0);
    mj.assign(static_cast<std::size_t>(slots) * p, 0.0);
    moments.assign(boxes.size() * 6, 0.0);
  }

  // The pyramid starts one or two halvings below the root of a block's tree.
  static constexpr std::int32_t pyramid_deepest = deepest - 2;

  // The weights as found of box i into wb (and wj), and its final weights
  // kept: from its halves' as found, or from its nodes. The subtrees at the
  // level `cut` were weighed already, their weights as found in `stash`.
  struct stash {
    std::int32_t cut = -1;
    std::vector<std::int32_t> slot;  // per box at the cut: where its weights as found are
    std::vector<long double> wb, wj;
  };
  void weigh(std::int32_t i, long double* wb, long double* wj, const stash* st) {
    const pbox& bx = boxes[static_cast<std::size_t>(i)];
    if (st != nullptr && bx.level == st->cut) {
      const auto k = static_cast<std::size_t>(st->slot[static_cast<std::size_t>(i)]) * p;
      std::copy(&st->wb[k], &st->wb[k] + p, wb);
      if (bx.jumps) std::copy(&st->wj[k], &st->wj[k] + p, wj);
      return;
    }
    if (bx.child >= 0) {
      std::fill(wb, wb + p, 0.0L);
      if (bx.jumps) std::fill(wj, wj + p, 0.0L);
      for (std::int32_t side = 0; side < 2; ++side) {
        const std::int32_t c = bx.child + side;
        const pbox& cb = boxes[static_cast<std::size_t>(c)];
        if (!cb.sources()) continue;
        long double hb[p], hj[p];
        weigh(c, hb, hj, st);
        const double* lift_hi = cheb.lift_hi[static_cast<std::size_t>(side)].data();
        const double* lift_lo = cheb.lift_lo[static_cast<std::size_t>(side)].data();
        wide_product(lift_hi, lift_lo, hb, wb);
        if (cb.jumps) wide_product(lift_hi, lift_lo, hj, wj);
      }
    } else {
      gather(bx.centre(), bx.radius(), bx.s0, bx.s1, bx.jumps, wb, wj);
    }
    settle(bx.radius(), bx.s0, bx.s1, bx.jumps, wb, wj, &mb[static_cast<std::size_t>(i) * p],
           bx.jumps ? &mj[static_cast<std::size_t>(bx.jump_slot) * p] : nullptr,
           &moments[static_cast<std::size_t>(i) * 6]);
  }

  // Every box's weights: the subtrees below the cut as parallel tasks, then
  // the boxes above it on the calling thread.
  void weigh_all(int threads, parallel::workers* crew, parallel::team* team) {
    if (!boxes[0].sources()) return;
    const std::int32_t cut = cut_level(boxes, threads);
    long double wb[p], wj[p];
    if (cut == 0) {
      weigh(0, wb, wj, nullptr);
      return;
    }
    stash st;
    st.cut = cut;
    st.slot.assign(boxes.size(), -1);
    std::vector<std::int32_t> roots;
    for (std::size_t i = 0; i < boxes.size(); ++i)
      if (boxes[i].level == cut) {
        st.slot[i] = static_cast<std::int32_t>(roots.size());
        roots.push_back(static_cast<std::int32_t>(i));
      }
    st.wb.assign(roots.size() * p, 0.0L);
    st.wj.assign(roots.size() * p, 0.0L);
    each_task(static_cast<std::int64_t>(roots.size()), threads, crew, team, [&](std::int64_t k) {
      const std::int32_t i = roots[static_cast<std::size_t>(k)];
      if (!boxes[static_cast<std::size_t>(i)].sources()) return;
      const auto at = static_cast<std::size_t>(k) * p;
      weigh(i, &st.wb[at], &st.wj[at], nullptr);
    });
    parallel::check_interruption();
    weigh(0, wb, wj, &st);
  }
};

namespace {

class tree {
 public:
  // x: the points, increasing and distinct.
  tree(const tree_nodes& nodes, std::vector<double> x, double half, std::int32_t leaf, int threads,
       parallel::workers* crew, parallel::team* team)
      : n_(nodes), z_(nodes.z), b_(nodes.b), j_(nodes.j), x_(std::move(x)), leaf_(leaf) {
    if (team != nullptr && threads < 2) threads = 2;
    parallel::check_interruption();
    build(half, threads, crew, team);
    traverse();
    // The kernels of the offsets that the tree's links take, looked up once.
    for (std::size_t a = 0; a < boxes_.size(); ++a)
      for (std::int32_t e = far_list_.start[a]; e < far_list_.start[a + 1]; ++e) {
        if (far_list_.how[static_cast<std::size_t>(e)] != route::shifted) continue;
        const std::int64_t k =
            boxes_[static_cast<std::size_t>(far_list_.box[static_cast<std::size_t>(e)])].index - boxes_[a].index;
        const auto i = static_cast<std::size_t>(k + cached_offsets);
        if (shifted_[i] == nullptr) shifted_[i] = &offset(cheb_, k);
      }
    parallel::check_interruption();
    // A weighted box of the table's side has its weights there; the others
    // (halved below its smallest boxes by the points) find theirs here.
    std::int32_t own = 0, own_jumps = 0, slots = 0;
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
      box& b = boxes_[i];
      if (b.weighted && b.sources() && b.src < 0) {
        b.own = own++;
        if (b.jumps) b.own_jumps = own_jumps++;
        owned_.push_back(static_cast<std::int32_t>(i));
      }
      if (b.targets()) b.slot = slots++;
    }
    own_mb_.assign(static_cast<std::size_t>(own) * p, 0.0);
    own_mj_.assign(static_cast<std::size_t>(own_jumps) * p, 0.0);
    own_moments_.assign(static_cast<std::size_t>(own) * 6, 0.0);
    far_.assign(static_cast<std::size_t>(slots) * p, 0.0);
  }

  // G at every point, in their order.
  std::vector<double> run(int threads, parallel::workers* crew, parallel::team* team) {
    if (team != nullptr && threads < 2) threads = 2;
    // The weights of the boxes that the table's side has not: each box alone,
    // in tasks of a fixed number of boxes.
    constexpr std::int64_t per_task = 256;
    const auto owned = static_cast<std::int64_t>(owned_.size());
    each_task((owned + per_task - 1) / per_task, threads, crew, team, [&](std::int64_t k) {
      for (std::int64_t e = k * per_task; e < owned && e < (k + 1) * per_task; ++e)
        weigh(owned_[static_cast<std::size_t>(e)]);
    });
    parallel::check_interruption();
    // Subtrees below the cut are independent tasks; the boxes above it are
    // done on the calling thread. Where the cut lies changes only who does
    // the work, never the order of any sum.
    const std::int32_t cut = cut_level(boxes_, threads);
    std::vector<std::int32_t> roots;
    for (std::size_t i = 0; i < boxes_.size(); ++i)
      if (boxes_[i].level == cut) roots.push_back(static_cast<std::int32_t>(i));
    out_.assign(x_.size(), 0.0);
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
      if (i % interruption_boxes == 0) parallel::check_interruption();
      if (boxes_[i].level >= cut || !boxes_[i].targets()) continue;
      local(static_cast<std::int32_t>(i));
      if (boxes_[i].child < 0) evaluate(static_cast<std::int32_t>(i));
    }
    each_task(static_cast<std::int64_t>(roots.size()), threads, crew, team,
              [&](std::int64_t k) { downward(roots[static_cast<std::size_t>(k)]); });
    return std::move(out_);
  }

 private:
  // Whether box b is halved, and where its nodes and points split.
  struct split {
    bool halve = false;
    std::int32_t sm = 0, tm = 0;
  };
  split decide(const box& b) const {
    split d;
    if (b.level >= deepest) return d;
    // How many of the sorted values v lie in [lo, hi].
    auto within = [](const std::vector<double>& v, double lo, double hi) {
      return std::upper_bound(v.begin(), v.end(), hi) - std::lower_bound(v.begin(), v.end(), lo);
    };
    // A box is halved when it holds more than a leaf, and also when it
    // holds points (nodes) and it and its two neighbours hold more than a
    // leaf of nodes (points): a large box next to many small ones would
    // meet each of them term by term.
    bool halve = (b.s1 - b.s0) + (b.t1 - b.t0) > leaf_;
    if (!halve && (b.targets() || b.sources())) {
      const double w = b.hi - b.lo;
      halve = (b.targets() && within(z_, b.lo - w, b.hi + w) > leaf_) ||
              (b.sources() && within(x_, b.lo - w, b.hi + w) > leaf_);
    }
    // A box of nodes alone, with no point within two widths of it, meets
    // every box of points from afar, through its weights of the table's
    // side: it is not halved.
    if (halve && !b.targets()) {
      const double w = b.hi - b.lo;
      halve = within(x_, b.lo - 2.0 * w, b.hi + 2.0 * w) > 0;
    }
    if (!halve) return d;
    d.halve = true;
    const double mid = b.lo + 0.5 * (b.hi - b.lo);
    d.sm = static_cast<std::int32_t>(
        std::partition_point(z_.begin() + b.s0, z_.begin() + b.s1, [mid](double z) { return z < mid; }) - z_.begin());
    d.tm = static_cast<std::int32_t>(
        std::partition_point(x_.begin() + b.t0, x_.begin() + b.t1, [mid](double x) { return x < mid; }) - x_.begin());
    return d;
  }

  // The boxes level by level from the root, each level's decisions taken
  // in parallel (each box's alone), its children then put in order.
  void build(double half, int threads, parallel::workers* crew, parallel::team* team) {
    box root;
    root.lo = -half;
    root.hi = half;
    root.s1 = static_cast<std::int32_t>(z_.size());
    root.t1 = static_cast<std::int32_t>(x_.size());
    root.jumps = n_.jumps_in(root.s0, root.s1);
    boxes_.push_back(root);
    std::vector<split> splits;
    for (std::size_t first = 0; first < boxes_.size();) {
      parallel::check_interruption();
      const std::size_t end = boxes_.size();
      splits.assign(end - first, split{});
      constexpr std::int64_t per_task = 512;
      const auto count = static_cast<std::int64_t>(end - first);
      auto work = [&](std::int64_t k) {
        for (std::int64_t e = k * per_task; e < count && e < (k + 1) * per_task; ++e)
          splits[static_cast<std::size_t>(e)] = decide(boxes_[first + static_cast<std::size_t>(e)]);
      };
      const std::int64_t tasks = (count + per_task - 1) / per_task;
      if (tasks > 1) {
        each_task(tasks, threads, crew, team, work);
      } else {
        work(0);
      }
      for (std::size_t i = first; i < end; ++i) {
        const split& d = splits[i - first];
        if (!d.halve) continue;
        const box b = boxes_[i];
        const double mid = b.lo + 0.5 * (b.hi - b.lo);
        box lower = b, upper = b;
        lower.hi = mid;
        upper.lo = mid;
        lower.level = upper.level = b.level + 1;
        lower.index = 2 * b.index;
        upper.index = 2 * b.index + 1;
        lower.s1 = upper.s0 = d.sm;
        lower.t1 = upper.t0 = d.tm;
        lower.child = upper.child = -1;
        lower.parent = upper.parent = static_cast<std::int32_t>(i);
        // [0, W) is the root of the table's side; below it a box has the
        // table side's half of the same place, where that one is halved.
        const std::int32_t below = b.src >= 0 ? n_.boxes[static_cast<std::size_t>(b.src)].child : -1;
        lower.src = below >= 0 ? below : -1;
        upper.src = below >= 0 ? below + 1 : -1;
        if (lower.lo == 0.0 && lower.hi == n_.top) lower.src = 0;
        for (box* c : {&lower, &upper}) {
          if (c->src < 0) continue;
          const tree_nodes::pbox& same = n_.boxes[static_cast<std::size_t>(c->src)];
          if (same.s0 != c->s0 || same.s1 != c->s1) c->src = -1;  // never, by the halving; kept safe
        }
        for (box* c : {&lower, &upper}) c->jumps = n_.jumps_in(c->s0, c->s1);
        boxes_[i].child = static_cast<std::int32_t>(boxes_.size());
        boxes_.push_back(lower);
        boxes_.push_back(upper);
      }
      first = end;
    }
  }

  // Which pairs of boxes meet, and how: a dual walk down the tree from
  // (root, root), halving the larger box of a pair that is not apart. A pair
  // apart takes the cheapest route: the shared kernels of boxes of one level
  // when they exist, else the one with the fewest logarithms (p^2 from
  // weights to far field, p per node or per point, one per node and point).
  void traverse() {
    std::vector<link> far, near;
    std::size_t visits = 0;
    auto visit = [&](auto&& self, std::int32_t a, std::int32_t s) -> void {
      if (++visits % interruption_boxes == 0) parallel::check_interruption();
      const box& A = boxes_[static_cast<std::size_t>(a)];
      const box& S = boxes_[static_cast<std::size_t>(s)];
      if (!A.targets() || !S.sources()) return;
      const double ra = A.radius(), rs = S.radius();
      const bool a_leaf = A.child < 0, s_leaf = S.child < 0;
      if (std::fabs(A.centre() - S.centre()) >= 3.0 * std::max(ra, rs) + std::min(ra, rs)) {
        const std::int64_t k = S.index - A.index;
        if (A.level == S.level && k >= -cached_offsets && k <= cached_offsets) {
          far.push_back({a, s, route::shifted});
          boxes_[static_cast<std::size_t>(s)].weighted = true;
          return;
        }
        const std::int64_t nt = A.t1 - A.t0, ns = S.s1 - S.s0;
        std::int64_t best = std::int64_t{p} * p;
        route how = route::weights;
        if (ns * p < best) {
          best = ns * p;
          how = route::nodes;
        }
        if (a_leaf && nt * p < best) {
          best = nt * p;
          how = route::points;
        }
        if (a_leaf && nt * ns < best) how = route::terms;
        (how == route::points || how == route::terms ? near : far).push_back({a, s, how});
        if (how == route::weights || how == route::points) boxes_[static_cast<std::size_t>(s)].weighted = true;
        return;
      }
      if (a_leaf && s_leaf) {
        near.push_back({a, s, route::terms});
      } else if (s_leaf || (!a_leaf && ra >= rs)) {
        const std::int32_t c = A.child;
        self(self, c, s);
        self(self, c + 1, s);
      } else {
        const std::int32_t c = S.child;
        self(self, a, c);
        self(self, a, c + 1);
      }
    };
    visit(visit, 0, 0);
    far_list_.fill(far, boxes_.size());
    near_list_.fill(near, boxes_.size());
  }

  const double* mb(std::int32_t i) const {
    const box& b = at(i);
    return b.src >= 0 ? n_.weights_b(b.src) : &own_mb_[static_cast<std::size_t>(b.own) * p];
  }
  const double* mj(std::int32_t i) const {
    const box& b = at(i);
    if (!b.jumps) return nullptr;
    return b.src >= 0 ? n_.weights_j(b.src) : &own_mj_[static_cast<std::size_t>(b.own_jumps) * p];
  }
  const double* moments(std::int32_t i) const {
    const box& b = at(i);
    return b.src >= 0 ? n_.moments_of(b.src) : &own_moments_[static_cast<std::size_t>(b.own) * 6];
  }
  double* far(std::int32_t i) { return &far_[static_cast<std::size_t>(at(i).slot) * p]; }
  const box& at(std::int32_t i) const { return boxes_[static_cast<std::size_t>(i)]; }

  // The weights of a weighted box that the table's side has not (at most
  // lifted_above nodes, or beyond its depth), from its own nodes.
  void weigh(std::int32_t i) {
    const box& b = at(i);
    long double wb[p], wj[p];
    n_.gather(b.centre(), b.radius(), b.s0, b.s1, b.jumps, wb, wj);
    n_.settle(b.radius(), b.s0, b.s1, b.jumps, wb, wj, &own_mb_[static_cast<std::size_t>(b.own) * p],
              b.jumps ? &own_mj_[static_cast<std::size_t>(b.own_jumps) * p] : nullptr,
              &own_moments_[static_cast<std::size_t>(b.own) * 6]);
  }

  // to[m] += the sum over n of a[n * p + m] from[n], in increasing n.
  static void product(const double* a, const double* from, double* to) {
    double acc[p] = {};
    for (int n = 0; n < p; ++n) {
      const double v = from[n];
      for (int m = 0; m < p; ++m) acc[m] = acc[m] + a[n * p + m] * v;
    }
    for (int m = 0; m < p; ++m) to[m] = to[m] + acc[m];
  }

  // The far field of the nodes of box s at the Chebyshev points of box a.
  void interact(std::int32_t a, std::int32_t s, route how) {
    const box& A = at(a);
    const box& S = at(s);
    double* f = far(a);
    const double* wb = mb(s);
    const double* wj = mj(s);
    if (how == route::nodes) {
      const double ca = A.centre(), ra = A.radius();
      for (int m = 0; m < p; ++m) f[m] = f[m] + terms(ca + ra * cheb_.node[m], S);
      return;
    }
    if (how == route::shifted) {
      const std::int64_t k = S.index - A.index;
      // x - z = r t with t = xi_m - xi_n - 2k: log|x - z| = log r + log|t|,
      // (x - z) log|x - z| = r t log|t| + r log r t.
      const offset_kernels& o = *shifted_[static_cast<std::size_t>(k + cached_offsets)];
      const double r = A.radius();
      const double lr = std::log(r);
      const double* mo = moments(s);
      const double two_k = 2.0 * static_cast<double>(k);
      double acc[p] = {}, aj[p] = {};
      product(o.tlog.data(), wb, acc);
      if (S.jumps) product(o.log.data(), wj, aj);
      for (int m = 0; m < p; ++m) {
        const auto q = static_cast<std::size_t>(m);
        const double near = (mo[0] * o.t0_log[q] - mo[1] * o.log_1[q]) + mo[2] * o.half_inv[q];
        double v = r * (acc[m] + near) + (r * lr) * ((cheb_.node[m] - two_k) * mo[0] - mo[1]);
        if (S.jumps) v = v + ((aj[m] + ((mo[3] * o.log0[q] - mo[4] * o.inv[q]) - mo[5] * o.half_inv2[q])) + lr * mo[3]);
        f[m] = f[m] + v;
      }
      return;
    }
    const double ca = A.centre(), ra = A.radius();
    for (int m = 0; m < p; ++m) f[m] = f[m] + from_weights(ca + ra * cheb_.node[m], S, s);
  }

  // A box's far field: its parent's, interpolated, and its own list.
  void local(std::int32_t i) {
    const box& b = at(i);
    double* f = far(i);
    if (b.parent >= 0) {
      const std::int32_t side = i - at(b.parent).child;
      product(cheb_.shift[static_cast<std::size_t>(side)].data(), far(b.parent), f);
    }
    for (std::int32_t e = far_list_.start[static_cast<std::size_t>(i)];
         e < far_list_.start[static_cast<std::size_t>(i) + 1]; ++e)
      interact(i, far_list_.box[static_cast<std::size_t>(e)], far_list_.how[static_cast<std::size_t>(e)]);
  }

  // The nodes of box s summed at x term by term, as exact_pole sums them.
  double terms(const double x, const box& s) const {
    double acc = 0.0;
    const double* z = z_.data();
    const double* b = b_.data();
    const double* j = j_.data();
    if (s.jumps) {
      for (std::int32_t k = s.s0; k < s.s1; ++k) {
        const double d = x - z[k];
        const double l = std::log(std::fabs(d));
        acc = acc + b[k] * dlog(d, l);
        if (j[k] != 0.0) acc = acc + j[k] * l;
      }
    } else {
      for (std::int32_t k = s.s0; k < s.s1; ++k) {
        const double d = x - z[k];
        acc = acc + b[k] * dlog(d, std::log(std::fabs(d)));
      }
    }
    return acc;
  }

  // The weights of box s summed at x (apart from s).
  double from_weights(const double x, const box& s, std::int32_t i) const {
    const double c = s.centre(), r = s.radius();
    const double* wb = mb(i);
    const double* wj = mj(i);
    double acc = 0.0;
    for (int n = 0; n < p; ++n) {
      const double d = x - (c + r * cheb_.node[n]);
      const double l = std::log(std::fabs(d));
      acc = acc + wb[n] * (d * l);
      if (s.jumps) acc = acc + wj[n] * l;
    }
    return acc;
  }

  // G at the points of a leaf: the far field interpolated, then the boxes
  // of its list (the neighbouring leaves term by term), in their order.
  void evaluate(std::int32_t i) {
    const box& b = at(i);
    const double c = b.centre(), r = b.radius();
    const double* f = far(i);
    const auto e0 = static_cast<std::size_t>(near_list_.start[static_cast<std::size_t>(i)]);
    const auto e1 = static_cast<std::size_t>(near_list_.start[static_cast<std::size_t>(i) + 1]);
    for (std::int32_t t = b.t0; t < b.t1; ++t) {
      const double x = x_[static_cast<std::size_t>(t)];
      double acc = cheb_.at((x - c) / r, f);
      for (std::size_t e = e0; e < e1; ++e) {
        const std::int32_t s = near_list_.box[e];
        acc = acc + (near_list_.how[e] == route::terms ? terms(x, at(s)) : from_weights(x, at(s), s));
      }
      out_[static_cast<std::size_t>(t)] = acc;
    }
  }

  void downward(std::int32_t i) {
    if (static_cast<std::size_t>(i) % interruption_boxes == 0) parallel::check_interruption();
    const box& b = at(i);
    if (!b.targets()) return;
    local(i);
    if (b.child < 0) {
      evaluate(i);
      return;
    }
    downward(b.child);
    downward(b.child + 1);
  }

  const tree_nodes& n_;
  const chebyshev& cheb_ = n_.cheb;
  const std::vector<double>&z_, &b_, &j_;  // the nodes, in increasing z
  std::vector<double> x_;                  // the points, increasing and distinct
  std::int32_t leaf_;
  std::vector<box> boxes_;  // level by level from the root
  lists far_list_, near_list_;
  std::array<const offset_kernels*, 2 * cached_offsets + 1> shifted_{};  // by offset, those the links take
  // The weights of B and of J of the weighted boxes that the table's side
  // has not, and their sums of xi^q times them (q = 0, 1, 2: the weights of
  // a narrow resonance are large and of either sign, and these sums small)
  std::vector<double> own_mb_, own_mj_, own_moments_;
  std::vector<std::int32_t> owned_;  // those boxes
  std::vector<double> far_;          // per box with points: its far field
  std::vector<double> out_;
};

// The node sum at a pole beyond 2W, from moments of the nodes. With u = z / w
// (|u| < 1/2) and L = ln|w|, the two kernels of a node are
//   (w - z) ln|w - z| - (w + z) ln|w + z| = -2 z (L + 1) + w h(u),
//   h(u) = (1 - u) ln(1 - u) - (1 + u) ln(1 + u) + 2u = sum over n >= 1 of u^(2n+1) / (n (2n + 1)),
//   ln|w - z| + ln|w + z| = 2L + ln(1 - u^2) = 2L - sum over n >= 1 of u^(2n) / n,
// so that with s = z / W and v = W / w the sum over the nodes is
//   -2 (L + 1) W m(0) + 2L j(0) + sum over n >= 1 of v^(2n) (W m(n) / (n (2n + 1)) - j(n) / n),
// m(n) = sum of B s^(2n+1), j(n) = sum of J s^(2n). Each node enters through
// powers of s <= 1, and the large terms of the two logarithms, which cancel in
// the direct sum, are never formed: the series is accurate to a few units of
// the rounding of the moments, where the direct sum loses |w| ln|w| / W of
// them. Its terms fall by v^2 <= 1/4: far_terms of them reach 1e-18.
constexpr int far_terms = 30;
class far_series {
 public:
  explicit far_series(const exact_table& t) : top_(t.top) {
    auto add = [this](const std::vector<double>& z, const std::vector<double>& b, const std::vector<double>* j,
                      const bool slopes) {
      for (std::size_t k = 0; k < z.size(); ++k) {
        const double s = z[k] / top_;
        const double s2 = s * s;
        double odd = s, even = 1.0;  // s^(2n+1), s^(2n)
        for (int n = 0; n <= far_terms; ++n) {
          if (slopes) m_[static_cast<std::size_t>(n)] = m_[static_cast<std::size_t>(n)] + b[k] * odd;
          if (j != nullptr) j_[static_cast<std::size_t>(n)] = j_[static_cast<std::size_t>(n)] + (*j)[k] * even;
          odd = odd * s2;
          even = even * s2;
        }
      }
    };
    if (segments_apply(t)) {
      // m(n) by parts over the segments, -(sum of s (s1^(2n+1) - s0^(2n+1)))
      // with s the slope held on [s0, s1]: the changes of slope of a narrow
      // resonance, large and of either sign, cancel in the moments to a few
      // parts in 1e8 of them, where the slopes times the differences of the
      // powers (each a sum of positive terms) stay of the size of the values.
      // In long double, which carries the slope to 2^-64 of it.
      std::array<long double, far_terms + 1> m{};
      each_segment(t, [&](const double z0, const double z, const held_slope& slope, bool, std::size_t) {
        const long double b = static_cast<long double>(slope.hi) + static_cast<long double>(slope.lo);
        const long double s0 = static_cast<long double>(z0) / top_, s1 = static_cast<long double>(z) / top_;
        const long double d1 = static_cast<long double>(z - z0) / top_;
        long double d = d1, p0 = 1.0L;  // s1^q - s0^q and s0^(q-1), q = 1, 2, ...
        for (int q = 1; q <= 2 * far_terms + 1; ++q) {
          if (q % 2 == 1) m[static_cast<std::size_t>(q / 2)] = m[static_cast<std::size_t>(q / 2)] - b * d;
          p0 = p0 * s0;
          d = s1 * d + p0 * d1;
        }
      });
      for (std::size_t n = 0; n < m.size(); ++n) m_[n] = static_cast<double>(m[n]);
      add(t.jump_z, t.jump_b, &t.jump_j, false);
    } else {
      add(t.kink_z, t.kink_b, nullptr, true);
      add(t.jump_z, t.jump_b, &t.jump_j, true);
    }
    // The leading moments multiply L and cancel against the slope sum: the
    // sum of B z and of J, unscaled and with the rounding of every addition
    // carried along.
    compensated bz, jz;
    for (std::size_t k = 0; k < t.kink_z.size(); ++k) bz.add(t.kink_b[k] * t.kink_z[k]);
    for (std::size_t k = 0; k < t.jump_z.size(); ++k) {
      bz.add(t.jump_b[k] * t.jump_z[k]);
      jz.add(t.jump_j[k]);
    }
    first_ = bz.value();
    j_[0] = jz.value();
  }

  double at(const double w) const {
    const double l = std::log(std::fabs(w));
    return (-2.0 * (l + 1.0) * first_ + 2.0 * l * j_[0]) + tail(w);
  }

  // The sum over n >= 1 of the series: the node sum less its terms in ln|w|
  // and its constant.
  double tail(const double w) const {
    const double v = top_ / w;
    const double v2 = v * v;
    double t = 0.0;
    for (int n = far_terms; n >= 1; --n) {
      const auto i = static_cast<std::size_t>(n);
      const double dn = static_cast<double>(n);
      t = (t + (top_ * m_[i] / (dn * (2.0 * dn + 1.0)) - j_[i] / dn)) * v2;
    }
    return t;
  }

 private:
  // A sum that keeps the rounding error of each addition apart.
  struct compensated {
    double sum = 0.0, error = 0.0;
    void add(const double x) {
      const double t = sum + x;
      error = error + (std::fabs(sum) >= std::fabs(x) ? (sum - t) + x : (x - t) + sum);
      sum = t;
    }
    double value() const { return sum + error; }
  };
  double top_;
  double first_ = 0.0;  // the sum of B z
  std::array<double, far_terms + 1> m_{}, j_{};
};

}  // namespace

std::vector<double> far_remainders(const exact_table& table, std::span<const double> poles) {
  std::vector<double> r(poles.size());
  if (poles.empty()) return r;
  const far_series series(table);
  for (std::size_t i = 0; i < poles.size(); ++i) r[i] = series.tail(poles[i]);
  return r;
}

bool tree_applies(const exact_table& t) {
  constexpr double big = 1e100, small = 1e-100;
  if (!(t.top >= small && t.top <= big) || !std::isfinite(t.slope_sum)) return false;
  // Nodes so close to 0 that w - z and w + z round to w at a pole of size W
  // cancel exactly in the direct sum, and only there: the tree sums G(w)
  // and G(-w) apart and would keep the rounding of each.
  const double least = t.top * 0x1p-40;
  auto nodes_fit = [&](const std::vector<double>& z) {
    for (std::size_t k = 0; k < z.size(); ++k)
      if (!(z[k] >= 0.0 && z[k] <= t.top) || (k > 0 && !(z[k - 1] < z[k])) || (z[k] != 0.0 && z[k] < least))
        return false;
    return true;
  };
  auto weights_fit = [&](const std::vector<double>& v) {
    return std::all_of(v.begin(), v.end(), [](double x) { return std::fabs(x) <= big; });
  };
  return t.kink_z.size() == t.kink_b.size() && t.jump_z.size() == t.jump_b.size() &&
         t.jump_z.size() == t.jump_j.size() && nodes_fit(t.kink_z) && nodes_fit(t.jump_z) && weights_fit(t.kink_b) &&
         weights_fit(t.jump_b) && weights_fit(t.jump_j);
}

std::shared_ptr<const tree_nodes> make_tree_nodes(const exact_table& table, int threads, parallel::workers* crew,
                                                  parallel::team* team) {
  return std::make_shared<const tree_nodes>(table, threads, crew, team);
}

std::vector<double> tree_node_sums(const exact_table& table, std::span<const double> poles, int threads,
                                   std::int32_t leaf, parallel::workers* crew, parallel::team* team) {
  const tree_nodes nodes(table, threads, crew, team);
  return tree_node_sums(table, nodes, poles, threads, leaf, crew, team);
}

std::vector<double> tree_node_sums(const exact_table& table, const tree_nodes& nodes, std::span<const double> poles,
                                   int threads, std::int32_t leaf, parallel::workers* crew, parallel::team* team) {
  if (leaf <= 0) leaf = tree_leaf;
  leaf = std::max(leaf, std::int32_t{2});  // a node with a point on it stays one box
  const double top = table.top;
  std::vector<double> sums(poles.size(), 0.0);

  // Poles beyond 2W: the series of the node sum in powers of W / w.
  std::vector<std::size_t> beyond, near_pole;
  for (std::size_t i = 0; i < poles.size(); ++i) {
    const double w = poles[i];
    if (std::fabs(w) > 2.0 * top) {
      beyond.push_back(i);
    } else {
      near_pole.push_back(i);
    }
  }
  if (!beyond.empty()) {
    const far_series series(table);
    for (const std::size_t i : beyond) sums[i] = series.at(poles[i]);
  }
  if (near_pole.empty()) return sums;

  // Both w and -w of every other pole, in increasing order, with the place
  // of each value (2k for w of the k-th, 2k + 1 for -w). Poles in increasing
  // order, as a run makes them, give it by merging w with -w. Ties may come
  // in any order: equal points get equal values.
  const std::size_t n = near_pole.size();
  std::vector<double> x(2 * n);
  std::vector<std::int32_t> slot(2 * n);
  auto pole = [&](std::size_t k) { return poles[near_pole[k]]; };
  bool increasing = true;
  for (std::size_t k = 1; k < n && increasing; ++k) increasing = !(pole(k) < pole(k - 1));
  if (increasing) {
    std::size_t minus = n, plus = 0;  // -w of pole minus - 1 and w of pole plus come next
    for (std::size_t out = 0; out < 2 * n; ++out) {
      if (plus == n || (minus > 0 && -pole(minus - 1) < pole(plus))) {
        --minus;
        x[out] = -pole(minus);
        slot[out] = static_cast<std::int32_t>(2 * minus + 1);
      } else {
        x[out] = pole(plus);
        slot[out] = static_cast<std::int32_t>(2 * plus);
        ++plus;
      }
    }
  } else {
    std::vector<std::pair<double, std::int32_t>> all;
    all.reserve(2 * n);
    for (std::size_t k = 0; k < n; ++k) {
      all.emplace_back(pole(k), static_cast<std::int32_t>(2 * k));
      all.emplace_back(-pole(k), static_cast<std::int32_t>(2 * k + 1));
    }
    std::sort(all.begin(), all.end());
    for (std::size_t k = 0; k < all.size(); ++k) {
      x[k] = all[k].first;
      slot[k] = all[k].second;
    }
  }
  // [-2W, 2W] holds every point (|w| <= 2W) of every block, and [0, W) is
  // one of its boxes, the root of the table's side.
  const double half = 2.0 * top;
  // Equal points (w = 0 and -0, a pole given twice) are one point of the
  // tree: no box of several equal points is ever halved in vain.
  std::vector<double> distinct;
  std::vector<std::int32_t> which(x.size());
  for (std::size_t k = 0; k < x.size(); ++k) {
    if (distinct.empty() || distinct.back() != x[k]) distinct.push_back(x[k]);
    which[k] = static_cast<std::int32_t>(distinct.size() - 1);
  }
  std::vector<double>().swap(x);
  tree t(nodes, std::move(distinct), half, leaf, threads, crew, team);
  const std::vector<double> gd = t.run(threads, crew, team);
  std::vector<double> g(2 * n);
  for (std::size_t k = 0; k < which.size(); ++k)
    g[static_cast<std::size_t>(slot[k])] = gd[static_cast<std::size_t>(which[k])];
  for (std::size_t k = 0; k < near_pole.size(); ++k) sums[near_pole[k]] = g[2 * k] + g[2 * k + 1];
  return sums;
}

}  // namespace quorvel_suite::dispersion
