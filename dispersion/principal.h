// The Kramers-Kronig integrand of quorvel: the table as it reads it, and the
// interpolated table divided by the distance to the pole.
#pragma once

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <quorvel-suite/dispersion/diagnostics.h>
#include <quorvel-suite/dispersion/lookup.h>
#include <quorvel-suite/dispersion/table_routines.h>

namespace quorvel_suite::dispersion {

// True when this processor runs the four-wide integrand (AVX2). Asked once.
bool wide_integrand_available();

// Whether a new table's integrand runs four abscissae at a time: where the
// processor allows, unless the environment variable QUORVEL_SIMD is "sse2"
// (two at a time, as on a processor without AVX2). Read once per process.
// Both give the same values bit for bit.
bool wide_integrand_default();

// The choice of wide_integrand_default for a value of QUORVEL_SIMD (null when
// it is not set) on a processor that has AVX2 (available) or not.
bool wide_integrand_wanted(const char* setting, bool available);

// The table as the integrand reads it: anz rows of ws and impir (borrowed,
// they must outlive it) and the lookup built once for it.
struct spectrum {
  spectrum(const double* ws_, const double* impir_, std::int32_t anz_)
      : ws(ws_), impir(impir_), anz(anz_), index(ws_, anz_), wide_(wide_integrand_default()) {}
  const double* ws;
  const double* impir;
  std::int32_t anz;
  bucket_index index;  // used where it is usable, the bisection elsewhere

  // Four abscissae at a time (AVX2) or two (SSE2); the same values either way.
  bool wide() const { return wide_; }
  // Asks for four at a time (granted where the processor allows) or two.
  void set_wide(bool on) { wide_ = on && wide_integrand_available(); }

  // locate(ws, anz, x, j), by the faster route where the table allows.
  std::int32_t bracket(const double& x) const {
    if (index.usable()) return index.find(x);
    std::int32_t j;
    locate(ws, anz, x, j);
    return j;
  }

 private:
  bool wide_;
};

// The first of the two rows principal interpolates between, for the index j
// that locate gives: the pair around x, or the first or last pair outside.
inline std::int32_t pair_start(const std::int32_t& j, const std::int32_t& anz) {
  constexpr std::int32_t m = 2;
  const std::int32_t lower = j - (m - 1) / 2;
  const std::int32_t above_one = lower > 1 ? lower : 1;
  return above_one < anz + 1 - m ? above_one : anz + 1 - m;
}

// g(x) / (w - x) for the pole w, where g is the table interpolated linearly
// between neighbouring rows (extended by the first or last pair outside them)
// and odd in x. Needs anz >= 2. Overwrites x with |x|. A polint stop goes to d.
inline double principal(double& x, const spectrum& t, const double& w, diagnostics& d) {
  const double s = std::copysign(1.0, x);  // -1.0 for a negative zero too
  x = std::fabs(x);
  const std::int32_t k = pair_start(t.bracket(x), t.anz);
  double v;
  double e;
  polint_pair(&t.ws[k - 1], &t.impir[k - 1], x, v, e, d);
  return (v * s) / (w - x * s);
}

// The start of principal for n abscissae by the bisection: the sign s[i]
// (copysign(1, x[i])), x[i] overwritten with |x[i]| and the first row k[i] of
// its pair.
inline void located_pairs(double* x, double* s, std::int32_t* k, int n, const spectrum& t) {
  for (int i = 0; i < n; ++i) {
    s[i] = std::copysign(1.0, x[i]);
    x[i] = std::fabs(x[i]);
    std::int32_t j;
    locate(t.ws, t.anz, x[i], j);
    k[i] = pair_start(j, t.anz);
  }
}

// The end of principal for n abscissae, one after the other: |x[i]|, its sign
// s[i] and the first row k[i] of its pair, the value into y[i] and a polint
// stop into d, as n calls of principal in index order record them.
inline void principal_each(const double* x, const double* s, const std::int32_t* k, double* y, int n, const spectrum& t,
                           const double& pole, diagnostics& d) {
  for (int i = 0; i < n; ++i) {
    double v;
    double e;
    polint_pair(&t.ws[k[i] - 1], &t.impir[k[i] - 1], x[i], v, e, d);
    y[i] = (v * s[i]) / (pole - x[i] * s[i]);
  }
}

// principal_batch for 24 and 48 abscissae, four at a time: the same lookups,
// operations and events. Only for a table whose wide() is true.
void principal_batch_wide(double (&x)[24], double (&y)[24], const spectrum& t, const double& w, diagnostics& d);
void principal_batch_wide(double (&x)[48], double (&y)[48], const spectrum& t, const double& w, diagnostics& d);

// principal at x[0], ..., x[N - 1] into y[0], ..., y[N - 1]: the values, the
// overwritten x and the events of N calls of principal in index order (the
// first polint stop among them is the one recorded), four at a time where
// the table's wide() says so, else two at a time. Every lookup is made
// first, then the interpolation and division of each abscissa in turn: the
// lookups do not wait for the divisions, so the processor overlaps them
// instead of running one long chain of lookup, rows and divisions a call.
// The table's fields are copied into locals, where they stay in registers.
template <int N>
void principal_batch(double (&x)[N], double (&y)[N], const spectrum& t, const double& w, diagnostics& d) {
  if constexpr (N == 24 || N == 48) {
    if (t.wide()) {
      principal_batch_wide(x, y, t, w, d);
      return;
    }
  }
  double s[N];
  std::int32_t k[N];
  const std::int32_t anz = t.anz;
  const double* const ws = t.ws;
  const double* const impir = t.impir;
  if (t.index.usable()) {
    const bucket_view index = t.index.view();
    for (int i = 0; i < N; ++i) {
      s[i] = std::copysign(1.0, x[i]);
      x[i] = std::fabs(x[i]);
      k[i] = pair_start(index.find(x[i]), anz);
    }
  } else {
    located_pairs(x, s, k, N, t);
  }
  const double pole = w;
  // The rows of every abscissa, then the arithmetic of polint_pair and the
  // division of each without a branch, two abscissae through each division
  // instruction. Where two rows of a pair sit
  // at one frequency (a stop of polint_pair), the calls are made one by one
  // instead, which records that stop as principal does.
  double left[N], right[N], low[N], high[N];
  bool stop = false;
  for (int i = 0; i < N; ++i) {
    const double* xa = &ws[k[i] - 1];
    const double* ya = &impir[k[i] - 1];
    left[i] = xa[0] - x[i];
    right[i] = xa[1] - x[i];
    low[i] = ya[0];
    high[i] = ya[1];
    stop = stop || left[i] - right[i] == 0.0;
  }
  if (stop) [[unlikely]] {
    principal_each(x, s, k, y, N, t, pole, d);
    return;
  }
  int i = 0;
#if defined(__SSE2__)
  // Two abscissae at a time: the same operations, each rounded as the scalar
  // one is; |a| clears the sign bit as fabs does, and a comparison with a NaN
  // is false in both.
  const __m128d sign_bit = _mm_set1_pd(-0.0);
  const __m128d pole2 = _mm_set1_pd(pole);
  for (; i + 2 <= N; i += 2) {
    const __m128d l = _mm_loadu_pd(&left[i]);
    const __m128d r = _mm_loadu_pd(&right[i]);
    const __m128d lo = _mm_loadu_pd(&low[i]);
    const __m128d hi = _mm_loadu_pd(&high[i]);
    const __m128d f = _mm_div_pd(_mm_sub_pd(hi, lo), _mm_sub_pd(l, r));
    const __m128d second = _mm_cmplt_pd(_mm_andnot_pd(sign_bit, r), _mm_andnot_pd(sign_bit, l));
    const __m128d distance = _mm_or_pd(_mm_and_pd(second, r), _mm_andnot_pd(second, l));
    const __m128d nearest = _mm_or_pd(_mm_and_pd(second, hi), _mm_andnot_pd(second, lo));
    const __m128d v = _mm_add_pd(_mm_mul_pd(distance, f), nearest);
    const __m128d sv = _mm_loadu_pd(&s[i]);
    const __m128d xv = _mm_loadu_pd(&x[i]);
    _mm_storeu_pd(&y[i], _mm_div_pd(_mm_mul_pd(v, sv), _mm_sub_pd(pole2, _mm_mul_pd(xv, sv))));
  }
#endif
  for (; i < N; ++i) {
    const double f = (high[i] - low[i]) / (left[i] - right[i]);
    // Nearest point 2 (ties to point 1), as polint_pair chooses.
    const bool second = std::fabs(right[i]) < std::fabs(left[i]);
    const double e = (second ? right[i] : left[i]) * f;
    const double v = e + (second ? high[i] : low[i]);
    y[i] = (v * s[i]) / (pole - x[i] * s[i]);
  }
}

// principal as the integrand of one pole: the table, the pole and the
// diagnostics of that pole. The quadratures call batch for all the abscissae
// of one try at once.
struct pole_integrand {
  const spectrum& t;
  const double& w;
  diagnostics& d;
  double operator()(double& x) const { return principal(x, t, w, d); }
  template <int N>
  void batch(double (&x)[N], double (&y)[N]) const {
    principal_batch(x, y, t, w, d);
  }
};

}  // namespace quorvel_suite::dispersion
