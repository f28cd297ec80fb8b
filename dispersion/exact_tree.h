// The node sum of the exact transform at many poles at once, in
// O((nodes + poles) log) instead of O(nodes x poles).
//
// The node sum at the pole w (what exact_pole adds up before it takes off the
// slope sum) is G(w) + G(-w), with
//   G(x) = sum over the nodes z >= 0 of  B(z) (x - z) ln|x - z| + J(z) ln|x - z|,
// since the mirror terms at -z are the same kernels seen from -w. Both x = w
// and x = -w of every pole are points of one binary tree of intervals, built
// by halving [-L, L] (L = W, 2W or 4W... so that it holds every point) until
// a box holds few nodes and points. Between boxes that lie apart (distance of
// the centres at least 3 times the larger half-width plus the smaller), the
// kernels are smooth, and the sum is carried by Chebyshev interpolation of
// order tree_order: the nodes of a box are replaced by weights at its
// Chebyshev points (found in long double, from its own nodes or from its
// halves' weights, and rounded once), the far field of a
// box is interpolated from its values at its own Chebyshev points (passed down
// to the children); boxes next to each other are summed term by term. A box
// far wider than a narrow resonance in it (changes of slope large and
// cancelling) takes the sum of its weights, the change of slope over it,
// from running sums of the changes of slope in double-double: the long
// double sum of its large terms tilted every value beyond it. Poles
// beyond 2W take a series in powers of W / w from moments of the nodes, in
// which the large terms that cancel between w - z and w + z are never formed.
//
// The tree's root is [-2W, 2W], and [0, W) one of its boxes. The weights of
// the boxes that hold nodes are the table's side of the tree (tree_nodes):
// the halving of [0, W) down to boxes of at most 24 nodes, each box's
// weights found once from its nodes or its halves' and kept for every block
// of poles, so a run of many blocks pays for them once; a block's own tree
// halves only where its points are, and finds the weights of its smaller
// boxes from their nodes. A box of nodes with no point within two of its
// widths is not halved.
//
// The tree depends only on the nodes, the poles and `leaf`; every sum is
// formed in an order fixed by the tree, so the results are the same bits for
// every thread count. Kernels only: no state, no output.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <quorvel-suite/dispersion/exact.h>

namespace quorvel_suite::dispersion {

// The order of the Chebyshev interpolation: 24 points per box. At the
// separation above the interpolation error falls as (3 + sqrt 8)^-order,
// about 4e-19 of the far field here, below the rounding of the sums. Order 16
// (5e-13 of the far field) was measured to fall short of the direct sum's
// accuracy at a resonance of width 0.1, 20 to come within 1.6 times it, 24
// within 0.8 times, for about a tenth more time than 20.
inline constexpr int tree_order = 24;

// The default of `leaf`: at most this many nodes and points in a box that is
// not halved.
inline constexpr std::int32_t tree_leaf = 48;

// Whether the tree can sum this table: finite values, nodes in [0, W] in
// increasing order, none of them in (0, 2^-40 W), and magnitudes (1e-100 <=
// W <= 1e100, |B|, |J| <= 1e100) at which no partial sum of the tree
// overflows. Other tables are summed directly.
bool tree_applies(const exact_table& table);

// The exact value's r = (node sum) - (slope sum) at every pole, all finite
// and beyond 2W (|w| > 2W), from the series of the node sum in W / w. Of its
// terms, those in ln|w| and the constant cancel against the slope sum for
// every table (the sum of B z equals that of J, and the slope sum is -2 times
// it, since the transform of an odd table falls as 1 / w^2): they are left
// out, rather than formed and cancelled, which loses |w| ln|w| / W of the
// rounding of the weights in the direct sum and all of it at 1e16 W. r then
// is the tail of the series alone, accurate to a few units of the rounding of
// the moments of the nodes, however far the pole. Throws std::bad_alloc.
std::vector<double> far_remainders(const exact_table& table, std::span<const double> poles);

// The largest |w| / W the tree takes; beyond it exact_pole sums directly.
// So far out w - z and w + z round to w in the direct sum, whose value is
// then that rounding's, and the tree keeps it.
inline constexpr double tree_pole_reach = 1e6;

// The node sum G(w) + G(-w) at every pole, in their order, for a table that
// tree_applies to and finite poles with |w| <= tree_pole_reach W (the ends of
// the range included: the caller decides what they print). A pole on a jump
// gives the signed infinity of exact_pole. threads <= 1 runs on the calling
// thread, and a crew given lends the other threads (none started); a team
// given instead shares the parallel steps with the threads that join it;
// leaf <= 0 takes tree_leaf. Throws std::bad_alloc when memory runs out, and
// nothing else.
std::vector<double> tree_node_sums(const exact_table& table, std::span<const double> poles, int threads,
                                   std::int32_t leaf, parallel::workers* crew = nullptr,
                                   parallel::team* team = nullptr);

// The table's side of the tree (its nodes and the weights of the boxes of
// [0, W] that hold them), built once for a table that tree_applies to, on
// the threads given as above, and shared by every block of poles summed
// against it: a run of many blocks builds it once. Throws std::bad_alloc.
std::shared_ptr<const tree_nodes> make_tree_nodes(const exact_table& table, int threads,
                                                  parallel::workers* crew = nullptr, parallel::team* team = nullptr);

// tree_node_sums on the table's side built already: the same bits.
std::vector<double> tree_node_sums(const exact_table& table, const tree_nodes& nodes, std::span<const double> poles,
                                   int threads, std::int32_t leaf, parallel::workers* crew = nullptr,
                                   parallel::team* team = nullptr);

}  // namespace quorvel_suite::dispersion
