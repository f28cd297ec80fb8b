// quorvel's layer beyond the end of the table (--anchor, --tail) for one run:
// made once the table is read, then applied to every value printed and to
// every exact value the quadrature is compared with.
#pragma once

#include <quorvel-suite/dispersion/beyond_layer.h>

#include "programs/quorvel/quorvel_poles.h"
#include "programs/quorvel/quorvel_settings.h"
#include "programs/quorvel/quorvel_table.h"

namespace quorvel_suite::quorvel {

// The layer on the values printed and on the exact values they are compared with.
using quorvel_beyond = dispersion::beyond_layer;

// The layer for the run (nothing when neither option is given). A table
// without the exact transform's interpolant, an anchor outside (-W, W) or on a
// jump, and a tail that cannot be fitted end the run with exit status 2, before
// anything is written; a stop of the quadrature at an anchor ends it as that
// stop. `checked` is made when the quadrature's values are to be compared
// (check). Writes the line that says what the layer adds at the first and
// last pole on standard error.
quorvel_beyond prepare_beyond(const quorvel_settings& s, const quorvel_table& t, const pole_list& poles, bool check);

}  // namespace quorvel_suite::quorvel
