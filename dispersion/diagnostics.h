// What happened while one principal value was computed, in the order it
// happened: the kernels record it here instead of writing lines or ending the
// run, and the driver replays it (lines on their units, the end of the run).
// One record per pole; a pole that runs into nothing keeps an empty list and
// obtains no memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <quorvel-suite/core/out_of_memory.h>

namespace quorvel_suite::dispersion {

enum class event_kind {
  end_point,       // the pole lies on an end of the range: a, b, s
  accuracy,        // a folded sub-interval reached its halving limit: lo, centre, s
  polint_stop,     // two abscissae at the same distance from the point in polint
  polint_failure,  // polint was given a point count it cannot take: message
};

struct event {
  event_kind kind;
  double v1 = 0.0;
  double v2 = 0.0;
  double v3 = 0.0;
  std::string message;
};

// The events of one pole. A polint stop or failure, or a failure to obtain
// memory for an event, cuts the computation short: `cut` is set, nothing is
// recorded after it, the walks end at their next test and the value no longer
// matters.
struct diagnostics {
  std::vector<event> events;
  bool cut = false;
  bool out_of_memory = false;    // set by guarded(): an event could not be kept
  std::size_t failed_bytes = 0;  // the size of that request, when known

  void end_point(const double& a, const double& b, const double& s) {
    if (!cut) events.push_back(event{event_kind::end_point, a, b, s, {}});
  }
  void accuracy(const double& lo, const double& centre, const double& s) {
    if (!cut) events.push_back(event{event_kind::accuracy, lo, centre, s, {}});
  }
  // Out of line: the callers sit in the integrand, called millions of times.
  [[gnu::noinline, gnu::cold]] void polint_stop() {
    if (cut) return;
    events.push_back(event{event_kind::polint_stop, 0.0, 0.0, 0.0, {}});
    cut = true;
  }
  [[gnu::noinline, gnu::cold]] void polint_failure(std::string message) {
    if (cut) return;
    events.push_back(event{event_kind::polint_failure, 0.0, 0.0, 0.0, std::move(message)});
    cut = true;
  }
};

// The accuracy records of a run: how many, for how many poles, the lowest and
// highest of those poles.
struct accuracy_tally {
  std::int64_t records = 0;
  std::int64_t poles = 0;
  double lowest = 0.0;
  double highest = 0.0;
};

// Runs body() -> double (a principal value that records into d) and turns a
// failure to obtain memory on the way into the cut `out_of_memory`, after the
// events recorded before it; the value is then 0 and does not matter.
template <class Body>
double guarded(diagnostics& d, Body&& body) {
  try {
    return body();
  } catch (const std::bad_alloc& failure) {
    if (const auto* counted = dynamic_cast<const core::out_of_memory*>(&failure)) d.failed_bytes = counted->bytes();
    d.out_of_memory = true;
    d.cut = true;
    return 0.0;
  }
}

}  // namespace quorvel_suite::dispersion
