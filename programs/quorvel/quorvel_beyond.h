// quorvel's layer beyond the end of the table (--anchor, --tail) for one run:
// made once the table is read, then applied to every value printed and to
// every exact value the quadrature is compared with.
#pragma once

#include "dispersion/beyond_table.h"
#include "programs/quorvel/quorvel_poles.h"
#include "programs/quorvel/quorvel_settings.h"
#include "programs/quorvel/quorvel_table.h"

namespace dispersion {

struct quorvel_beyond {
  bool on = false;
  bool exact_mode = false;  // the values printed are --exact's
  beyond_table printed;     // the layer on the values printed, its anchors fitted to them
  beyond_table checked;     // the layer on the exact values they are compared with
  double top_value = 0.0;   // --exact with a tail: table and tail together at +-W

  // The value printed at the pole w for the transform's value v: v with the
  // layer, except on -W and W, which keep v (--exact with a tail: top_value
  // with the anchors' polynomial).
  double value(const double& w, const double& v) const;
  // The exact value x at w as the quadrature's is compared with it: with the
  // layer, except on -W and W.
  double checked_value(const double& w, const double& x) const;
  // What the layer adds at the pole w to the transform's value there: on an
  // anchor the polynomial's shift (with the tail), not the anchor's value
  // that is printed in place of the sum.
  double added(const double& w) const;
};

// The layer for the run (nothing when neither option is given). A table
// without the exact transform's interpolant, an anchor outside (-W, W) or on a
// jump, and a tail that cannot be fitted end the run with exit status 2, before
// anything is written; a stop of the quadrature at an anchor ends it as that
// stop. `checked` is made when the quadrature's values are to be compared
// (check). Writes the line that says what the layer adds at the first and
// last pole on standard error.
quorvel_beyond prepare_beyond(const quorvel_settings& s, const quorvel_table& t, const pole_list& poles, bool check);

}  // namespace dispersion
