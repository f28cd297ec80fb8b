// The programs' option tables, for the module: many_tables takes the options
// of a program as keywords and checks them with the program's own table, so
// that a bad one raises before any table is read, in the program's words.
#include "python/option_bindings.h"

#include <pybind11/stl.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "programs/marlith/marlith_settings.h"
#include "programs/quorvel/quorvel_settings.h"
#include "programs/tolvane/tolvane_settings.h"

namespace dispersion = quorvel_suite::dispersion;
namespace cli = quorvel_suite::cli;
namespace quorvel = quorvel_suite::quorvel;
namespace tolvane = quorvel_suite::tolvane;
namespace marlith = quorvel_suite::marlith;
namespace transform = quorvel_suite::transform;

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

// A path or a file name, None for one not given.
py::object text_or_none(const std::string& text) { return text.empty() ? py::object(py::none()) : py::str(text); }

// A program's options, begun with those every program has and its header
// records.
py::dict program_dict(const cli::common_settings& c, std::int32_t header_records) {
  // The caller passes header_records separately because it is a field of each program's own
  // settings, not of the common ones. The caller then adds its own keys to the returned dict,
  // where a repeated key would replace the value set here.
  py::dict d;
  d["quiet"] = c.quiet;
  d["strict"] = c.strict;
  d["skip_comments"] = c.skip_comments;
  d["header_records"] = header_records;
  return d;
}

// The Python type tells the cases apart: None for no tail, the text "fit" for a fitted one, a
// float for a power. With tail_kind::power and b.p = 2.0 the result is 2.0; b.p is not read in the
// other cases.
py::object tail_value(const dispersion::beyond_options& b) {
  switch (b.tail) {
    case dispersion::tail_kind::none: return py::none();
    case dispersion::tail_kind::fit: return py::str("fit");
    case dispersion::tail_kind::power: return py::float_(b.p);
  }
  // Reached only if b.tail holds none of the three enumerators; without it such a value would run
  // off the end of the function.
  return py::none();
}

py::dict quorvel_dict(const quorvel::quorvel_settings& s) {
  py::dict d = program_dict(s.common, s.header_records);
  d["pole_range"] = py::make_tuple(s.lowest_pole, s.highest_pole);
  d["poles"] = s.poles;
  d["poles_at_rows"] = s.poles_at_rows;
  d["poles_file"] = text_or_none(s.poles_file);
  d["columns"] = py::make_tuple(s.omega_column, s.chi_column);
  d["accuracy"] = s.accuracy;
  d["method"] = s.exact ? "exact" : "quadrature";
  d["check"] = s.check;
  d["check_factor"] = s.check_factor;
  d["check_report"] = text_or_none(s.check_report);
  d["check_status"] = s.check_status;
  // Anchors keep their order as (w, x) tuples. With no anchors the key is still present and holds
  // an empty list, not None.
  py::list anchors;
  for (const auto& a : s.beyond.anchors) anchors.append(py::make_tuple(a.w, a.x));
  d["anchors"] = anchors;
  d["tail"] = tail_value(s.beyond);
  return d;
}

// Adds the keys to the caller's dict in place. None of them is a key that tolvane_dict or
// marlith_dict sets itself, so the order of the calls does not affect the values.
void add_transform(py::dict& d, const transform::transform_settings& t) {
  d["window"] = py::make_tuple(t.wlo, t.whi);
  d["tau_step"] = t.tau_step;
  d["tau_offset"] = t.tau_offset;
  d["tau_count"] = t.ntau;
  d["fwhm"] = t.fwhm;
  // None and "" mean different modes here though both are false in Python, so a reader has to test
  // for None itself. Each branch is wrapped in py::object because the conditional operator needs
  // one common type.
  d["temperature"] = t.temperature == transform::temperature_mode::none        ? py::object(py::none())
                     : t.temperature == transform::temperature_mode::transform ? py::object(py::str(""))
                                                                               : py::object(py::str("deconvolved"));
  const auto& r = t.reading;
  d["resolution"] = text_or_none(r.resolution);
  // r.scan may be empty, so it is tested before its three members are read.
  d["window_scan"] = r.scan ? py::object(py::make_tuple(r.scan->x1, r.scan->x2, r.scan->n)) : py::object(py::none());
  d["ratio"] = text_or_none(r.ratio);
}

py::dict tolvane_dict(const tolvane::tolvane_settings& s) {
  py::dict d = program_dict(s.common, s.header_records);
  d["rows"] = s.rows;
  d["all_rows"] = s.all_rows;
  add_transform(d, s.transform);
  return d;
}

py::dict marlith_dict(const marlith::marlith_settings& s) {
  py::dict d = program_dict(s.common, s.header_records);
  d["thin"] = s.thin;
  // The key is "seed", but the value comes from seed_state.
  d["seed"] = s.seed_state;
  d["count_scale"] = s.count_scale;
  d["ensemble"] = s.ensemble;
  d["noise_free"] = s.noise_free;
  add_transform(d, s.transform);
  return d;
}

// The settings of `line` for the arguments, as a dict, or ValueError with the
// program's message; a command line that asks for --help or --version is no run.
template <class S>
py::dict parsed(const cli::command_line<S>& line, const std::vector<std::string>& arguments,
                py::dict (*as_dict)(const S&)) {
  // The views point into the strings of `arguments` without copying them, so that vector has to
  // outlive the parse.
  const std::vector<std::string_view> views(arguments.begin(), arguments.end());
  auto result = line.parse(views);
  // The error case must be ruled out first: std::get<S> below would throw std::bad_variant_access
  // on a usage_error, and the program's message would be lost.
  if (const auto* e = std::get_if<cli::usage_error>(&result)) throw py::value_error(line.name() + ": " + e->message);
  const S& s = std::get<S>(result);
  // A request for help or the version parses without a usage_error, so it needs its own refusal;
  // otherwise its settings would be returned as those of a run.
  if (s.common.what != cli::request::run) throw py::value_error(line.name() + ": --help and --version ask for no run");
  return as_dict(s);
}

// The options of `line`: (name, value) with value as --help shows it ("" for a flag).
template <class S>
std::vector<std::pair<std::string, std::string>> options_of(const cli::command_line<S>& line) {
  // The pairs own copies of the texts, so they stay valid after `line` is gone.
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& row : line.rows()) out.emplace_back(row.doc.name, row.doc.value);
  return out;
}

}  // namespace

void bind_options(py::module_& m) {
  m.def(
      "_program_settings",
      [](const std::string& program, const std::vector<std::string>& arguments) -> py::dict {
        // Names are compared exactly, so "Quorvel" falls through to the ValueError. S is deduced
        // from both the command line and the dict function, so pairing those of two programs does
        // not compile.
        if (program == "quorvel") return parsed(quorvel::quorvel_command_line(), arguments, quorvel_dict);
        if (program == "tolvane") return parsed(tolvane::tolvane_command_line(), arguments, tolvane_dict);
        if (program == "marlith") return parsed(marlith::marlith_command_line(), arguments, marlith_dict);
        throw py::value_error("program must be quorvel, tolvane or marlith, not '" + program + "'");
      },
      "program"_a, "arguments"_a,
      "The settings that the program (quorvel, tolvane or marlith) takes from the options `arguments` (a list of "
      "texts such as '--columns=1,2'), as a dict; ValueError with the program's message for an option it refuses.");
  m.def(
      "_program_options",
      [](const std::string& program) {
        if (program == "quorvel") return options_of(quorvel::quorvel_command_line());
        if (program == "tolvane") return options_of(tolvane::tolvane_command_line());
        if (program == "marlith") return options_of(marlith::marlith_command_line());
        throw py::value_error("program must be quorvel, tolvane or marlith, not '" + program + "'");
      },
      "program"_a,
      "The options of the program, in the order of its --help: (name, value) pairs, value as --help names it "
      "('' for a flag, '[=...]' for a value that may be left out).");
}
