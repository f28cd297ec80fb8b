/*
 * Builds the correction a run adds for what lies past the table's last frequency: a power-law
 * tail, a fit to anchors, or both. prepare_beyond takes the table from `useless`, lets the library
 * make the layer, then fits the anchors to exact values, to the quadrature's own values, or to
 * both in turn, as the mode asks. It keeps two results, `printed` and `checked`, so that each side
 * of a comparison has its own fit. The table and the poles must be ready before the call, and a
 * refusal ends the run from inside it.
 */
#include "programs/quorvel/quorvel_beyond.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <quorvel-suite/core/es_field.h>
#include <quorvel-suite/dispersion/exact.h>
#include <quorvel-suite/dispersion/kk_beyond.h>
#include <quorvel-suite/dispersion/quadrature_pole.h>

#include "programs/quorvel/useless.h"
#include "recordio/memory.h"
#include "recordio/units.h"
#include "words/quorvel_words.h"

namespace quorvel_suite::quorvel {

namespace {

constexpr int refused = 2;

// append_es fills a field of 15 characters; the leading blanks are cut so that the number can
// stand inside a sentence.
std::string es_text(double v) {
  std::string s;
  core::append_es(s, v, 15, 7, 0);
  return s.substr(s.find_first_not_of(' '));
}

std::vector<double> anchor_poles(const dispersion::beyond_table& b) {
  std::vector<double> w;
  for (const dispersion::anchor& a : b.anchors) w.push_back(a.w);
  return w;
}

// The layer's calls that refuse the table end the run with status 2.
template <class F>
void or_refuse(const quorvel_table& t, F f) {
  // Only std::invalid_argument counts as a refusal of the table; another exception passes on to
  // the caller.
  try {
    f();
  } catch (const std::invalid_argument& e) {
    recordio::fail_run(t.file + ": " + e.what(), refused);
  }
}

// The quadrature's values at the anchors, as the default run computes its
// poles; a stop there ends the run as it would at a pole.
std::vector<double> quadrature_at_anchors(const quorvel_settings& s, const quorvel_table& t,
                                          const dispersion::beyond_table& b) {
  const dispersion::spectrum table(useless.ws.data(), useless.impir.data(), useless.anz);
  std::vector<double> k;
  for (std::size_t i = 0; i < b.anchors.size(); ++i) {
    const double w = b.anchors[i].w;
    const dispersion::pole_result p = quadrature_pole(table, w, s.accuracy);
    // Accuracy events are counted and told in one warning per anchor; a polint stop or failure
    // ends the run at its event, before the memory test below.
    std::size_t records = 0;
    for (const dispersion::event& e : p.d.events) {
      if (e.kind == dispersion::event_kind::accuracy) ++records;
      if (e.kind == dispersion::event_kind::polint_stop) {
        tell_polint_stop(t, w);
        recordio::stop_run("failure in polint");
      }
      if (e.kind == dispersion::event_kind::polint_failure) recordio::fail_run(e.message);
    }
    if (p.d.out_of_memory)
      recordio::fail_run(recordio::memory_message(p.d.failed_bytes) +
                         " for the records of the anchor at w = " + cli::real_text(w));
    if (records != 0) recordio::warn(words::anchor_halving({true, cli::real_text}, i + 1, w, records));
    k.push_back(dispersion::kk_value(p.r));
  }
  return k;
}

std::string what_is_added(const quorvel_settings& s, const dispersion::beyond_table& b) {
  std::string text;
  if (b.tail) {
    text = "the tail χ''(W)·(W/ω)^p, χ''(W) = " + cli::real_text(b.chi_top) + ", with p = " + cli::real_text(b.p);
    if (s.beyond.tail == dispersion::tail_kind::fit)
      text += " fitted in log–log to the last " + std::to_string(b.fit_rows) + " rows (ω from " +
              cli::real_text(b.fit_from) + " to " + cli::real_text(b.fit_to) + ")";
  }
  if (!b.anchors.empty()) {
    if (!text.empty()) text += ", and ";
    text += std::to_string(b.anchors.size()) + (b.anchors.size() == 1 ? " anchor" : " anchors");
  }
  return text;
}

}  // namespace

quorvel_beyond prepare_beyond(const quorvel_settings& s, const quorvel_table& t, const pole_list& poles, bool check) {
  quorvel_beyond out;
  if (!s.beyond.any()) return out;
  const bool anchors = !s.beyond.anchors.empty();
  const bool tail = s.beyond.tail != dispersion::tail_kind::none;
  refuse_inexact_table(t, anchors && tail ? "--anchor with --tail" : anchors ? "--anchor" : "--tail");
  out.on = true;
  out.exact_mode = s.exact;
  const std::span<const double> ws(useless.ws.data(), static_cast<std::size_t>(useless.anz));
  const std::span<const double> impir(useless.impir.data(), static_cast<std::size_t>(useless.anz));
  or_refuse(t, [&] { out.printed = make_beyond(s.beyond, ws, impir); });
  // Copied before any anchor is fitted, so that both start with the same tail and each can get a
  // fit of its own.
  out.checked = out.printed;
  // Exact values at the anchors are needed when exact values are printed or compared with the
  // quadrature's; a tail alone needs none outside --exact.
  const bool need_exact = s.exact || (check && anchors);
  dispersion::exact_table table;
  if (need_exact || (s.exact && tail)) table = dispersion::prepare_exact(ws.data(), impir.data(), useless.anz);
  std::vector<double> exact_k;
  if (anchors && need_exact) {
    for (const dispersion::exact_value& x : exact_poles(table, anchor_poles(out.printed), 1))
      exact_k.push_back(x.value);
    or_refuse(t, [&] { fit_anchors(out.checked, exact_k); });
  }
  if (anchors) {
    // Outside --exact the printed side is fitted to the quadrature's own values at the anchors, so
    // that its error there goes into the fit; with --exact one fit serves both sides.
    if (s.exact)
      out.printed = out.checked;
    else
      or_refuse(t, [&] { fit_anchors(out.printed, quadrature_at_anchors(s, t, out.printed)); });
  }
  if (s.exact && tail) out.top_value = exact_top_value(table, out.printed, dispersion::frequency_below_top(ws));
  // Poles count from 1. Poles from a file keep the file's order, so the first and last need not be
  // the lowest and highest.
  if (poles.count() > 0) {
    const double first = poles(1);
    const double last = poles(poles.count());
    recordio::write_error_text("quorvel: beyond the end of the table (W = " + cli::real_text(out.printed.top) +
                               "): " + what_is_added(s, out.printed) + "; added " + es_text(out.added(first)) +
                               " at the first pole, w = " + es_text(first) + ", and " + es_text(out.added(last)) +
                               " at the last, w = " + es_text(last) + "\n");
  }
  return out;
}

}  // namespace quorvel_suite::quorvel
