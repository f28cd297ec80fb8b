// The layer beyond the end of the table (anchors, a tail) on the values of a
// run: what a pole's value becomes, and the exact value it is compared with.
#pragma once

#include <quorvel-suite/dispersion/beyond_table.h>

namespace quorvel_suite::dispersion {

struct beyond_layer {
  bool on = false;
  bool exact_mode = false;  // the values are those of the exact transform
  beyond_table printed;     // the layer on the values, its anchors fitted to them
  beyond_table checked;     // the layer on the exact values they are compared with
  double top_value = 0.0;   // the exact mode with a tail: table and tail together at +-W

  // The value at the pole w for the transform's value v: v with the layer,
  // except on -W and W, which keep v (the exact mode with a tail: top_value
  // with the anchors' polynomial).
  double value(const double& w, const double& v) const;
  // The exact value x at w as the quadrature's is compared with it: with the
  // layer, except on -W and W.
  double checked_value(const double& w, const double& x) const;
  // What the layer adds at the pole w to the transform's value there: on an
  // anchor the polynomial's shift (with the tail), not the anchor's value
  // that stands in place of the sum.
  double added(const double& w) const;
};

}  // namespace quorvel_suite::dispersion
