#include "dispersion/kk_beyond.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "core/shortest_real.h"

namespace dispersion {

namespace {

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

bool on_end(const beyond_table& b, const double& w) { return std::fabs(w) == b.top; }

}  // namespace

double frequency_below_top(std::span<const double> ws) {
  const double top = ws.back();
  for (std::size_t i = ws.size(); i-- > 0;)
    if (ws[i] < top) return ws[i];
  return top;
}

double exact_top_value(const exact_table& table, const beyond_table& b, double below) {
  const std::vector<double> sides = top_sides(b.top, below);
  const std::vector<exact_value> x = exact_poles(table, sides, 1);
  return 0.5 * ((x[0].value + b.tail_at(sides[0])) + (x[1].value + b.tail_at(sides[1])));
}

kk_quadrature_result kk_quadrature(std::span<const double> ws, std::span<const double> impir,
                                   std::span<const double> poles, double accuracy, int threads, bool self_check,
                                   const beyond_options& options, beyond_info* info, std::atomic<std::int64_t>* done) {
  beyond_table b = layer_for(ws, impir, options);
  beyond_table bx = b;
  std::size_t anchor_accuracy = 0;
  if (!b.anchors.empty()) {
    const std::vector<double> aw = anchor_poles(b);
    const kk_quadrature_result qa = kk_quadrature(ws, impir, aw, accuracy, threads, false);
    if (qa.stop != kk_stop::none) {
      std::string w;
      core::append_shortest(w, aw[qa.stop_pole]);
      throw std::invalid_argument(
          "the quadrature at anchor " + std::to_string(qa.stop_pole + 1) + " (w = " + w + ") stopped: " +
          (qa.stop == kk_stop::polint_stop ? std::string("two rows at one frequency bracket one of its nodes")
                                           : qa.stop_message));
    }
    anchor_accuracy = qa.accuracy.size();
    fit_anchors(b, qa.values);
  }
  kk_quadrature_result r = kk_quadrature(ws, impir, poles, accuracy, threads, self_check, done);
  std::vector<double> added(r.values.size(), 0.0);
  for (std::size_t i = 0; i < r.values.size(); ++i) {
    if (on_end(b, poles[i])) continue;
    const double v = b.on(r.values[i], poles[i]);
    added[i] = v - r.values[i];
    r.values[i] = v;
  }
  kk_self_check& c = r.check;
  if (c.made) {
    if (!bx.anchors.empty()) fit_anchors(bx, kk_exact(ws, impir, anchor_poles(bx), 1).values);
    std::vector<std::size_t> pole_of;
    std::vector<double> w, q, x;
    for (std::size_t i = 0; i < c.exact.size(); ++i) {
      if (!on_end(bx, poles[i])) c.exact[i] = bx.on(c.exact[i], poles[i]);
      if (std::isnan(c.exact[i])) continue;
      pole_of.push_back(i);
      w.push_back(poles[i]);
      q.push_back(r.values[i]);
      x.push_back(c.exact[i]);
    }
    c.report = check_poles(w, q, x);
    for (std::size_t& i : c.report.worst) i = pole_of[i];
  }
  if (info != nullptr) {
    info->layer = std::move(b);
    info->added = std::move(added);
    info->anchor_accuracy = anchor_accuracy;
  }
  return r;
}

kk_exact_result kk_exact(std::span<const double> ws, std::span<const double> impir, std::span<const double> poles,
                         int threads, const beyond_options& options, beyond_info* info,
                         std::atomic<std::int64_t>* done) {
  beyond_table b = layer_for(ws, impir, options);
  if (!b.anchors.empty()) fit_anchors(b, kk_exact(ws, impir, anchor_poles(b), 1).values);
  kk_exact_result r = kk_exact(ws, impir, poles, threads, done);
  double top_value = 0.0;
  if (b.tail && !r.end_points.empty()) {
    const exact_table table = prepare_exact(ws.data(), impir.data(), static_cast<std::int32_t>(ws.size()));
    top_value = exact_top_value(table, b, frequency_below_top(ws));
  }
  std::vector<double> added(r.values.size(), 0.0);
  for (std::size_t i = 0; i < r.values.size(); ++i) {
    if (on_end(b, poles[i])) {
      if (!b.tail) continue;
      const double v = top_value + b.polynomial(poles[i]);
      added[i] = v - r.values[i];
      r.values[i] = v;
      continue;
    }
    const double v = b.on(r.values[i], poles[i]);
    added[i] = v - r.values[i];
    r.values[i] = v;
  }
  if (info != nullptr) {
    info->layer = std::move(b);
    info->added = std::move(added);
  }
  return r;
}

}  // namespace dispersion
