/*
 * Runs either transform with a tail and anchors added to its values. Each call checks the table
 * and builds the layer, fits the anchors to the bare transform's values at them, and only then
 * runs over the poles with the layer on. The quadrature carries two layers, one fitted to itself
 * and one to the exact transform, for its self-check.
 */
#include <quorvel-suite/dispersion/kk_beyond.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include <quorvel-suite/core/shortest_real.h>
#include <quorvel-suite/dispersion/kk_arrays.h>

namespace quorvel_suite::dispersion {

namespace {

// In the order of b.anchors, which the values handed to fit_anchors keep.
std::vector<double> anchor_poles(const beyond_table& b) {
  std::vector<double> w;
  for (const anchor& a : b.anchors) w.push_back(a.w);
  return w;
}

// The layer for the table, after the checks of the exact transform's table.
beyond_table layer_for(std::span<const double> ws, std::span<const double> impir, const beyond_options& options) {
  kk_exact(ws, impir, {}, 1);  // throws for a table without the interpolant
  return make_beyond(options, ws, impir);
}

}  // namespace

double frequency_below_top(std::span<const double> ws) {
  const double top = ws.back();
  // Passes over rows that repeat the top: {1, 2, 3, 3} gives 2, and {3, 3} gives 3. ws must not be
  // empty.
  for (std::size_t i = ws.size(); i-- > 0;)
    if (ws[i] < top) return ws[i];
  return top;
}

double exact_top_value(const exact_table& table, const beyond_table& b, double below) {
  const std::vector<double> sides = top_sides(b.top, below);
  const std::vector<exact_value> x = exact_poles(table, sides, 1);
  // Each side takes its tail before the mean: 2.0 + 0.5 and 2.2 + 0.4 give 2.55.
  return 0.5 * ((x[0].value + b.tail_at(sides[0])) + (x[1].value + b.tail_at(sides[1])));
}

kk_quadrature_result kk_quadrature(std::span<const double> ws, std::span<const double> impir,
                                   std::span<const double> poles, double accuracy, int threads, bool self_check,
                                   const beyond_options& options, beyond_info* info, std::atomic<std::int64_t>* done) {
  beyond_table b = layer_for(ws, impir, options);
  kk_quadrature(ws, impir, {}, accuracy, 1, false);  // throws for an accuracy it cannot take
  // Copied before the fit below, so that the self-check's layer starts without the quadrature's
  // shifts.
  beyond_table bx = b;
  std::size_t anchor_accuracy = 0;
  if (!b.anchors.empty()) {
    const std::vector<double> aw = anchor_poles(b);
    const kk_quadrature_result qa = kk_quadrature(ws, impir, aw, accuracy, threads, false);
    // A stopped run has no value for the anchor it stopped at or those after, so there is nothing
    // to fit; stop_pole counts from 0, the message from 1.
    if (qa.stop != kk_stop::none) {
      std::string w;
      core::append_shortest(w, aw[qa.stop_pole]);
      throw std::invalid_argument(
          "the quadrature at anchor " + std::to_string(qa.stop_pole + 1) + " (w = " + w + ") stopped: " +
          (qa.stop == kk_stop::polint_stop ? std::string("two rows at one frequency bracket one of its nodes")
                                           : qa.stop_message));
    }
    // Kept apart because the result returned below holds only the records of the caller's poles.
    anchor_accuracy = qa.accuracy.size();
    fit_anchors(b, qa.values);
  }
  beyond_layer layer;
  layer.on = true;
  layer.printed = std::move(b);
  layer.checked = std::move(bx);
  // The exact values are compared with the layer fitted to them, where the
  // self-check can be made.
  if (self_check && !layer.checked.anchors.empty() && self_check_refusal(ws, impir).empty())
    fit_anchors(layer.checked, kk_exact(ws, impir, anchor_poles(layer.checked), 1).values);
  std::vector<double> added;
  kk_quadrature_result r = quadrature_arrays(ws, impir, poles, accuracy, threads, self_check, &layer, &added, done);
  if (info != nullptr) {
    // Moved out only after the run, which reads the layer through a pointer.
    info->layer = std::move(layer.printed);
    info->added = std::move(added);
    info->anchor_accuracy = anchor_accuracy;
  }
  return r;
}

kk_exact_result kk_exact(std::span<const double> ws, std::span<const double> impir, std::span<const double> poles,
                         int threads, const beyond_options& options, beyond_info* info,
                         std::atomic<std::int64_t>* done) {
  beyond_table b = layer_for(ws, impir, options);
  // The anchors are fitted to values without the layer, so their shifts make up for the tail as
  // well.
  if (!b.anchors.empty()) fit_anchors(b, kk_exact(ws, impir, anchor_poles(b), 1).values);
  const exact_table table = prepare_exact(ws.data(), impir.data(), static_cast<std::int32_t>(ws.size()));
  beyond_layer layer;
  layer.on = true;
  layer.exact_mode = true;
  // Must come before b is moved into the layer; only a tail makes the value at W finite.
  if (b.tail) layer.top_value = exact_top_value(table, b, frequency_below_top(ws));
  layer.printed = std::move(b);
  std::vector<double> added;
  kk_exact_result r = exact_arrays(table, poles, threads, &layer, &added, done);
  if (info != nullptr) {
    info->layer = std::move(layer.printed);
    info->added = std::move(added);
  }
  return r;
}

}  // namespace quorvel_suite::dispersion
