// The integrand four abscissae at a time, with AVX2, in the functions marked
// for it alone (the rest of the build keeps its baseline instruction set):
// each lane makes the same IEEE operations in the same order as the two-wide
// and the scalar forms (no multiply-add: AVX2 does not include FMA), so the
// values are the same bit for bit. Chosen at run time by spectrum::wide().
#include <cstdlib>
#include <string_view>

#include <quorvel-suite/dispersion/principal.h>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define DISPERSION_WIDE_INTEGRAND 1
#include <immintrin.h>
#endif

namespace quorvel_suite::dispersion {

bool wide_integrand_available() {
#if defined(DISPERSION_WIDE_INTEGRAND)
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
#else
  return false;
#endif
}

bool wide_integrand_wanted(const char* setting, bool available) {
  return available && (setting == nullptr || std::string_view(setting) != "sse2");
}

bool wide_integrand_default() {
  static const bool on = wide_integrand_wanted(std::getenv("QUORVEL_SIMD"), wide_integrand_available());
  return on;
}

#if defined(DISPERSION_WIDE_INTEGRAND)

namespace {

// The four 64-bit lanes of a comparison (all ones or zero) as four 32-bit lanes.
__attribute__((target("avx2"))) inline __m128i narrow(const __m256d& mask) {
  const __m256 m = _mm256_castpd_ps(mask);
  return _mm_castps_si128(
      _mm_shuffle_ps(_mm256_castps256_ps128(m), _mm256_extractf128_ps(m, 1), _MM_SHUFFLE(2, 0, 2, 0)));
}

// base[index] for four 32-bit indices. The masked form: the plain one reads an
// undefined register that g++ 12 warns of.
__attribute__((target("avx2"))) inline __m256d gather(const double* base, const __m128i& index) {
  return _mm256_mask_i32gather_pd(_mm256_setzero_pd(), base, index, _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), 8);
}

// bucket_view::find for the four abscissae of x (each |x|, so not below 0).
__attribute__((target("avx2"))) inline __m128i find4(const bucket_view& v, const __m256d& x) {
  const __m256d above_first = _mm256_cmp_pd(x, _mm256_set1_pd(v.first), _CMP_GT_OQ);  // false for NaN
  const __m256d above_last = _mm256_cmp_pd(x, _mm256_set1_pd(v.last), _CMP_GT_OQ);
  // The bucket, as bucket(x) rounds it (min keeps q where q < top, else top);
  // the lanes outside (first, last] look in bucket 0 and are replaced below.
  const __m256d inside = _mm256_andnot_pd(above_last, above_first);
  __m256d q = _mm256_mul_pd(_mm256_sub_pd(x, _mm256_set1_pd(v.first)), _mm256_set1_pd(v.scale));
  q = _mm256_and_pd(inside, _mm256_min_pd(q, _mm256_set1_pd(v.top)));
  const __m128i bucket = _mm256_cvttpd_epi32(q);
  const __m128i end = _mm_set1_epi32(v.n - 1);
  // Each comparison true adds one: the masks are -1, subtracted.
  __m256i below = _mm256_setzero_si256();
  __m128i j;
  if (v.width == 2) {
    // The two entries from p = min(j, n - 2) on, by one load each, then
    // transposed: for j <= n - 2 they are the entries j and j + 1 that find
    // compares with. For j = n - 1 every entry but the last lies in an
    // earlier bucket, below x, and the last not below x: p plus its two
    // comparisons (1 and 0) is j again, as find's two comparisons (0 and 0)
    // with entry n - 1 leave it. Loads are faster than gathers here.
    const std::int32_t last_pair_start = v.n - 2;
    alignas(16) std::int32_t b[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(b), bucket);
    std::int32_t p[4];
    for (int lane = 0; lane < 4; ++lane) {
      const std::int32_t first = v.start[b[lane]];
      p[lane] = first < last_pair_start ? first : last_pair_start;
    }
    const __m256d ta = _mm256_set_m128d(_mm_loadu_pd(&v.table[p[2]]), _mm_loadu_pd(&v.table[p[0]]));
    const __m256d tb = _mm256_set_m128d(_mm_loadu_pd(&v.table[p[3]]), _mm_loadu_pd(&v.table[p[1]]));
    j = _mm_setr_epi32(p[0], p[1], p[2], p[3]);
    below = _mm256_sub_epi64(below, _mm256_castpd_si256(_mm256_cmp_pd(_mm256_unpacklo_pd(ta, tb), x, _CMP_LT_OQ)));
    below = _mm256_sub_epi64(below, _mm256_castpd_si256(_mm256_cmp_pd(_mm256_unpackhi_pd(ta, tb), x, _CMP_LT_OQ)));
  } else {
    j = _mm_i32gather_epi32(v.start, bucket, 4);
    for (std::int32_t k = 0; k < v.width; ++k) {
      const __m256d tk = gather(v.table, _mm_min_epi32(_mm_add_epi32(j, _mm_set1_epi32(k)), end));
      below = _mm256_sub_epi64(below, _mm256_castpd_si256(_mm256_cmp_pd(tk, x, _CMP_LT_OQ)));
    }
  }
  const __m128i count = _mm_add_epi32(j, narrow(_mm256_castsi256_pd(below)) /* counts fit 32 bits */);
  // 0 for x <= table(1) or NaN, n for x > table(n), else the count.
  const __m128i found = _mm_and_si128(narrow(above_first), count);
  return _mm_blendv_epi8(found, _mm_set1_epi32(v.n), narrow(above_last));
}

// The rows k - 1 and k (from 1) of `column` for four abscissae, by one load
// a pair: a holds the pairs of abscissae 0 and 2, b those of 1 and 3.
__attribute__((target("avx2"), always_inline)) inline void row_pairs(const double* column, const std::int32_t* k,
                                                                     __m256d& a, __m256d& b) {
  a = _mm256_set_m128d(_mm_loadu_pd(&column[k[2] - 1]), _mm_loadu_pd(&column[k[0] - 1]));
  b = _mm256_set_m128d(_mm_loadu_pd(&column[k[3] - 1]), _mm_loadu_pd(&column[k[1] - 1]));
}

template <int N>
__attribute__((target("avx2"))) void batch4(double (&x)[N], double (&y)[N], const spectrum& t, const double& w,
                                            diagnostics& d) {
  static_assert(N % 4 == 0);
  alignas(32) double s[N];
  alignas(16) std::int32_t k[N];
  const std::int32_t anz = t.anz;
  const double* const ws = t.ws;
  const double* const impir = t.impir;
  const __m256d sign_bit = _mm256_set1_pd(-0.0);
  const __m256d one = _mm256_set1_pd(1.0);
  const __m128i first_pair = _mm_set1_epi32(1);
  const __m128i last_pair = _mm_set1_epi32(anz - 1);
  // The sign (copysign(1, x)), |x| and the first row of the pair of each.
  if (t.index.usable()) {
    const bucket_view index = t.index.view();
    for (int i = 0; i < N; i += 4) {
      const __m256d xv = _mm256_loadu_pd(&x[i]);
      const __m256d magnitude = _mm256_andnot_pd(sign_bit, xv);
      _mm256_store_pd(&s[i], _mm256_or_pd(_mm256_and_pd(sign_bit, xv), one));
      _mm256_storeu_pd(&x[i], magnitude);
      const __m128i j = find4(index, magnitude);
      _mm_store_si128(reinterpret_cast<__m128i*>(&k[i]), _mm_min_epi32(_mm_max_epi32(j, first_pair), last_pair));
    }
  } else {
    located_pairs(x, s, k, N, t);
  }
  // The rows and the arithmetic of polint_pair and of the division, as the
  // two-wide form makes them; a pair at one frequency (a polint stop) sends
  // every abscissa through polint_pair one by one instead.
  const __m256d pole = _mm256_set1_pd(w);
  const __m256d zero = _mm256_setzero_pd();
  __m256d stop = zero;
  for (int i = 0; i < N; i += 4) {
    // The two rows of each abscissa by one load a table, then transposed:
    // lane n of first/second is row k - 1/k of abscissa i + n.
    const __m256d xv = _mm256_loadu_pd(&x[i]);
    __m256d wa, wb, ya, yb;
    row_pairs(ws, &k[i], wa, wb);
    row_pairs(impir, &k[i], ya, yb);
    const __m256d l = _mm256_sub_pd(_mm256_unpacklo_pd(wa, wb), xv);
    const __m256d r = _mm256_sub_pd(_mm256_unpackhi_pd(wa, wb), xv);
    const __m256d lo = _mm256_unpacklo_pd(ya, yb);
    const __m256d hi = _mm256_unpackhi_pd(ya, yb);
    const __m256d den = _mm256_sub_pd(l, r);
    stop = _mm256_or_pd(stop, _mm256_cmp_pd(den, zero, _CMP_EQ_OQ));
    const __m256d f = _mm256_div_pd(_mm256_sub_pd(hi, lo), den);
    const __m256d second = _mm256_cmp_pd(_mm256_andnot_pd(sign_bit, r), _mm256_andnot_pd(sign_bit, l), _CMP_LT_OQ);
    const __m256d distance = _mm256_blendv_pd(l, r, second);
    const __m256d nearest = _mm256_blendv_pd(lo, hi, second);
    const __m256d v = _mm256_add_pd(_mm256_mul_pd(distance, f), nearest);
    const __m256d sv = _mm256_load_pd(&s[i]);
    _mm256_storeu_pd(&y[i], _mm256_div_pd(_mm256_mul_pd(v, sv), _mm256_sub_pd(pole, _mm256_mul_pd(xv, sv))));
  }
  if (_mm256_movemask_pd(stop) != 0) [[unlikely]]
    principal_each(x, s, k, y, N, t, w, d);
}

}  // namespace

void principal_batch_wide(double (&x)[24], double (&y)[24], const spectrum& t, const double& w, diagnostics& d) {
  batch4(x, y, t, w, d);
}

void principal_batch_wide(double (&x)[48], double (&y)[48], const spectrum& t, const double& w, diagnostics& d) {
  batch4(x, y, t, w, d);
}

#else

// Never called: wide() is false where the processor has no AVX2 form.
void principal_batch_wide(double (&x)[24], double (&y)[24], const spectrum& t, const double& w, diagnostics& d) {
  principal_batch<24>(x, y, t, w, d);
}

void principal_batch_wide(double (&x)[48], double (&y)[48], const spectrum& t, const double& w, diagnostics& d) {
  principal_batch<48>(x, y, t, w, d);
}

#endif

}  // namespace quorvel_suite::dispersion
