// The transforms of kramers_kronig.h with the layer of beyond_table.h on
// their values: a tail beyond W and anchors, for any caller. The table must
// have the exact transform's interpolant (as kk_exact checks it). Poles on
// -W or W keep their value -0 and their end-point record, except in kk_exact
// with a tail, where the table and its tail together are finite at W: that
// limit (plus the anchors' polynomial) is the value. The quadrature's
// self-check compares like with like: the exact values carry the layer too,
// with the anchors fitted to the exact transform.
#pragma once

#include <span>

#include <quorvel-suite/dispersion/beyond_table.h>
#include <quorvel-suite/dispersion/exact.h>
#include <quorvel-suite/dispersion/kramers_kronig.h>

namespace quorvel_suite::dispersion {

// What the layer was for a call, and what it added.
struct beyond_info {
  beyond_table layer;               // the tail's p and chi''(W), the anchors and their shifts
  std::vector<double> added;        // the value at each pole less the transform's (to its rounding)
  std::size_t anchor_accuracy = 0;  // accuracy records of the quadrature at the anchors (not in the result)
};

// The value at +-W of table plus tail in the exact transform, without the
// anchors: half the sum of both at W(1 -+ d) (top_sides), which leaves an
// error of order d^2. `below` is the highest frequency of the table under W.
double exact_top_value(const exact_table& table, const beyond_table& b, double below);

// The highest frequency of ws under its last one (ws ascending), or the last
// one itself when there is none.
double frequency_below_top(std::span<const double> ws);

// As the functions of kramers_kronig.h, with the layer on the values. Throw
// std::invalid_argument as those do, for a table without the exact
// interpolant, and as make_beyond and fit_anchors do; also when the
// quadrature at an anchor stops (two rows at one frequency).
kk_quadrature_result kk_quadrature(std::span<const double> ws, std::span<const double> impir,
                                   std::span<const double> poles, double accuracy, int threads, bool self_check,
                                   const beyond_options& options, beyond_info* info = nullptr,
                                   std::atomic<std::int64_t>* done = nullptr);
kk_exact_result kk_exact(std::span<const double> ws, std::span<const double> impir, std::span<const double> poles,
                         int threads, const beyond_options& options, beyond_info* info = nullptr,
                         std::atomic<std::int64_t>* done = nullptr);

}  // namespace quorvel_suite::dispersion
