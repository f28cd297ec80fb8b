// The Python module on the library: converts arrays, releases the GIL
// around each kernel call (the kernels run on copies of the inputs), and
// turns the library's exceptions into Python's (std::invalid_argument:
// ValueError, std::bad_alloc: MemoryError). No numerics here.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <quorvel-suite/core/es_field.h>
#include <quorvel-suite/core/out_of_memory.h>
#include <quorvel-suite/core/shortest_real.h>
#include <quorvel-suite/dispersion/kk_beyond.h>
#include <quorvel-suite/dispersion/kramers_kronig.h>
#include <quorvel-suite/dispersion/pole_coverage.h>
#include <quorvel-suite/exptransform/defaults.h>
#include <quorvel-suite/exptransform/exponential_transform.h>
#include <quorvel-suite/exptransform/exptrans.h>
#include <quorvel-suite/exptransform/measured_temperature.h>
#include <quorvel-suite/exptransform/noisy_copy.h>
#include <quorvel-suite/exptransform/resolution.h>
#include <quorvel-suite/exptransform/table_temperature.h>
#include <quorvel-suite/exptransform/temperature_judgement.h>
#include <quorvel-suite/exptransform/window_scan.h>
#include <quorvel-suite/exptransform/window_weight.h>
#include <quorvel-suite/parallel/interruption.h>
#include <quorvel-suite/parallel/thread_count.h>

#include "python/interruptible_call.h"
#include "python/option_bindings.h"
#include "python/progress_call.h"
#include "words/quorvel_words.h"
#include "words/transform_words.h"

namespace core = quorvel_suite::core;
namespace parallel = quorvel_suite::parallel;
namespace dispersion = quorvel_suite::dispersion;
namespace exptransform = quorvel_suite::exptransform;
namespace words = quorvel_suite::words;

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

// An argument that numpy.asarray takes: help() and the signatures show it as
// numpy.typing.ArrayLike. It is converted (and checked) by real_vector.
struct array_like {
  // Kept as the caller gave it. Conversion waits until real_vector is called with the argument's
  // name, which a caster does not know.
  py::object value;
};

// The poles of kramers_kronig: an array-like, 'rows' or None; converted by poles_of.
struct poles_like {
  // Left undecided until poles_of looks at it, which has the table's frequencies at hand to answer
  // 'rows'.
  py::object value;
};

}  // namespace

namespace pybind11::detail {
// Lets pybind11 pass any Python object through as an array_like. Because load never refuses, a
// wrong argument is not met by pybind11's general message about incompatible arguments but by
// real_vector's TypeError or ValueError, which names it. The specialisation has to stand before
// the first binding that uses the type.
template <>
struct type_caster<array_like> {
  // The macro declares the caster's own member value, an array_like, which is why that type has to
  // be default constructible.
  PYBIND11_TYPE_CASTER(array_like, const_name("numpy.typing.ArrayLike"));
  bool load(handle src, bool) {
    // The first value is the caster's member, the second the field of array_like. The handle is
    // only lent by the call, so a reference is taken here.
    value.value = reinterpret_borrow<object>(src);
    return true;
  }
  // Hands the object back to Python with a new reference, as pybind11 expects of cast.
  static handle cast(const array_like& a, return_value_policy, handle) { return a.value.inc_ref(); }
};
// The same pass-through for the poles. Its cast is needed as early as import: the default
// poles_like{py::none()} of kramers_kronig becomes a Python object when the function is defined.
template <>
struct type_caster<poles_like> {
  PYBIND11_TYPE_CASTER(poles_like, const_name("Union[numpy.typing.ArrayLike, Literal['rows'], None]"));
  bool load(handle src, bool) {
    value.value = reinterpret_borrow<object>(src);
    return true;
  }
  static handle cast(const poles_like& a, return_value_policy, handle) { return a.value.inc_ref(); }
};
}  // namespace pybind11::detail

namespace {

using quorvel_python::interrupted;
using quorvel_python::released_interruptible;

// Sets Python's error first and then throws error_already_set, which picks up the error that is
// set; in the other order it would have nothing to carry. Both steps need the GIL.
[[noreturn]] void raise_memory_error(const std::string& text) {
  PyErr_SetString(PyExc_MemoryError, text.c_str());
  throw py::error_already_set();
}

// A caller's 1-D array-like of numbers as a vector of binary64, copied: the
// kernels never see memory that the interpreter owns. Anything else raises
// TypeError (not numbers) or ValueError (not 1-D), naming the argument.
std::vector<double> real_vector(const py::handle& value, const char* name) {
  // The conversion comes first, then the dtype, then the number of dimensions, and only after
  // these is memory asked for, so a wrong argument is refused before the vector is made.
  const py::module_ numpy = py::module_::import("numpy");
  py::array a;
  try {
    a = numpy.attr("asarray")(value);
  } catch (py::error_already_set& e) {
    // Running out of memory says nothing about the argument's type, so that error passes as it is.
    // Whatever else numpy raises, for a ragged list say, becomes a TypeError with numpy's text in
    // brackets.
    if (e.matches(PyExc_MemoryError)) throw;
    throw py::type_error(std::string(name) + " must be a 1-D array of numbers (" + e.what() + ")");
  }
  // The kinds f, i and u are floating, signed and unsigned numbers. Booleans, complex numbers,
  // texts and objects have other kinds and are refused here, before the forced conversion below
  // could quietly make doubles of them. An empty list is float64 to numpy and passes with length
  // 0.
  const char kind = a.dtype().kind();
  if (kind != 'f' && kind != 'i' && kind != 'u')
    throw py::type_error(std::string(name) + " must be a 1-D array of real numbers, not of dtype " +
                         std::string(py::str(a.dtype())));
  // A single number arrives 0-D and is refused here as well; shape(0) below relies on there being
  // one dimension.
  if (a.ndim() != 1) throw py::value_error(std::string(name) + " must be 1-D, not " + std::to_string(a.ndim()) + "-D");
  const auto n = static_cast<std::size_t>(a.shape(0));
  std::vector<double> out;
  try {
    // The vector is sized in a try block of its own so that the message can name the argument and
    // the bytes: 1000000 rows ask for 8000000.
    out.resize(n);
  } catch (const std::bad_alloc&) {
    raise_memory_error(std::string(name) + ": " + std::to_string(n * sizeof(double)) +
                       " bytes for its copy cannot be obtained");
  }
  // The test looks at the dtype and converts nothing. Reading through the accessor follows the
  // stride, so a slice such as a[::2] or one column of a 2-D table comes out right, where a memcpy
  // of n doubles would take the wrong elements.
  if (py::isinstance<py::array_t<double>>(a)) {
    // Binary64 already: copied as it lies, with its strides.
    const auto values = a.unchecked<double, 1>();
    for (std::size_t i = 0; i < n; ++i) out[i] = values(static_cast<py::ssize_t>(i));
  } else {
    // Other real types through numpy's conversion (which raises MemoryError
    // itself when it cannot have its copy).
    const py::array_t<double, py::array::forcecast> doubles(a);
    // The accessor only points into doubles, which therefore has to live until the loop is done.
    const auto values = doubles.unchecked<1>();
    for (std::size_t i = 0; i < n; ++i) out[i] = values(static_cast<py::ssize_t>(i));
  }
  return out;
}

// Unwraps the argument type of the bound functions. The overload above serves tuple items and
// columns as well, which come as plain Python objects.
std::vector<double> real_vector(const array_like& value, const char* name) { return real_vector(value.value, name); }

// Called wherever two columns form one table. It matters for memory and not just for sense:
// temperature hands both columns on as bare pointers with the length of the first alone, so a
// shorter second column would be read past its end.
void same_length(const std::vector<double>& a, const char* a_name, const std::vector<double>& b, const char* b_name) {
  if (a.size() != b.size())
    throw py::value_error(std::string(a_name) + " and " + b_name + " differ in length (" + std::to_string(a.size()) +
                          " and " + std::to_string(b.size()) + ")");
}

// A new array (a copy), or MemoryError when numpy cannot have one.
py::array_t<double> to_array(const std::vector<double>& v) {
  py::array_t<double> a(static_cast<py::ssize_t>(v.size()));
  // The data pointer of an empty vector may be null, and memcpy must not be given a null pointer
  // even for 0 bytes.
  if (!v.empty()) std::memcpy(a.mutable_data(), v.data(), v.size() * sizeof(double));
  return a;
}

// Whatever integer type the kernel counts in, size_t or another, the indices leave as int64, so
// that Python sees one dtype and can index with it directly.
template <class T>
py::array_t<std::int64_t> index_array(const std::vector<T>& v) {
  py::array_t<std::int64_t> a(v.size());
  auto r = a.mutable_unchecked<1>();
  for (std::size_t i = 0; i < v.size(); ++i) r(i) = static_cast<std::int64_t>(v[i]);
  return a;
}

// None leaves the number to the library. A given number has to be 1 or more; 0 is an error and not
// another way to ask for the default.
int threads_of(const std::optional<int>& threads) {
  if (!threads) return parallel::thread_count();
  if (*threads < 1) throw py::value_error("threads must be at least 1, not " + std::to_string(*threads));
  return *threads;
}

// Goes through Python's warnings module, so the GIL must be held. Under a filter that turns
// warnings into errors the call throws, and the function that warned then ends with that exception
// instead of its result. The functions below therefore warn after the kernel, when the GIL is
// back.
void warn(const std::string& text) {
  // Level 1: the line of Python that called the module (a C++ function has no frame).
  py::module_::import("warnings").attr("warn")(text, py::module_::import("builtins").attr("RuntimeWarning"), 1);
}

// A number in a message: finite ones as the programs write them (the
// shortest decimal that reads back), the others as Python writes them.
std::string number_text(double x) {
  // The repr of a Python float gives nan, inf and -inf for these.
  if (!std::isfinite(x)) return std::string(py::repr(py::float_(x)));
  std::string text;
  core::append_shortest(text, x);
  return text;
}

// quorvel's findings in the module's words, and in the program's.
const words::form module_words{false, number_text};
// Used by warn_after_quadrature, which words one finding in both forms and keeps this one for the
// _program_words attribute.
const words::form program_words{true, words::shortest};

// The warning of the values of a and b (a table's two columns) that are not
// finite numbers: the first of them by row, then how many rows hold one
// (by_rows) or how many values there are, and `consequence`.
void warn_of_non_finite(const std::vector<double>& a, const char* a_name, const std::vector<double>& b,
                        const char* b_name, bool by_rows, const std::string& consequence) {
  // Walks both columns together with one pass for the count and the first example, and says
  // nothing when the count stays 0.
  std::size_t n = 0;
  std::string first;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool bad_a = !std::isfinite(a[i]), bad_b = !std::isfinite(b[i]);
    if (!bad_a && !bad_b) continue;
    // An empty text marks that no bad value has been met yet. In a row where both values are bad,
    // that of a is the one shown.
    if (first.empty())
      first =
          std::string(bad_a ? a_name : b_name) + "[" + std::to_string(i) + "] is " + number_text(bad_a ? a[i] : b[i]);
    // The rows (NaN, NaN) and (1, inf) count as 2 by rows, but as 3 by values.
    n += by_rows ? 1 : static_cast<std::size_t>(bad_a) + static_cast<std::size_t>(bad_b);
  }
  if (n == 0) return;
  const std::string columns = std::string(a_name) + " or " + b_name;
  if (by_rows)
    warn(first + "; " + std::to_string(n) + (n == 1 ? " row holds" : " rows hold") + " a NaN or an infinity in " +
         columns + ": " + consequence + "; mend or remove " + (n == 1 ? "that row" : "those rows"));
  else
    warn(first + (n == 1 ? ", the one value" : ", the first of " + std::to_string(n) + " values") + " of " + a_name +
         " and " + b_name + (n == 1 ? " that is not a finite number" : " that are not finite numbers") +
         " (NaN or an infinity): " + consequence);
}

// What tolvane and marlith warn of in a table besides its NaNs and
// infinities: the first decreasing frequency; and, given a window, that no
// panel lies in it.
void warn_of_descent(const std::vector<double>& w) {
  // Compares neighbours from the second row on and stops at the first fall: ω = 0, 1, 3, 2, 1
  // gives one warning, for i = 3. Equal neighbours are no fall, and a pair with a NaN is passed
  // over because its comparison is false.
  for (std::size_t i = 1; i < w.size(); ++i) {
    if (!(w[i] < w[i - 1])) continue;
    warn(words::module_descent(i, w[i], w[i - 1], number_text));
    return;
  }
}

// What tolvane and marlith say of the window: no panel in it, or most of
// the table's weight ∫|S| dω outside it.
void warn_of_window(const std::vector<double>& w, const std::vector<double>& see, std::pair<double, double> window) {
  // The functions below take the number of rows as an int, so a longer table is passed over
  // without a word. So is a table with fewer than two rows, which has no panel; with none at all,
  // lowest and highest could not be read.
  if (w.size() < 2 || w.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return;
  const int m = static_cast<int>(w.size());
  const auto [lowest, highest] = std::minmax_element(w.begin(), w.end());
  // With no panel in the window nothing of the table takes part, so this warning stands alone and
  // the weight is not looked at.
  if (exptransform::panels_in_window(w.data(), m, window.first, window.second) == 0) {
    warn(words::module_no_panel_in_window(window.first, window.second, *lowest, *highest, number_text));
    return;
  }
  const exptransform::window_weight weight =
      exptransform::weigh_window(w.data(), see.data(), m, window.first, window.second);
  // Written as a negation so that a NaN share, which compares false, returns without a warning.
  if (!(weight.left_out() > exptransform::coverage_share)) return;
  warn(words::module_window_leaves_out(window.first, window.second, weight.left_out(), *lowest, *highest, number_text));
}

// What marlith says when its noise model sets most of the kept values above
// 0 to 0: the table's s is not in the unit that count_scale assumes.
void warn_of_zeroing(const exptransform::noise_zeroing& z, double count_scale) {
  // The threshold in the text is computed anew from count_scale, so this has to be the scale with
  // which the zeroing was counted.
  if (z.most())
    warn(words::module_zeroing(z, exptransform::marlith_noise(count_scale).threshold, count_scale, number_text));
}

// The kernel's check report in a form that Python can read. It serves both as the check attribute
// of a Quadrature and as the result of check().
struct check_out {
  std::size_t poles = 0;
  py::array_t<std::int64_t> worst;
  std::vector<std::string> lines;
  std::string summary, text;
};

// Copies the report and makes a numpy array for worst, so it runs with the GIL held and after the
// kernel is done.
check_out check_of(const dispersion::check_report& r) {
  return {r.poles, index_array(r.worst), r.lines, r.summary, words::check_report_text(r)};
}

// What one quadrature call gives: filled once by kramers_kronig and only read from Python. After a
// stop, values is shorter than poles, so a loop over both has to take its length from values;
// indices into values are also indices into poles.
struct quadrature_out {
  py::array_t<double> poles, values;
  py::array_t<std::int64_t> end_points, accuracy_poles;
  py::array_t<double> accuracy_lo, accuracy_centre;
  bool stopped = false;
  // stop_pole, stop_kind and stop_message are set together, and only when stopped is true;
  // otherwise they stay None and empty.
  std::optional<std::int64_t> stop_pole;
  std::string stop_kind, stop_message;
  std::optional<py::array_t<double>> exact;
  std::optional<check_out> check;
  std::string check_skipped;
  std::size_t overflows = 0;
  py::array_t<double> added;     // what anchors and tail added at each pole with a value
  std::optional<double> tail_p;  // the tail's exponent, given or fitted
  // The warnings after the rows: the module's text and quorvel's of each.
  std::vector<std::pair<std::string, std::string>> program_words;
};

// The counterpart of quadrature_out for the closed form. It has no accuracy records, no stop and
// no self-check; poles on a jump take their place as the thing to look out for.
struct exact_out {
  py::array_t<double> poles, values;
  py::array_t<std::int64_t> end_points, on_jump;
  py::array_t<double> added;
  std::optional<double> tail_p;
};

// Four columns of one length; entry j of each belongs to the same τ.
struct transform_out {
  py::array_t<double> tau, ft, g, gft;
};

struct noisy_out {
  py::array_t<double> omega, s, deviates;
  py::object av, sd;  // numpy.float32, as marlith's record prints them
};

// The poles of a call: the grid by default, the table's own frequencies for
// "rows", else the caller's finite numbers.
std::vector<double> poles_of(const poles_like& poles, const std::vector<double>& ws) {
  // The three forms are told apart in this order. A text has to be caught before real_vector,
  // which would refuse it for its dtype without naming the one word that is allowed.
  if (poles.value.is_none()) return dispersion::pole_grid();
  if (py::isinstance<py::str>(poles.value)) {
    const std::string word = poles.value.cast<std::string>();
    if (word != "rows") throw py::value_error("poles must be an array of numbers, 'rows' or None, not '" + word + "'");
    return dispersion::row_poles(ws);
  }
  std::vector<double> w = real_vector(poles.value, "poles");
  // A NaN in the table earns a warning, but in a pole it is an error. The loop ends at the first
  // one, so the message gives the lowest bad index.
  for (std::size_t i = 0; i < w.size(); ++i)
    if (!std::isfinite(w[i]))
      throw py::value_error("poles[" + std::to_string(i) + "] is " + number_text(w[i]) +
                            ": every pole must be a finite number");
  return w;
}

// What quorvel warns of in a table as it reads it, in its order: the first
// decreasing frequency, the rows with a NaN or an infinity (`consequence`),
// a table that starts above 0; then the poles that hardly meet the range
// [-W, W] (with the default grid, when it spans less than a tenth of 2W; with
// any poles, when more than half lie beyond W).
void warn_of_table(const std::vector<double>& ws, const std::vector<double>& impir, const std::string& consequence,
                   const std::vector<double>& poles, bool default_grid) {
  // Leaves the loop and not the function, because the findings below are still to be said. A
  // comparison with a NaN is false, so such rows are left to the next warning.
  for (std::size_t i = 1; i < ws.size(); ++i) {
    if (!(ws[i] < ws[i - 1])) continue;
    warn(words::first_decrease(module_words, i, ws[i], ws[i - 1]));
    break;
  }
  warn_of_non_finite(ws, "omega", impir, "chi2", true, consequence);
  // Reads ws[0] and ws.back(), so this function must be called only after the kernel has accepted
  // the table; an empty one must not get here. The second condition keeps a table that ends no
  // higher than it starts, a descending one for example, from being told as well that it starts
  // above 0.
  if (ws[0] > 0.0 && ws.back() > ws[0]) warn(words::starts_above_zero(module_words, "", ws[0]));
  dispersion::run_poles p;
  // The coverage check takes the poles in the form of a run's settings; here they are always given
  // as a list, even those of the default grid, which is why default_grid is passed separately.
  p.listed = poles;
  const double lowest = dispersion::default_lowest_pole, highest = dispersion::default_highest_pole;
  const dispersion::pole_coverage c = dispersion::check_pole_coverage(p, ws.back(), default_grid, lowest, highest);
  if (c.kind != dispersion::pole_coverage::covered)
    warn(words::pole_coverage(module_words, c, static_cast<std::int64_t>(poles.size()), lowest, highest, ws.back(),
                              "the table"));
}

// quorvel's warnings after its rows, the accuracy records and then the
// self-check: raised in the module's words, and kept beside them in the
// program's (for many_tables).
void warn_after_quadrature(const dispersion::kk_quadrature_result& r, const std::vector<double>& w,
                           std::vector<std::pair<std::string, std::string>>& said) {
  // Takes a function that words a finding for a given form and calls it once for each, so that
  // both texts come from the same numbers. The module's text is the one raised; the pair goes to
  // said.
  const auto both = [&](auto word) {
    said.emplace_back(word(module_words), word(program_words));
    warn(said.back().first);
  };
  if (!r.accuracy.empty()) both([&](const words::form& f) { return words::accuracy_records(f, r.tally); });
  const dispersion::kk_self_check& c = r.check;
  if (!c.made) {
    // Of the reasons for an unmade check, only one whose text contains the word memory is warned
    // of; any reason can still be read in check_skipped. Rewording that text in the library would
    // change what is warned of here.
    if (c.not_made.find("memory") != std::string::npos) warn(words::poles_unchecked(module_words, c.not_made, 0));
    return;
  }
  // report.poles counts the poles that were compared, without those that overflowed, so the total
  // is their sum: 5990 compared and 10 overflowed give 10 and 6000.
  if (c.overflows != 0)
    warn(dispersion::overflow_text(static_cast<std::int64_t>(c.overflows),
                                   static_cast<std::int64_t>(c.report.poles + c.overflows)));
  if (c.report.worst.empty()) return;
  // worst is sorted with the largest deviation first, so its front supplies the pole, value and
  // exact value quoted in the text. The return above makes sure that there is a front.
  const std::size_t i = c.report.worst.front();
  both([&](const words::form& f) {
    return words::poles_off(f, static_cast<std::int64_t>(c.report.worst.size()),
                            static_cast<std::int64_t>(c.report.poles), c.report.scale, w[i], r.values[i], c.exact[i]);
  });
}

// anchors=[(w0, x0), ...] and tail=None|'none'|'fit'|p, as quorvel's
// --anchor and --tail take them.
dispersion::beyond_options beyond_of(const std::optional<std::vector<std::pair<double, double>>>& anchors,
                                     const py::object& tail) {
  // Starts from options that ask for nothing and adds what is given, so that any() on the result
  // can tell kramers_kronig which form of the kernel to call.
  dispersion::beyond_options o;
  if (anchors)
    for (const auto& [w, x] : *anchors) o.anchors.push_back({w, x});
  // An empty text means that the anchors are in order. This check sees the anchors alone; their
  // place relative to the table can only be judged later, when the table is there.
  if (std::string e = dispersion::anchors_problem(o.anchors); !e.empty()) throw py::value_error("anchors: " + e);
  if (tail.is_none()) return o;
  if (py::isinstance<py::str>(tail)) {
    const std::string word = tail.cast<std::string>();
    if (word == "fit")
      o.tail = dispersion::tail_kind::fit;
    else if (word != "none")
      throw py::value_error("tail must be a number above 0 and at most 100, 'fit', 'none' or None, not '" + word + "'");
    return o;
  }
  const double p = tail.cast<double>();
  // A NaN is refused too, as p > 0 is false for it, and an infinite p exceeds the upper bound.
  if (!(p > 0.0) || p > dispersion::steepest_tail)
    throw py::value_error("tail must be a number above 0 and at most 100, 'fit', 'none' or None, not " +
                          number_text(p));
  // The exponent is stored only for this kind. With 'fit' it is the kernel that finds p, and it
  // comes back through beyond_info.
  o.tail = dispersion::tail_kind::power;
  o.p = p;
  return o;
}

// Converts the arguments, runs the chosen kernel through call_with_progress, and only then warns
// and builds the result. A table that the kernel refuses thus gives its exception alone, with no
// warnings before it. Both methods share the preparation and part at the test on method; the
// variant lets each return its own class to Python.
std::variant<quadrature_out, exact_out> kramers_kronig(
    const array_like& omega, const array_like& chi2, const poles_like& poles, const std::string& method,
    double accuracy, bool self_check, const std::optional<int>& threads,
    const std::optional<std::vector<std::pair<double, double>>>& anchors, const py::object& tail,
    const py::object& progress) {
  const dispersion::beyond_options beyond = beyond_of(anchors, tail);
  // Filled by the kernel through a pointer, and only when anchors or a tail are given. Otherwise
  // it keeps its initial state.
  dispersion::beyond_info info;
  const std::vector<double> ws = real_vector(omega, "omega");
  const std::vector<double> impir = real_vector(chi2, "chi2");
  same_length(ws, "omega", impir, "chi2");
  if (method != "quadrature" && method != "exact")
    throw py::value_error("method must be 'quadrature' or 'exact', not '" + method + "'");
  const std::vector<double> w = poles_of(poles, ws);
  // Remembered here because w no longer shows where its poles came from, while the coverage
  // warning has a rule of its own for the default grid.
  const bool default_grid = poles.value.is_none();
  const int n = threads_of(threads);
  if (method == "exact") {
    // The total is the number of poles, and done is the counter through which the kernel reports
    // how many of them are finished. The form without beyond is called when nothing was asked for,
    // so info is not touched then.
    const dispersion::kk_exact_result r = quorvel_python::call_with_progress(
        progress, static_cast<std::int64_t>(w.size()), [&](std::atomic<std::int64_t>* done) {
          return beyond.any() ? dispersion::kk_exact(ws, impir, w, n, beyond, &info, done)
                              : dispersion::kk_exact(ws, impir, w, n, done);
        });
    warn_of_table(ws, impir, words::non_finite_effect(module_words, words::mode::exact), w, default_grid);
    if (!r.on_jump.empty())
      warn(words::poles_on_jumps(module_words, static_cast<std::int64_t>(r.on_jump.size()), false));
    // The overflows are positions in w, so the first of them gives the pole to name.
    if (!r.overflows.empty()) warn(words::exact_overflow(module_words, r.overflows.size(), w[r.overflows.front()]));
    exact_out out;
    out.poles = to_array(w);
    out.values = to_array(r.values);
    out.end_points = index_array(r.end_points);
    out.on_jump = index_array(r.on_jump);
    // Without anchors or a tail info.added is not filled, so zeros of the same length stand in. A
    // caller can then subtract added from values in either case.
    out.added = to_array(beyond.any() ? info.added : std::vector<double>(r.values.size(), 0.0));
    if (info.layer.tail) out.tail_p = info.layer.p;
    return out;
  }
  // The self-check is made within the same kernel call. A stop of the interpolation comes back as
  // a field of r and not as an exception, so the poles finished before it are still there for the
  // result.
  const dispersion::kk_quadrature_result r = quorvel_python::call_with_progress(
      progress, static_cast<std::int64_t>(w.size()), [&](std::atomic<std::int64_t>* done) {
        return beyond.any() ? dispersion::kk_quadrature(ws, impir, w, accuracy, n, self_check, beyond, &info, done)
                            : dispersion::kk_quadrature(ws, impir, w, accuracy, n, self_check, done);
      });
  if (info.anchor_accuracy != 0) warn(words::anchor_halving(module_words, 0, 0.0, info.anchor_accuracy));
  warn_of_table(ws, impir, words::non_finite_effect(module_words, words::mode::quadrature), w, default_grid);
  quadrature_out out;
  out.poles = to_array(w);
  out.values = to_array(r.values);
  out.added = to_array(beyond.any() ? info.added : std::vector<double>(r.values.size(), 0.0));
  if (info.layer.tail) out.tail_p = info.layer.p;
  // The kernel's records are structs; they go to Python as parallel arrays, in which entry k of
  // accuracy_poles, accuracy_lo and accuracy_centre belongs to one record.
  std::vector<std::size_t> ends, acc_poles;
  std::vector<double> lo, centre;
  for (const auto& e : r.end_points) ends.push_back(e.pole);
  for (const auto& a : r.accuracy) {
    acc_poles.push_back(a.pole);
    lo.push_back(a.lo);
    centre.push_back(a.centre);
  }
  out.end_points = index_array(ends);
  out.accuracy_poles = index_array(acc_poles);
  out.accuracy_lo = to_array(lo);
  out.accuracy_centre = to_array(centre);
  // exact and check are set together, so None in one means None in the other, and check_skipped
  // then holds the reason.
  if (r.check.made) {
    out.exact = to_array(r.check.exact);
    out.check = check_of(r.check.report);
    out.overflows = r.check.overflows;
  } else {
    // With check=False the caller's own choice is given as the reason, whatever the kernel noted.
    out.check_skipped = self_check ? r.check.not_made : "check=False";
  }
  warn_after_quadrature(r, w, out.program_words);
  // Everything before the stop has been stored by now; this adds where and why it ended.
  // r.stop_pole is only used after a stop, where it is a position in w, and the same text serves
  // as stop_message and in the warning.
  out.stopped = r.stop != dispersion::kk_stop::none;
  if (out.stopped) {
    out.stop_pole = static_cast<std::int64_t>(r.stop_pole);
    out.stop_kind = r.stop == dispersion::kk_stop::polint_stop ? "polint_stop" : "polint_failure";
    out.stop_message =
        words::stop_reason(module_words, r.stop == dispersion::kk_stop::polint_stop, w[r.stop_pole], r.stop_message);
    warn(words::stopped_at(module_words, r.stop_pole, out.stop_message));
  }
  return out;
}

// Works on values from any source, not just those of a Quadrature. The three arrays are matched by
// position, and no length is compared here: that is left to kk_check, whose std::invalid_argument
// reaches Python as ValueError.
check_out check(const array_like& poles, const array_like& quadrature, const array_like& exact, double factor) {
  const std::vector<double> w = real_vector(poles, "poles");
  const std::vector<double> q = real_vector(quadrature, "quadrature");
  const std::vector<double> x = real_vector(exact, "exact");
  dispersion::check_report r;
  {
    // The block ends before check_of makes its array, so the GIL is back by then; it is taken back
    // in the same way when kk_check throws.
    py::gil_scoped_release unlocked;
    r = dispersion::kk_check(w, q, x, factor);
  }
  return check_of(r);
}

// The resolution (omega_r, r) of a call, normalised; ValueError for a table
// that cannot be one.
std::optional<exptransform::resolution_table> resolution_of(const std::optional<py::tuple>& resolution) {
  // Callers pass on the address of the table inside the returned optional, so they have to keep
  // that optional alive, and unchanged, for as long as the kernel may use it.
  if (!resolution) return std::nullopt;
  if (resolution->size() != 2) throw py::value_error("resolution must be a pair (omega, r)");
  const std::vector<double> w = real_vector((*resolution)[0], "resolution omega");
  const std::vector<double> r = real_vector((*resolution)[1], "resolution r");
  return exptransform::make_resolution(w, r);
}

// The second table (omega2, s2) of a ratio.
std::pair<std::vector<double>, std::vector<double>> ratio_of(const py::tuple& ratio) {
  // The columns get names of their own, so that an error message tells the second table from the
  // first.
  if (ratio.size() != 2) throw py::value_error("ratio must be a pair (omega2, s2)");
  std::pair<std::vector<double>, std::vector<double>> t{real_vector(ratio[0], "ratio omega2"),
                                                        real_vector(ratio[1], "ratio s2")};
  same_length(t.first, "ratio omega2", t.second, "ratio s2");
  return t;
}

// window_scan (x1, x2, n) as --window-scan takes it.
struct scan_args {
  // The smallest and the largest half-width x of the windows, and then their number.
  double x1, x2;
  int n;
};
scan_args scan_of(const py::tuple& scan) {
  if (scan.size() != 3) throw py::value_error("window_scan must be (x1, x2, n)");
  scan_args a{scan[0].cast<double>(), scan[1].cast<double>(), scan[2].cast<int>()};
  // The comparisons are negated so that a NaN in x1 or x2 fails them. An infinite x2 does satisfy
  // x1 < x2 and needs the third test. A scan asks whether β changes with the window, for which one
  // window would not do.
  if (!(a.x1 > 0.0) || !(a.x1 < a.x2) || !std::isfinite(a.x2) || a.n < 2)
    throw py::value_error("window_scan needs 0 < x1 < x2 and n >= 2");
  return a;
}

// Takes the τ values from one of two sources, runs the transform for the Gaussian width, and with
// a measured resolution then replaces the factor the kernel has used. The warnings about the table
// come last.
transform_out exponential_transform(const array_like& omega, const array_like& s, std::pair<double, double> window,
                                    const std::optional<array_like>& tau, std::optional<double> tau_step,
                                    std::optional<double> tau_offset, std::optional<int> tau_count, double fwhm,
                                    const std::optional<int>& threads, const std::optional<py::tuple>& resolution,
                                    const py::object& progress) {
  const std::optional<exptransform::resolution_table> r = resolution_of(resolution);
  const std::vector<double> w = real_vector(omega, "omega");
  const std::vector<double> see = real_vector(s, "s");
  same_length(w, "omega", see, "s");
  // An optional counts as given when it holds a value, even 0, so tau_offset=0.0 beside tau is
  // refused as well.
  const bool grid_given = tau_step || tau_offset || tau_count;
  if (tau && grid_given)
    throw py::value_error("give tau as an array or as tau_step, tau_offset and tau_count, not both");
  std::vector<double> taus;
  if (!tau) {
    // The grid starts with the library's defaults, and each argument that is given replaces one
    // field: tau_count=5 alone makes five values with the default step and offset.
    exptransform::tau_grid grid;
    if (tau_step) grid.step = *tau_step;
    if (tau_offset) grid.offset = *tau_offset;
    if (tau_count) grid.count = *tau_count;
    // Zero, negative numbers and NaN fail the first test; an infinite step passes it and is caught
    // by the second.
    if (!(grid.step > 0.0) || !std::isfinite(grid.step)) throw py::value_error("tau_step must be positive and finite");
    taus = exptransform::tau_values(grid);
  } else {
    taus = real_vector(*tau, "tau");
  }
  const int n = threads_of(threads);
  // The progress total is the number of τ values, whichever way they were made.
  exptransform::transform_columns c = quorvel_python::call_with_progress(
      progress, static_cast<std::int64_t>(taus.size()), [&](std::atomic<std::int64_t>* done) {
        return exptransform::exponential_transform(w, see, window.first, window.second, taus, fwhm, n, done);
      });
  // g and gft have come back for the Gaussian of width fwhm. Both are written over, because gft
  // left alone would still be F times the old factor; tau and ft do not depend on the resolution
  // and stay.
  if (r) {
    py::gil_scoped_release unlocked;
    for (std::size_t j = 0; j < c.tau.size(); ++j) {
      c.g[j] = exptransform::resolution_factor(*r, c.tau[j]);
      c.gft[j] = c.g[j] * c.ft[j];
    }
  }
  warn_of_descent(w);
  warn_of_non_finite(w, "omega", see, "s", false, words::module_non_finite_consequence);
  warn_of_window(w, see, window);
  return {to_array(c.tau), to_array(c.ft), to_array(c.g), to_array(c.gft)};
}

// Copies the table, makes the noisy rows without the GIL and then turns them into arrays. The
// first two warnings are about the table as given, while the last is about the kept rows that the
// noise model set to 0.
noisy_out noisy_copy(const array_like& omega, const array_like& s, std::int32_t thin, std::int32_t seed,
                     double count_scale) {
  const std::vector<double> w = real_vector(omega, "omega");
  const std::vector<double> see = real_vector(s, "s");
  same_length(w, "omega", see, "s");
  // Declared outside the block so that the result is still there once the GIL is back and the
  // arrays can be made.
  exptransform::noisy_copy_result r;
  {
    py::gil_scoped_release unlocked;
    r = exptransform::noisy_copy(w, see, thin, seed, count_scale);
  }
  warn_of_descent(w);
  warn_of_non_finite(w, "omega", see, "s", false, words::module_noisy_non_finite_consequence);
  warn_of_zeroing(r.zeroing, count_scale);
  // Wrapped in numpy's binary32 type, because as a plain Python float a value such as 0.1 in
  // binary32 would be shown with its binary64 digits, 0.10000000149011612.
  const py::object float32 = py::module_::import("numpy").attr("float32");
  return {to_array(r.w), to_array(r.s), to_array(r.deviates), float32(r.av), float32(r.sd)};
}

// The argument's name is passed in because the same two words are given as of in temperature and
// as temperature in ensemble, and the error has to name the right one.
exptransform::minimised minimised_of(const std::string& of, const char* argument) {
  if (of == "F") return exptransform::minimised::transform;
  if (of == "gF") return exptransform::minimised::deconvolved;
  throw py::value_error(std::string(argument) + " must be 'F' or 'gF', not '" + of + "'");
}

// Written where there is no number to give, such as β without a minimum.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The reading as the report shows it and, beside it, the columns of a window scan. Without a scan
// these stay arrays of length 0, which is what temperature_report relies on to print no rows.
struct temperature_out {
  words::temperature_values v;  // what the report shows
  // window_scan: per window x, beta, T and the asymmetry; whether beta settled.
  py::array_t<double> scan_x{}, scan_beta{}, scan_T{}, scan_asymmetry{};
  // True without a scan as well, so False can only mean that a scan was made and β had not
  // settled.
  bool scan_settled = true;
};

// The reading over the windows of a scan, and the warning where beta has not
// settled over its last quarter.
void scan_temperature(temperature_out& out, const scan_args& scan, const std::vector<double>& w,
                      const std::vector<double>& see, const exptransform::reading_setup& setup, int n,
                      const std::optional<double>& count_scale) {
  // Declared outside the block below, because the callback fills them while the GIL is released
  // and no Python object may be touched; the arrays are made from them afterwards.
  std::vector<double> x, beta, t, asymmetry;
  exptransform::settling settled;
  {
    const released_interruptible unlocked;
    // The model sits in an optional so that its address can be passed on, and a null pointer
    // stands for a reading without counting noise. It only has to live as long as the call.
    const std::optional<exptransform::counting_noise> noise =
        count_scale ? std::optional(exptransform::marlith_noise(*count_scale)) : std::nullopt;
    settled = exptransform::scan_windows(w.data(), see.data(), static_cast<int>(w.size()), {scan.x1, scan.x2, scan.n},
                                         setup, n, noise ? &*noise : nullptr,
                                         [&](double at, const exptransform::measured_reading& r) {
                                           // A window without a minimum still gets an entry in all
                                           // four columns, with NaN for its numbers, so that entry
                                           // k of each belongs to the same window.
                                           const bool found = r.reading.status == exptransform::minimum_status::found;
                                           x.push_back(at);
                                           beta.push_back(found ? r.reading.beta : nan);
                                           t.push_back(found ? r.reading.temperature : nan);
                                           asymmetry.push_back(found ? r.reading.asymmetry : nan);
                                         });
  }
  out.scan_settled = settled.settled;
  // Names the function that was read, so the caller has to fill out.v before it calls this
  // function.
  if (!settled.settled) warn(words::module_unsettled(out.v.minimised));
  out.scan_x = to_array(x);
  out.scan_beta = to_array(beta);
  out.scan_T = to_array(t);
  out.scan_asymmetry = to_array(asymmetry);
}

// Builds a setup that points to the copied arguments, reads the temperature without the GIL, and
// then warns and fills the result. A scan, where asked for, is a second pass with the same setup
// after the main reading's warnings, so even a scan that fails leaves these already said.
temperature_out temperature(const array_like& omega, const array_like& s, std::pair<double, double> window, double fwhm,
                            const std::string& of, const std::optional<int>& threads,
                            const std::optional<py::tuple>& resolution, const std::optional<py::tuple>& ratio,
                            const std::optional<py::tuple>& window_scan, const std::optional<double>& count_scale) {
  const std::vector<double> w = real_vector(omega, "omega");
  const std::vector<double> see = real_vector(s, "s");
  same_length(w, "omega", see, "s");
  const exptransform::minimised what = minimised_of(of, "of");
  const int n = threads_of(threads);
  const std::optional<exptransform::resolution_table> rt = resolution_of(resolution);
  // Declared at the level of the function because setup points into these vectors until the scan
  // is done.
  std::pair<std::vector<double>, std::vector<double>> second;
  if (ratio) {
    // With both spectra broadened alike, g divides out of (g·F_1)/(g·F_2), so a resolution could
    // change nothing. Asking for one is therefore an error instead of being ignored.
    if (what == exptransform::minimised::deconvolved || rt)
      throw py::value_error("the resolution cancels in F_1/F_2: give ratio with of='F' and no resolution");
    second = ratio_of(*ratio);
    // The second table gets its check here, because from now on it travels in setup as two bare
    // pointers and a count.
    exptransform::check_transform_input(second.first, second.second, window.first, window.second, fwhm);
  }
  std::optional<scan_args> scan;
  // Read before the kernel runs, so that a malformed scan is reported at once and not after the
  // main reading.
  if (window_scan) scan = scan_of(*window_scan);
  exptransform::reading_setup setup;
  setup.what = what;
  setup.fwhm = fwhm;
  if (rt) setup.resolution = &*rt;
  // Without a ratio these fields keep their defaults. Elsewhere a non-null w2 is taken as the sign
  // of a ratio, so they must not be set in any other case.
  if (ratio) {
    setup.w2 = second.first.data();
    setup.see2 = second.second.data();
    setup.m2 = static_cast<int>(second.first.size());
  }
  // Negated so that a NaN is refused like 0 or a negative scale.
  if (count_scale && !(*count_scale > 0.0)) throw py::value_error("count_scale must be positive");
  exptransform::table_temperature r;
  exptransform::measured_reading extra;
  {
    const released_interruptible unlocked;
    // The vectors are checked before their pointers and an int count are handed on. Doing it in
    // this block keeps a long table from holding up other Python threads.
    exptransform::check_transform_input(w, see, window.first, window.second, fwhm);
    const std::optional<exptransform::counting_noise> noise =
        count_scale ? std::optional(exptransform::marlith_noise(*count_scale)) : std::nullopt;
    exptransform::measured_temperature mt =
        exptransform::measured_temperature_of_rows(w.data(), see.data(), static_cast<int>(w.size()), window.first,
                                                   window.second, setup, n, noise ? &*noise : nullptr);
    // mt and noise end with this block, so the two parts that the warnings and the result need are
    // taken out first.
    r = std::move(mt.table);
    extra = mt.extra;
  }
  // The name of what was read goes into both the warnings and the report's values, so the two
  // agree.
  const std::string name = words::minimised_record(setup);
  warn_of_descent(w);
  warn_of_non_finite(w, "omega", see, "s", false, words::module_non_finite_consequence);
  warn_of_window(w, see, window);
  for (const std::string& text :
       words::module_temperature_warnings(r, extra, name, ratio.has_value(), count_scale.has_value(), number_text))
    warn(text);
  temperature_out out{
      words::temperature_values_of(r, extra, name, ratio.has_value(), window.first, window.second, fwhm)};
  // rt and second are still alive here, as the pointers in setup require. The scan only adds to a
  // result that is otherwise complete.
  if (scan) scan_temperature(out, *scan, w, see, setup, n, count_scale);
  return out;
}

// The report that tolvane and marlith --temperature print for a reading (with
// marlith's noise_asymmetry when `noisy`, and the rows of the window scan
// (x1, x2, n) where the reading made one).
std::string temperature_report(const temperature_out& t, const std::optional<py::tuple>& window_scan, bool noisy) {
  // Builds the text from a finished reading and reads nothing again. The tuple only supplies the
  // three numbers of the scan's record, while the rows come from the arrays held in t, so it has
  // to be the tuple with which t was made.
  std::vector<words::report_record> records = words::temperature_records(t.v, noisy);
  if (window_scan) {
    if (window_scan->size() != 3) throw py::value_error("window_scan must be (x1, x2, n)");
    records.push_back(
        {"scan", (*window_scan)[0].cast<double>(), (*window_scan)[1].cast<double>(), (*window_scan)[2].cast<double>()});
  }
  std::string text;
  for (const words::report_record& record : records) {
    // The leading blank of a free-form record, as format_free writes it.
    text += ' ';
    text += words::record_body(record);
    text += '\n';
  }
  if (window_scan) {
    // Copies the arrays back into vectors. The callback of the scan filled all four in step, so
    // the length of x holds for each; a t made without a scan gives length 0 and no rows.
    const std::vector<double> x = real_vector(t.scan_x, "scan_x"), beta = real_vector(t.scan_beta, "scan_beta"),
                              temperature = real_vector(t.scan_T, "scan_T"),
                              asymmetry = real_vector(t.scan_asymmetry, "scan_asymmetry");
    for (std::size_t k = 0; k < x.size(); ++k) {
      // Four fields of 19 characters make rows of 76, as in the transform's (4Es19.10E3). No blank
      // is put in front, unlike in the records above.
      for (const double& value : {x[k], beta[k], temperature[k], asymmetry[k]}) core::append_es(text, value, 19, 10, 3);
      text += '\n';
    }
  }
  return text;
}

// Holds one of two kinds of result: the mean and spread of F and g·F for each τ, or the readings
// of the realisations with their summary. What belongs to the other kind keeps its initial value,
// an empty array, 0 or NaN.
struct ensemble_out {
  py::array_t<double> tau, ft_mean, ft_sd, gft_mean, gft_sd;
  py::array_t<std::int64_t> seeds;
  py::array_t<double> beta, asymmetry;
  std::vector<std::string> minimum;
  std::size_t minima = 0;
  double beta_mean = nan, beta_sd = nan, beta_se = nan, t_of_beta_mean = nan, asymmetry_mean = nan;
  // window_scan: per window x, the mean, 1/mean, mean asymmetry, sd and standard error of beta.
  py::array_t<double> scan_x, scan_beta_mean, scan_T, scan_asymmetry_mean, scan_beta_sd, scan_beta_se;
  bool scan_settled = true;
  double noise_asymmetry = nan;
};

// Runs all realisations in one kernel call and derives the rest from its result: the summary of β,
// the scan, the asymmetry that the noise gives by itself, and the warnings. These later steps work
// on the kept rows returned by the kernel and not on the caller's table, so r has to live to the
// end.
ensemble_out ensemble(const array_like& omega, const array_like& s, std::int32_t realisations, std::int32_t seed,
                      std::int32_t thin, double count_scale, std::pair<double, double> window,
                      std::optional<double> tau_step, std::optional<double> tau_offset, std::optional<int> tau_count,
                      double fwhm, const std::optional<std::string>& temperature, const std::optional<int>& threads,
                      const std::optional<py::tuple>& resolution, const std::optional<py::tuple>& ratio,
                      const std::optional<py::tuple>& window_scan, const py::object& progress) {
  const std::vector<double> w = real_vector(omega, "omega");
  const std::vector<double> see = real_vector(s, "s");
  same_length(w, "omega", see, "s");
  // This one argument picks both the mode and the function: empty asks for the statistics at each
  // τ, a value for a temperature reading of each realisation.
  std::optional<exptransform::minimised> what;
  if (temperature) what = minimised_of(*temperature, "temperature");
  const std::optional<exptransform::resolution_table> rt = resolution_of(resolution);
  std::pair<std::vector<double>, std::vector<double>> second;
  exptransform::ensemble_extras extras;
  if (rt) extras.resolution = &*rt;
  if (ratio) {
    // Besides the conditions that temperature() sets, a ratio needs a temperature here, since the
    // statistics at each τ have no use for a second table.
    if (!what || *what == exptransform::minimised::deconvolved || rt)
      throw py::value_error("ratio reads the temperature with temperature='F' and no resolution");
    second = ratio_of(*ratio);
    extras.w2 = second.first;
    extras.s2 = second.second;
  }
  std::optional<scan_args> scan;
  if (window_scan) {
    if (!what) throw py::value_error("window_scan reads the temperature: give temperature as well");
    scan = scan_of(*window_scan);
  }
  exptransform::tau_grid grid;
  // As in exponential_transform, a field that is not given keeps the library's default.
  if (tau_step) grid.step = *tau_step;
  if (tau_offset) grid.offset = *tau_offset;
  if (tau_count) grid.count = *tau_count;
  if (!(grid.step > 0.0) || !std::isfinite(grid.step)) throw py::value_error("tau_step must be positive and finite");
  const int n = threads_of(threads);
  // The progress total is the number of realisations. The summary, the scan and the noise step
  // that follow are not part of it, so a call with a scan goes on for a while after the count is
  // full.
  const exptransform::ensemble_result r =
      quorvel_python::call_with_progress(progress, realisations, [&](std::atomic<std::int64_t>* done) {
        return exptransform::noise_ensemble(w, see, thin, seed, realisations, count_scale, window.first, window.second,
                                            grid, fwhm, what, n, extras, done);
      });
  exptransform::beta_summary b;
  {
    // Runs in both modes, but its result is looked at only where a temperature was asked for.
    py::gil_scoped_release unlocked;
    b = exptransform::summarise_betas(r.readings);
  }
  // The rows kept, the last of each group of thin, are those of every
  // realisation; the realisations of the scan's windows and the noise's own
  // asymmetry are of the same problem.
  const exptransform::kept_rows& kept = r.kept;
  // One model serves the problem, the count of zeroed rows and the weight in the window, so that
  // all of them judge by the count_scale that the realisations were made with.
  const exptransform::counting_noise noise_model = exptransform::marlith_noise(count_scale);
  // The fields are given by position and have to follow the order of the struct. p owns no rows;
  // it points into r.kept.
  exptransform::ensemble_problem p{kept.w.data(),
                                   kept.clean.data(),
                                   static_cast<std::int64_t>(kept.w.size()),
                                   noise_model,
                                   window.first,
                                   window.second,
                                   grid,
                                   fwhm,
                                   what};
  // The second table's kept rows, not the columns in second: the realisations were made from the
  // thinned rows, and the scan has to start from the same ones.
  if (ratio) {
    p.w2 = r.kept2.w.data();
    p.clean2 = r.kept2.clean.data();
    p.m2 = static_cast<std::int64_t>(r.kept2.w.size());
  }
  p.resolution = extras.resolution;
  ensemble_out out;
  if (scan) {
    // As in scan_temperature, the callback runs without the GIL and so fills plain vectors.
    std::vector<double> x, mean, t, asym, sd, se;
    {
      const released_interruptible unlocked;
      out.scan_settled = exptransform::scan_ensemble_windows(p, seed, realisations, {scan->x1, scan->x2, scan->n}, n,
                                                             [&](double at, const exptransform::beta_summary& q) {
                                                               // When no realisation of a window found a minimum
                                                               // there is no mean to show, and NaN goes in. The
                                                               // entry is made all the same, which keeps the six
                                                               // columns in step.
                                                               const bool any = q.beta.count > 0;
                                                               x.push_back(at);
                                                               mean.push_back(any ? q.beta.mean : nan);
                                                               // The reciprocal of the mean β and not the mean of
                                                               // the reciprocals: β of 1 and 3 give 1/2, where the
                                                               // mean of 1 and 1/3 would be 2/3.
                                                               t.push_back(any ? 1.0 / q.beta.mean : nan);
                                                               asym.push_back(any ? q.asymmetry.mean : nan);
                                                               sd.push_back(q.beta.sd());
                                                               se.push_back(q.beta.standard_error());
                                                             })
                             .settled;
    }
    if (!out.scan_settled) warn(words::module_ensemble_unsettled());
    out.scan_x = to_array(x);
    out.scan_beta_mean = to_array(mean);
    out.scan_T = to_array(t);
    out.scan_asymmetry_mean = to_array(asym);
    out.scan_beta_sd = to_array(sd);
    out.scan_beta_se = to_array(se);
  }
  double noise = nan;
  // This step is worked out at the mean β, so it needs one realisation with a minimum at least.
  // Otherwise noise stays NaN, and nothing below reads it.
  if (what && b.beta.count > 0) {
    py::gil_scoped_release unlocked;
    noise = exptransform::noise_asymmetry_of_ensemble(p, b.beta.mean);
  }
  warn_of_descent(w);
  warn_of_non_finite(w, "omega", see, "s", false, words::module_non_finite_consequence);
  // Counted on the kept values before their noise, because rows that were thinned away take part
  // in no realisation.
  warn_of_zeroing(exptransform::zeroing_of(kept.clean, noise_model), count_scale);
  // Their weight as the noise finds them.
  {
    // The window is weighed on the values that the noise model starts from: a kept value that the
    // model sets to 0 adds nothing to a realisation, so it must not count as weight here either.
    std::vector<double> found;
    for (const double& v : kept.clean) found.push_back(exptransform::noise_free_value(v, noise_model));
    warn_of_window(kept.w, found, window);
  }
  out.tau = to_array(r.tau);
  out.ft_mean = to_array(r.ft_mean);
  out.ft_sd = to_array(r.ft_sd);
  out.gft_mean = to_array(r.gft_mean);
  out.gft_sd = to_array(r.gft_sd);
  // One entry for each reading, found or not, so that seeds, beta, asymmetry and minimum can be
  // read side by side.
  std::vector<std::int64_t> seeds;
  std::vector<double> beta, asymmetry;
  for (std::size_t k = 0; k < r.readings.size(); ++k) {
    const exptransform::temperature_reading& x = r.readings[k];
    const bool found = x.status == exptransform::minimum_status::found;
    // Both are widened before the sum: seed 2147483647 with k = 1 gives 2147483648, which 32 bits
    // could not hold.
    seeds.push_back(static_cast<std::int64_t>(seed) + static_cast<std::int64_t>(k));
    beta.push_back(found ? x.beta : nan);
    asymmetry.push_back(found ? x.asymmetry : nan);
    out.minimum.push_back(words::minimum_name(x.status));
  }
  out.seeds = index_array(seeds);
  out.beta = to_array(beta);
  out.asymmetry = to_array(asymmetry);
  if (what) {
    out.minima = static_cast<std::size_t>(b.beta.count);
    // Without a single minimum these numbers keep the NaN they start with, and no division by a
    // missing mean is made.
    if (b.beta.count > 0) {
      out.beta_mean = b.beta.mean;
      out.t_of_beta_mean = 1.0 / b.beta.mean;
      out.asymmetry_mean = b.asymmetry.mean;
      out.noise_asymmetry = noise;
      // Compares the mean asymmetry of the realisations with what the noise gives by itself, so an
      // asymmetry that the noise can account for brings no warning.
      if (exptransform::asymmetry_beyond_noise(b.asymmetry.mean, noise))
        warn(words::module_ensemble_asymmetry(*temperature, b.asymmetry.mean, noise, number_text));
    }
    out.beta_sd = b.beta.sd();
    out.beta_se = b.beta.standard_error();
    // Holds the index of the first realisation without a minimum, and seed plus that index is the
    // seed with which noisy_copy can make it again. With 100 readings and 97 minima the text is
    // given 3 and 100.
    if (b.first_without)
      warn(words::module_realisations_without_minimum(
          static_cast<std::int64_t>(r.readings.size() - out.minima), static_cast<std::int64_t>(r.readings.size()),
          *temperature, static_cast<std::int64_t>(seed) + static_cast<std::int64_t>(*b.first_without),
          r.readings[*b.first_without].status, out.minima > 0));
  }
  return out;
}

// The bounds are checked before anything is formatted, since the width and the digits decide how
// long the text grows. exp_digits = 0 is allowed and is the default in Python.
std::string format_es(double x, int width, int digits, int exp_digits) {
  if (width < 1 || digits < 0 || exp_digits < 0 || width > 1000 || digits > 1000 || exp_digits > 9)
    throw py::value_error("width must be 1..1000, digits 0..1000 and exp_digits 0..9");
  std::string out;
  core::append_es(out, x, width, digits, exp_digits);
  return out;
}

std::string format_rows(const py::sequence& columns, int width, int digits, int exp_digits) {
  // Called for its checks alone; the text it makes is dropped.
  format_es(0.0, width, digits, exp_digits);  // the same checks of the field
  // Each column is copied while the GIL is held, because the loop that writes the rows runs
  // without it and must not touch a Python object.
  std::vector<std::vector<double>> c;
  for (const py::handle& column : columns) c.push_back(real_vector(column, "each column"));
  if (c.empty()) throw py::value_error("format_rows needs one column at least");
  // Every length is held against the first column's, so that i stays within each column in the
  // loop below. Columns of length 0 pass and give an empty text.
  for (const auto& column : c)
    if (column.size() != c[0].size()) throw py::value_error("the columns differ in length");
  std::string out;
  {
    // The text is a C++ string, so it can grow without the GIL; it becomes a Python string when
    // the function returns.
    py::gil_scoped_release unlocked;
    for (std::size_t i = 0; i < c[0].size(); ++i) {
      for (const auto& column : c) core::append_es(out, column[i], width, digits, exp_digits);
      out += '\n';
    }
  }
  return out;
}

// Texts are tested for first and go in unchanged, then binary32 numbers, then whatever converts to
// a double. The items 'a' and 'b' give a record of a blank, a, a blank and b.
std::string format_free(const py::sequence& items) {
  const py::object float32 = py::module_::import("numpy").attr("float32");
  std::string record;
  for (const py::handle& item : items) {
    record += ' ';
    if (py::isinstance<py::str>(item)) {
      record += item.cast<std::string>();
    } else if (py::isinstance(item, float32)) {
      // Taken out as a float, so that the shortest decimal is sought among the binary32 values. As
      // a double the binary32 number nearest 0.1 would need 0.10000000149011612.
      core::append_shortest(record, item.attr("item")().cast<float>());
    } else {
      // The failed cast is turned into a TypeError that names the type of the item, which is what
      // the caller needs to find it.
      try {
        core::append_shortest(record, item.cast<double>());
      } catch (py::cast_error&) {
        throw py::type_error("format_free takes texts and numbers, not " +
                             std::string(py::str(py::type::of(item).attr("__name__"))));
      }
    }
  }
  // Without items the loop adds nothing, and the record is just the blank with which a free-form
  // record begins.
  if (items.size() == 0) record += ' ';
  return record;
}

}  // namespace

// Runs once, at import. Options and exception translation come first, then the result classes,
// then the functions. Default arguments become Python objects as each function is defined, so a
// type used as a default has to be convertible by that point.
PYBIND11_MODULE(_quorvel_suite, m) {
  bind_options(m);
  // A kernel's failed allocation, and a call that a signal interrupted (the
  // library's std::invalid_argument is ValueError by pybind11's own translation).
  py::register_exception_translator([](std::exception_ptr failure) {
    // An exception that no handler here catches leaves the lambda and goes on to pybind11's other
    // translators, which is how std::invalid_argument still becomes ValueError.
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const interrupted&) {
      // An error that Python has set already, by a signal handler that raised one for instance, is
      // kept; KeyboardInterrupt is the answer only when there is none.
      if (PyErr_Occurred() == nullptr) PyErr_SetNone(PyExc_KeyboardInterrupt);
    } catch (const core::out_of_memory& e) {
      PyErr_SetString(PyExc_MemoryError,
                      ("a request for " + std::to_string(e.bytes()) + " bytes cannot be satisfied").c_str());
    } catch (const std::bad_alloc&) {
      PyErr_SetString(PyExc_MemoryError, "the memory that the computation needs cannot be obtained");
    }
  });
  m.doc() = "The transforms of quorvel, tolvane and marlith on numpy arrays, with the programs' digits.";
  // quorvel's texts that many_tables writes as the program does.
  m.attr("_end_point_record") = words::end_point_record;
  m.attr("_accuracy_record") = words::accuracy_record;
  // The importing thread takes the thread-local storage of the module and of
  // the C++ runtime now, while memory is there: taken lazily at a first call
  // under a memory limit, the C library could only end the interpreter.
  parallel::thread_can_start();

  // No constructor is bound, so Python gets these objects only from kramers_kronig. The strings
  // are what help() shows for each attribute and have to follow any change in how the fields are
  // filled.
  py::class_<quadrature_out>(
      m, "Quadrature",
      "quorvel's quadrature at every pole, with its diagnostics and its self-check against the exact values.")
      .def_readonly("poles", &quadrature_out::poles, "The poles w.")
      .def_readonly("values", &quadrature_out::values,
                    "chi'(w) = -(1/pi) PV integral of chi''(x)/(w - x); after a stop, the poles before it only.")
      .def_readonly("end_points", &quadrature_out::end_points,
                    "Indices of the poles on -W or W (W = omega[-1]): value -0.0, quorvel's end-point line.")
      .def_readonly("accuracy_poles", &quadrature_out::accuracy_poles,
                    "Pole index of each accuracy record (quorvel's fort.21), in order.")
      .def_readonly("accuracy_lo", &quadrature_out::accuracy_lo, "Lower end of each record's sub-interval.")
      .def_readonly("accuracy_centre", &quadrature_out::accuracy_centre, "Centre of each record's fold.")
      .def_readonly("stopped", &quadrature_out::stopped, "True when the run stopped before its last pole.")
      .def_readonly("stop_pole", &quadrature_out::stop_pole, "Index of the pole that stopped, or None.")
      .def_readonly("stop_kind", &quadrature_out::stop_kind, "'polint_stop', 'polint_failure', or ''.")
      .def_readonly("stop_message", &quadrature_out::stop_message, "Why it stopped, or ''.")
      .def_readonly("exact", &quadrature_out::exact,
                    "The exact value at each pole that has a value (as method='exact' gives it), or None when "
                    "the check was not made.")
      .def_readonly("check", &quadrature_out::check,
                    "The self-check: a CheckReport of values against exact at factor 0.001 (worst: pole indices; "
                    "poles whose exact value overflowed to NaN left out), or None when it was not made.")
      .def_readonly("check_skipped", &quadrature_out::check_skipped,
                    "Why the check was not made ('check=False', a NaN or an infinity in the table, no exact "
                    "interpolant, no memory), or ''.")
      .def_readonly("overflows", &quadrature_out::overflows,
                    "Poles whose exact value is NaN (chi'' too large for the sums), not compared.")
      .def_readonly("added", &quadrature_out::added,
                    "What anchors and tail added to each value (0 without them, and on -W and W).")
      .def_readonly("tail_p", &quadrature_out::tail_p, "The tail's exponent p, given or fitted, or None.")
      .def_readonly("_program_words", &quadrature_out::program_words,
                    "The warnings raised after the values, each as (the module's text, quorvel's text).")
      .def("__repr__", [](const quadrature_out& q) {
        // Gives counts and no numbers of the arrays, so that a result with thousands of poles
        // still prints as one line. The stop and the self-check appear only where there is one.
        std::string text = "<Quadrature: " + std::to_string(q.values.size()) + " values at " +
                           std::to_string(q.poles.size()) + " poles, " + std::to_string(q.end_points.size()) +
                           " on an end point, " + std::to_string(q.accuracy_poles.size()) + " accuracy records";
        if (q.stop_pole) text += ", stopped at pole " + std::to_string(*q.stop_pole);
        if (q.check) text += ", " + std::to_string(q.check->worst.size()) + " off the exact value";
        return text + ">";
      });

  // A class apart from Quadrature, since the two methods report different things; poles, values,
  // end_points, added and tail_p have the same names in both, so code that needs no more can take
  // either.
  py::class_<exact_out>(m, "Exact", "The exact transform of the interpolated table at every pole.")
      .def_readonly("poles", &exact_out::poles, "The poles w.")
      .def_readonly("values", &exact_out::values, "The exact values, as quorvel --exact prints them.")
      .def_readonly("end_points", &exact_out::end_points, "Indices of the poles on -W or W (value -0.0).")
      .def_readonly("on_jump", &exact_out::on_jump, "Indices of the poles on a jump (value +-inf).")
      .def_readonly("added", &exact_out::added,
                    "What anchors and tail added to each value (0 without them; on -W and W with a tail, the value).")
      .def_readonly("tail_p", &exact_out::tail_p, "The tail's exponent p, given or fitted, or None.")
      .def("__repr__", [](const exact_out& x) {
        return "<Exact: " + std::to_string(x.values.size()) + " values, " + std::to_string(x.end_points.size()) +
               " on an end point, " + std::to_string(x.on_jump.size()) + " on a jump>";
      });

  // Registered after Quadrature, though the check attribute there holds one: pybind11 looks the
  // type up when the attribute is read, and by then the import is complete.
  py::class_<check_out>(m, "CheckReport", "quorvel --check's comparison of the quadrature with the exact values.")
      .def_readonly("poles", &check_out::poles, "The number of poles compared.")
      .def_readonly("worst", &check_out::worst, "Indices of the poles off by more than the bound, worst first.")
      .def_readonly("lines", &check_out::lines, "The report's line of each of those poles.")
      .def_readonly("summary", &check_out::summary, "The report's last line: how many poles are off, and the bound.")
      .def_readonly("text", &check_out::text, "The report as quorvel --check-report writes it.")
      .def("__repr__", [](const check_out& c) { return "<CheckReport: " + c.summary + ">"; });

  // The report's numbers lie one level down, in v, where def_readonly cannot reach, so they go
  // through small getters. The scan's columns are direct members and need none.
  py::class_<temperature_out>(m, "Temperature",
                              "The temperature read from F or g F, as tolvane --temperature prints it.")
      .def_property_readonly(
          "minimised", [](const temperature_out& t) { return t.v.minimised; }, "'F' or 'gF'.")
      .def_property_readonly("window",
                             [](const temperature_out& t) { return std::pair<double, double>(t.v.wlo, t.v.whi); })
      .def_property_readonly("fwhm", [](const temperature_out& t) { return t.v.fwhm; })
      .def_property_readonly(
          "minimum", [](const temperature_out& t) { return std::string(t.v.minimum); },
          "'found', or why there is no minimum: 'no-panels', 'one-sided', 'not-convex', 'no-turn'.")
      .def_property_readonly(
          "tau_min", [](const temperature_out& t) { return t.v.tau_min; }, "tau* (NaN without a minimum).")
      .def_property_readonly(
          "beta", [](const temperature_out& t) { return t.v.beta; }, "2 tau*.")
      .def_property_readonly(
          "T", [](const temperature_out& t) { return t.v.temperature; }, "1 / beta.")
      .def_property_readonly(
          "value_min", [](const temperature_out& t) { return t.v.value_min; }, "F(tau*) or g F(tau*).")
      .def_property_readonly(
          "asymmetry", [](const temperature_out& t) { return t.v.asymmetry; },
          "The largest |V(t) - V(beta - t)| / V(t), t = beta k / 1000, k = 0..1000.")
      .def_property_readonly(
          "symmetry", [](const temperature_out& t) { return std::string(t.v.symmetry); },
          "'holds', 'window-cuts-spectrum', 'detailed-balance-fails' or 'unknown'.")
      .def_property_readonly(
          "table_beyond_window", [](const temperature_out& t) { return t.v.table_beyond_window; },
          "True when rows with S != 0 lie beyond the window's panels.")
      .def_property_readonly(
          "table_beta", [](const temperature_out& t) { return t.v.table_beta; },
          "beta over the whole table, read when the window's asymmetry is large (else NaN).")
      .def_property_readonly(
          "table_asymmetry", [](const temperature_out& t) { return t.v.table_asymmetry; },
          "The whole table's asymmetry (or NaN).")
      .def_property_readonly(
          "bracket", [](const temperature_out& t) { return std::pair<double, double>(t.v.bracket_lo, t.v.bracket_hi); },
          "Where the slope is < 0 and > 0 around tau*.")
      .def_property_readonly(
          "negative_weights", [](const temperature_out& t) { return t.v.negative_weights; },
          "True when S < 0 somewhere.")
      .def_property_readonly(
          "area", [](const temperature_out& t) { return t.v.area; }, "V(0) of the function read (a ratio: F_1(0)).")
      .def_property_readonly(
          "first_moment", [](const temperature_out& t) { return t.v.first_moment; }, "-V'(0) (a ratio: -F_1'(0)).")
      .def_property_readonly(
          "stationary", [](const temperature_out& t) { return t.v.stationary; },
          "A ratio: 'minimum' or 'maximum' (None without a stationary point or a ratio).")
      .def_property_readonly(
          "contrast", [](const temperature_out& t) { return t.v.contrast; },
          "A ratio: |var_1 - var_2| / (var_1 + var_2) at tau*; below 1e-3 it is nearly flat.")
      .def_property_readonly(
          "area2", [](const temperature_out& t) { return t.v.area2; }, "A ratio: F_2(0).")
      .def_property_readonly(
          "first_moment2", [](const temperature_out& t) { return t.v.first_moment2; }, "A ratio: -F_2'(0).")
      .def_readonly("scan_x", &temperature_out::scan_x, "window_scan: the x of each window -x <= w <= x.")
      .def_readonly("scan_beta", &temperature_out::scan_beta, "window_scan: beta of each window (NaN: none).")
      .def_readonly("scan_T", &temperature_out::scan_T)
      .def_readonly("scan_asymmetry", &temperature_out::scan_asymmetry)
      .def_readonly("scan_settled", &temperature_out::scan_settled,
                    "window_scan: False when beta has not settled over the scan's last quarter.")
      .def_property_readonly(
          "noise_asymmetry", [](const temperature_out& t) { return t.v.noise_asymmetry; },
          "With count_scale: the asymmetry that the counting noise gives by itself (else NaN).")
      .def("__repr__", [](const temperature_out& x) {
        const words::temperature_values& v = x.v;
        std::string text = "<Temperature: from " + v.minimised + ", ";
        // Without a minimum β and T are NaN, so the text gives the reason and ends here.
        if (std::string(v.minimum) != "found") return text + "no minimum (" + v.minimum + ")>";
        return text + "beta " + std::string(py::repr(py::float_(v.beta))) + ", T " +
               std::string(py::repr(py::float_(v.temperature))) + ", symmetry " + v.symmetry + ">";
      });

  // One class for both modes of ensemble, so which attributes are filled depends on whether a
  // temperature was asked for.
  py::class_<ensemble_out>(m, "Ensemble", "marlith --ensemble's statistics over the noise realisations.")
      .def_readonly("tau", &ensemble_out::tau, "The tau grid (empty with a temperature).")
      .def_readonly("ft_mean", &ensemble_out::ft_mean)
      .def_readonly("ft_sd", &ensemble_out::ft_sd)
      .def_readonly("gft_mean", &ensemble_out::gft_mean)
      .def_readonly("gft_sd", &ensemble_out::gft_sd)
      .def_readonly("seeds", &ensemble_out::seeds, "The seed of each reading (with a temperature).")
      .def_readonly("beta", &ensemble_out::beta, "beta of each realisation (NaN without a minimum).")
      .def_readonly("asymmetry", &ensemble_out::asymmetry, "The asymmetry of each realisation.")
      .def_readonly("minimum", &ensemble_out::minimum, "'found' or why not, per realisation.")
      .def_readonly("minima", &ensemble_out::minima, "How many realisations found a minimum.")
      .def_readonly("beta_mean", &ensemble_out::beta_mean)
      .def_readonly("beta_sd", &ensemble_out::beta_sd)
      .def_readonly("beta_se", &ensemble_out::beta_se, "beta_sd / sqrt(minima).")
      .def_readonly("T_of_beta_mean", &ensemble_out::t_of_beta_mean, "1 / beta_mean.")
      .def_readonly("asymmetry_mean", &ensemble_out::asymmetry_mean)
      .def_readonly("scan_x", &ensemble_out::scan_x, "window_scan: the x of each window.")
      .def_readonly("scan_beta_mean", &ensemble_out::scan_beta_mean)
      .def_readonly("scan_T", &ensemble_out::scan_T, "1 / scan_beta_mean.")
      .def_readonly("scan_asymmetry_mean", &ensemble_out::scan_asymmetry_mean)
      .def_readonly("scan_beta_sd", &ensemble_out::scan_beta_sd)
      .def_readonly("scan_beta_se", &ensemble_out::scan_beta_se)
      .def_readonly("scan_settled", &ensemble_out::scan_settled)
      .def_readonly("noise_asymmetry", &ensemble_out::noise_asymmetry,
                    "The asymmetry the counting noise gives by itself at beta_mean (with a temperature).")
      .def("__repr__", [](const ensemble_out& e) {
        // minimum gets an entry for each reading, so an empty list marks the mode without a
        // temperature.
        if (e.minimum.empty())
          return "<Ensemble: the mean and spread of F and g F at " + std::to_string(e.tau.size()) + " values of tau>";
        return "<Ensemble: " + std::to_string(e.minima) + " of " + std::to_string(e.minimum.size()) +
               " realisations with a minimum, beta_mean " + std::string(py::repr(py::float_(e.beta_mean))) + ">";
      });

  py::class_<transform_out>(m, "Transform", "The rows of the exponential transform, column by column.")
      .def_readonly("tau", &transform_out::tau)
      .def_readonly("ft", &transform_out::ft, "F(tau) = integral of S(w) exp(-tau w) dw over the window.")
      .def_readonly("g", &transform_out::g, "The Gaussian resolution factor.")
      .def_readonly("gft", &transform_out::gft, "g * F.")
      .def("__repr__", [](const transform_out& x) { return "<Transform: " + std::to_string(x.tau.size()) + " rows>"; });

  py::class_<noisy_out>(m, "NoisyCopy", "marlith's thinned, noisy copy of a table.")
      .def_readonly("omega", &noisy_out::omega, "The kept frequencies (the last row of each group).")
      .def_readonly("s", &noisy_out::s, "The kept values with their noise.")
      .def_readonly("deviates", &noisy_out::deviates, "The normal deviate of each kept row (fort.42's column 3).")
      .def_readonly("av", &noisy_out::av, "Mean of the deviates (numpy.float32, as marlith prints it).")
      .def_readonly("sd", &noisy_out::sd, "Spread of the deviates (numpy.float32).")
      .def("__repr__", [](const noisy_out& n) {
        // av and sd are numpy objects already, so their own repr is used and shows them with
        // binary32 digits.
        return "<NoisyCopy: " + std::to_string(n.omega.size()) + " rows kept, av " + std::string(py::repr(n.av)) +
               ", sd " + std::string(py::repr(n.sd)) + ">";
      });

  // The names are matched to the parameters of the C++ function by position, so this list has to
  // keep its order; check is the Python name of self_check. What follows py::kw_only() must be
  // given by name.
  m.def("kramers_kronig", &kramers_kronig, "omega"_a, "chi2"_a, "poles"_a = poles_like{py::none()}, py::kw_only(),
        "method"_a = "quadrature", "accuracy"_a = dispersion::default_accuracy, "check"_a = true,
        "threads"_a = py::none(), "anchors"_a = py::none(), "tail"_a = py::none(), "progress"_a = py::none(),
        R"(The Kramers-Kronig partner chi' of chi'' tabulated at omega >= 0, as quorvel computes it.

chi'' is interpolated linearly between rows and extended as an odd function;
chi'(w) = -(1/pi) PV integral over [-W, W] (W = omega[-1]) of chi''(x)/(w - x).
poles: the w values, finite numbers (default None: quorvel's 6000 poles,
pole_grid()); 'rows': a pole at each distinct frequency of the table,
ascending (quorvel --poles-at-rows, row_poles(omega)); the last, on W, is an
end point: value -0.0 and its index in end_points.
method: 'quadrature' (quorvel's adaptive Gauss-Legendre, with `accuracy`, at
least 2**-26) gives a Quadrature; 'exact' (the closed form of the
interpolated table, quorvel --exact) gives an Exact.
check: compare the quadrature's values with the exact ones, as every default
quorvel run does (the result's exact, check, check_skipped, overflows), and
warn when some are off by more than 0.001 * (S + |exact|), S the largest |exact|.
threads: worker threads (default: OMP_NUM_THREADS, else every CPU); the
values do not depend on it.
anchors: [(w0, x0), ...], at most 8, distinct in |w0|, |w0| < W: chi'(w0) =
x0 is known; the values become the multiply subtractive transform, the
transform plus the polynomial in w**2 that makes it equal x0 at w0 (quorvel
--anchor). It assumes that the part beyond W is smooth and even for |w| < W;
it helps near and between the anchors and makes things worse far from them.
tail: None or 'none'; p > 0: add the transform of chi''(W) (W/x)**p for x > W
(quorvel --tail=P; 3 for a damped oscillator's wing or a Drude metal); 'fit':
p fitted in log-log to the last 5% of the rows, at least 10 (tail_p holds
it). A wrong p makes things worse. With either, the table needs the exact
interpolant; -W and W keep -0.0, except method='exact' with a tail, which
gives the finite value of table and tail there. The result's added holds
what they added at each pole.
progress: None, or a callable progress(done, total) for a long call: called
with the poles done a few times a second and once at the end, on the calling
thread (quorvel_suite.progress.tqdm_bar() makes one that draws a tqdm bar).
An exception it raises (KeyboardInterrupt too) is raised when the call ends.
Warnings (RuntimeWarning, where quorvel warns): a NaN or an infinity in the
table (the values it reaches are NaN or infinite, and no check is made), a
decreasing frequency, a table that starts above 0, poles that hardly meet
[-W, W], accuracy records, poles off the exact value, poles on a jump
(method='exact'). A stop of the
interpolation (two rows at one frequency) warns too, and the result holds the
poles before it, stopped=True and stop_pole.
Raises TypeError (not numbers), ValueError (lengths differ, not 1-D, fewer
than two rows, a pole that is not finite, an accuracy below 2**-26 or
infinite, a table
that has no exact interpolant for method='exact' or with anchors or a tail,
anchors outside (-W, W) or on a jump, a tail that cannot be fitted),
MemoryError.)");
  // The conversion, the kernel and the way back fit in one expression, and the GIL stays held
  // throughout. These are the same poles that poles_of takes for 'rows'.
  m.def(
      "row_poles", [](const array_like& omega) { return to_array(dispersion::row_poles(real_vector(omega, "omega"))); },
      "omega"_a,
      "A pole at each distinct frequency of omega, ascending, NaN left out (quorvel --poles-at-rows): "
      "kramers_kronig(omega, chi2, 'rows') takes these.");
  // The default factor is the library's own constant. The positions in worst refer to the arrays
  // given here, so they only mean poles of a Quadrature when its arrays were passed whole.
  m.def("check", &check, "poles"_a, "quadrature"_a, "exact"_a, py::kw_only(), "factor"_a = dispersion::check_factor,
        R"(quorvel --check's report: the poles where |q - x| > factor * (S + |x|), worst first,
S the largest finite |x| of the poles compared (so that the verdict does not
depend on the unit of the values).

Returns a CheckReport: poles (the count compared), worst (indices), lines,
summary and text (the report as quorvel writes it). Raises ValueError for
arrays of different lengths and a factor that is not a positive finite number.)");
  // A binding does not see the default arguments of a C++ function, so they are named again from
  // the library's constants; only then does pole_grid() give the poles that kramers_kronig takes
  // by default.
  m.def(
      "pole_grid",
      [](std::int32_t count, double lowest, double highest) {
        return to_array(dispersion::pole_grid(count, lowest, highest));
      },
      "count"_a = dispersion::default_pole_count, "lowest"_a = dispersion::default_lowest_pole,
      "highest"_a = dispersion::default_highest_pole,
      "The poles (i - 1) * ((highest - lowest) / count) + lowest, i = 1..count, as quorvel forms them; "
      "ValueError where quorvel's --pole-range and --poles refuse them (bounds not finite or not in order, "
      "a width that overflows, poles that would not be distinct).");
  // The windows [lo, -lo] of tolvane and marlith.
  const std::pair<double, double> plain_window(exptransform::plain_window_low, -exptransform::plain_window_low);
  // ensemble starts with this window, exponential_transform and temperature with the plain one. A
  // noisy copy that is read with temperature therefore needs its window given if the two are to be
  // compared.
  const std::pair<double, double> noisy_window(exptransform::noisy_window_low, -exptransform::noisy_window_low);
  // The three numbers fill the grid in the order of its fields, step, offset and count, and go to
  // the same tau_values that exponential_transform uses when no tau is given.
  m.def(
      "tau_grid",
      [](double step, double offset, int count) {
        return to_array(exptransform::tau_values({step, offset, count}));
      },
      "step"_a = exptransform::default_tau_step, "offset"_a = exptransform::default_tau_offset,
      "count"_a = exptransform::default_tau_count,
      "tau_j = j * step - offset, j = 1..count (default: the programs' grid, 0.01 and 0.3 rounded to binary32).");
  // The grid arguments default to None and not to the library's numbers, so that the function can
  // tell a given value from an absent one and refuse it beside tau.
  m.def("exponential_transform", &exponential_transform, "omega"_a, "s"_a, py::kw_only(), "window"_a = plain_window,
        "tau"_a = py::none(), "tau_step"_a = py::none(), "tau_offset"_a = py::none(), "tau_count"_a = py::none(),
        "fwhm"_a = exptransform::default_fwhm, "threads"_a = py::none(), "resolution"_a = py::none(),
        "progress"_a = py::none(),
        R"(The two-sided exponential transform F(tau) of S(omega), as tolvane and marlith compute it.

The trapezoid rule over the panels whose left end lies in window (tolvane's
default (-8, 8); marlith uses (-5, 5)); tau as an array, or the grid
tau_step, tau_offset, tau_count (default: tau_grid()); fwhm the width of the
Gaussian resolution, or resolution=(omega_r, r) a measured one (--resolution:
g = 1 / F_R, F_R the trapezoid transform of the table normalised to unit
area). Returns a Transform (tau, ft, g, gft). progress: as for
kramers_kronig, with the tau values done.)");
  // seed is the state in which the generator starts, so a call repeated with the same table, thin,
  // seed and count_scale gives the same copy.
  m.def("noisy_copy", &noisy_copy, "omega"_a, "s"_a, py::kw_only(), "thin"_a = exptransform::default_thin,
        "seed"_a = exptransform::default_seed_state, "count_scale"_a = exptransform::default_count_scale,
        R"(marlith's thinned, noisy copy: the last row of each group of `thin`, with the noise
sqrt(S / count_scale) * d from the generator started in state `seed`
(marlith --seed; 1 gives marlith's default numbers). Returns a NoisyCopy.)");
  // count_scale is None by default, unlike in noisy_copy and ensemble: a table is read as free of
  // counting noise unless the caller says otherwise, and noise_asymmetry is then NaN.
  m.def("temperature", &temperature, "omega"_a, "s"_a, py::kw_only(), "window"_a = plain_window,
        "fwhm"_a = exptransform::default_fwhm, "of"_a = "F", "threads"_a = py::none(), "resolution"_a = py::none(),
        "ratio"_a = py::none(), "window_scan"_a = py::none(), "count_scale"_a = py::none(),
        R"(The temperature read from the minimum tau* of F (of='gF': of g F), as tolvane --temperature reads it.

For a spectrum in detailed balance, S(-w) = exp(-beta w) S(w), the
transform is symmetric about tau = beta/2: beta = 2 tau*, T = 1/beta. The
minimum is found on the function itself, not on a tau grid. Returns a
Temperature; where there is no minimum its numbers are NaN, `minimum` says
why, and a RuntimeWarning says so too, as it does for a large asymmetry
(`symmetry`: the window cuts the spectrum, or detailed balance fails).
When the table reaches beyond the window, the whole table is read too
(table_beta, table_asymmetry), and a beta of the window that differs from the
table's by more than 1e-4 of it (or than the window's asymmetry accounts for)
is a window that cuts the spectrum. With count_scale (that of a noisy copy),
the asymmetry of F or g F is weighed against the one the counting noise gives
by itself (noise_asymmetry): within 5 times that, `symmetry` is
'within-noise' and no warning is given. marlith --temperature is
temperature(noisy.omega, noisy.s, window=(-5, 5), count_scale=1e6) of
noisy = noisy_copy(omega, s). resolution=(omega_r, r) with of='gF' reads
F / F_R (--resolution); ratio=(omega2, s2) the stationary point of F_1 / F_2
(--ratio: `stationary`, `contrast`, a RuntimeWarning where it is nearly
flat); window_scan=(x1, x2, n) adds the readings over the windows
-x <= w <= x (--window-scan: scan_x, scan_beta, ...; a RuntimeWarning where
beta has not settled). area and first_moment are V(0) and -V'(0).)");
  // noisy only chooses whether the record of noise_asymmetry is printed; it does not compute one,
  // so t should have been read with count_scale for the record to hold a number.
  m.def("temperature_report", &temperature_report, "t"_a, "window_scan"_a = py::none(), "noisy"_a = false,
        "The report that tolvane and marlith --temperature print for the reading t: its records (with marlith's "
        "noise_asymmetry when noisy) and, given the window scan (x1, x2, n) that made t's, the scan's record and "
        "rows.");
  // seed, thin and count_scale have the defaults of noisy_copy, so the first realisation
  // corresponds to the copy that noisy_copy(omega, s) makes.
  m.def("ensemble", &ensemble, "omega"_a, "s"_a, "realisations"_a, py::kw_only(),
        "seed"_a = exptransform::default_seed_state, "thin"_a = exptransform::default_thin,
        "count_scale"_a = exptransform::default_count_scale, "window"_a = noisy_window, "tau_step"_a = py::none(),
        "tau_offset"_a = py::none(), "tau_count"_a = py::none(), "fwhm"_a = exptransform::default_fwhm,
        "temperature"_a = py::none(), "threads"_a = py::none(), "resolution"_a = py::none(), "ratio"_a = py::none(),
        "window_scan"_a = py::none(), "progress"_a = py::none(),
        R"(marlith --ensemble: `realisations` noisy copies (noisy_copy with the seeds seed,
seed + 1, ...), each transformed over the window on the tau grid;
realisations is a count of 2 or more (ValueError otherwise), as for marlith.

Without `temperature`, the Ensemble holds per tau the mean and the standard
deviation (divisor realisations - 1) of F and of g F; with temperature='F'
or 'gF', the reading of each realisation (seeds, beta, asymmetry, minimum)
and the mean, standard deviation and standard error of beta over those that
found a minimum (a RuntimeWarning names the first that did not). The same
numbers on every thread count. resolution, ratio (made noisy with the same
seed as the first table) and window_scan as for temperature(). progress: as
for kramers_kronig, with the realisations done.)");
  // The default of 0 for exp_digits stands for a format without an E part, such as (3Es15.7).
  m.def("format_es", &format_es, "x"_a, "width"_a, "digits"_a, "exp_digits"_a = 0,
        "One ES field as the programs write it: (3Es15.7) is width 15, digits 7; (4Es19.10E3) is 19, 10, 3.");
  // One width and one number of digits hold for all columns, so a row of k columns has at least k
  // times width characters before its line feed.
  m.def("format_rows", &format_rows, "columns"_a, "width"_a, "digits"_a, "exp_digits"_a = 0,
        "The rows of equal-length columns, one ES field per column and a line feed per row.");
  m.def("format_free", &format_free, "items"_a,
        "A free-form record as the programs write it (no line feed): a blank before each item, reals in "
        "their shortest form (numpy.float32 as binary32).");
}
