/*
 * Matches the words of a command line against a table of options and yields changed settings or
 * the first thing wrong. parse_arguments hands the documentation of its rows to scan_arguments,
 * which works out each option's name and value text and calls back with the row's index. That
 * row's setter stores the value, and can use the read_ converters below, which write their result
 * only on success. A setter's complaint travels back as a `problem` and gets the option's name put
 * in front.
 */
#include "cli/options.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <span>
#include <system_error>
#include <vector>

#include "recordio/escape.h"
#include "recordio/write_free.h"

namespace recordio = quorvel_suite::recordio;

namespace quorvel_suite::cli {

namespace {

// The option goes in twice, alone and as the start of the message, so `text` need not name it
// again.
usage_error error_for(std::string_view option, std::string_view text) {
  return {std::string(option), std::string(option) + ": " + std::string(text)};
}

// The text without one leading '+' (from_chars takes none), unless a sign
// follows it.
std::string_view without_plus(std::string_view text) {
  // A lone "+" is left for from_chars to refuse. "+5" becomes "5", but "+-5" keeps its plus, since
  // without it from_chars would read -5.
  if (text.size() >= 2 && text[0] == '+' && text[1] != '+' && text[1] != '-') text.remove_prefix(1);
  return text;
}

}  // namespace

const std::vector<option_row<common_settings>>& common_option_rows() {
  using row = option_row<common_settings>;
  // Built at the first call and kept from then on, so the returned reference stays valid. The
  // setters of help and version only record the request; scan_arguments looks at `what` after each
  // setter and stops there.
  static const std::vector<row> rows = {
      flag<common_settings>("quiet", "Print no warnings. Failures are still reported.",
                            [](common_settings& c) { c.quiet = true; }),
      flag<common_settings>("strict",
                            "Make every warning about the input a failure: the run ends with exit status 1 before it "
                            "writes a row of results.",
                            [](common_settings& c) { c.strict = true; }),
      flag<common_settings>("skip-comments",
                            "Skip records whose first non-blank character is # as blank records are skipped (they "
                            "still count in the record numbers of messages).",
                            [](common_settings& c) { c.skip_comments = true; }),
      {{"progress", "WHEN",
        "When a run has gone on for two seconds, show on standard error one line, rewritten in place, of what is "
        "done, the rate and the time left, and erase it at the end: never; auto, when standard error is a "
        "terminal; always, also to a file or a pipe, for watching a log as it grows. Never with --quiet; the "
        "output is the same.",
        "auto"},
       [](common_settings& c, std::string_view v) { return recordio::read_progress_mode(v, c.progress); }},
      flag<common_settings>("help", "Print this help and exit, reading and writing no file.",
                            [](common_settings& c) { c.what = request::help; }),
      flag<common_settings>("version", "Print the name and version and exit.",
                            [](common_settings& c) { c.what = request::version; }),
  };
  return rows;
}

const std::vector<option_doc>& common_options() {
  // Copied in the order of the rows, so a position in one list is the same position in the other.
  static const std::vector<option_doc> docs = [] {
    std::vector<option_doc> d;
    for (const auto& row : common_option_rows()) d.push_back(row.doc);
    return d;
  }();
  return docs;
}

// Settings stored before a failing argument stay changed; parse_arguments then drops them and
// returns only the error. `options` must be in the order of the rows behind `apply`, since the
// index is all that identifies the row.
std::optional<usage_error> scan_arguments(std::span<const std::string_view> args, std::span<const option_doc> options,
                                          common_settings& common,
                                          const std::function<problem(std::size_t, std::string_view)>& apply) {
  bool options_ended = false;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string_view arg = args[k];
    if (!options_ended && arg == "--") {
      options_ended = true;
      continue;
    }
    // A lone "-" and an empty argument are shorter than 2 and so count as positional. After "--" a
    // word such as "--help" is a file name, while "-" still means standard input.
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      if (arg.empty()) return error_for(recordio::quoted(arg), "an empty name is not an input file");
      if (common.input_given)
        return error_for(recordio::quoted(arg), "a second input file; only one may be given (the first was " +
                                                    recordio::quoted(common.input) + ")");
      common.input_given = true;
      common.standard_input = arg == "-";
      common.input = std::string(arg);
      continue;
    }
    // There are no short options, so one dash before other text is refused. A value such as -3
    // gets here only when no option before it has taken it.
    if (arg[1] != '-') return error_for(recordio::quoted(arg), "unknown option");

    const std::string_view body = arg.substr(2);
    const std::size_t eq = body.find('=');
    // Without '=' eq is npos, and substr gives the whole body.
    const std::string_view given = body.substr(0, eq);
    // A name may be shortened to a prefix that only one option has, as
    // getopt_long allows ("--exa" for "--exact"); a full name always wins.
    std::string_view name = given;
    // "--=x" leaves an empty name, which is a prefix of every option; skipping the search makes it
    // unknown instead of ambiguous.
    if (!given.empty()) {
      std::vector<std::string_view> exact, longer;
      for (const option_doc& d : options) {
        if (d.name == given)
          exact.push_back(d.name);
        else if (d.name.starts_with(given))
          longer.push_back(d.name);
      }
      // With the common options alone, "--st" is completed to "strict", while "--s" fails and
      // lists '--strict' and '--skip-comments'. A prefix of nothing stays as given, and the lookup
      // below reports it.
      if (exact.empty() && longer.size() == 1) name = longer.front();
      if (exact.empty() && longer.size() > 1) {
        std::string all;
        for (const std::string_view m : longer) all += (all.empty() ? "'--" : ", '--") + std::string(m) + "'";
        return error_for(recordio::quoted("--" + std::string(given)), "ambiguous option; it could be " + all);
      }
    }
    const std::string spelled = "--" + std::string(name);
    // Tells "--name=" from "--name", which both have an empty inline_value; a flag therefore
    // refuses even "--quiet=".
    const bool has_value = eq != std::string_view::npos;
    const std::string_view inline_value = has_value ? body.substr(eq + 1) : std::string_view();

    const auto no_value = [&]() -> std::optional<usage_error> {
      if (has_value) return error_for(spelled, "takes no value (given " + recordio::quoted(inline_value) + ")");
      return std::nullopt;
    };
    std::size_t index = 0;
    while (index < options.size() && options[index].name != name) ++index;
    if (index == options.size())
      return error_for(has_value ? recordio::quoted(spelled) : recordio::quoted(arg), "unknown option");
    const option_doc& doc = options[index];

    std::string_view value;
    if (doc.value.empty()) {
      if (auto e = no_value()) return e;
    } else if (doc.value.front() == '[') {
      // The value may be left out: only "--name=value" gives one; "--name="
      // gives none by mistake.
      if (has_value && inline_value.empty()) {
        // Drops the brackets: "[=deconvolved]" becomes "=deconvolved", which can follow the
        // option's name directly.
        const std::string shape = doc.value.substr(1, doc.value.size() - 2);
        return error_for(spelled, "an empty value (give " + spelled + " alone, or " + spelled + shape + ")");
      }
      // Empty for the bare name, so the setter must accept empty text as "no value given". The
      // next argument is not consumed and is scanned on its own.
      value = inline_value;
    } else if (has_value) {
      value = inline_value;
    } else if (k + 1 < args.size()) {
      // The next word is taken whatever it looks like, which lets "--name -3" pass a negative
      // number; "--strict" in that place would be the value too. Advancing k keeps the word from
      // being scanned again.
      value = args[++k];
    } else {
      return error_for(spelled, "missing value (" + spelled + "=" + doc.value + ")");
    }
    if (auto p = apply(index, value)) return error_for(spelled, *p);
    if (common.what != request::run) return std::nullopt;
  }
  // Under --strict every warning is looked for, --quiet or not.
  if (common.strict) common.quiet = false;
  return std::nullopt;
}

std::string table_name(const common_settings& common) {
  // On standard input common.input holds "-", which would tell a reader of the message little.
  return common.standard_input ? std::string("standard input") : recordio::escaped(common.input);
}

// The views point into argv, which must outlive them. An argc of 0 or 1 gives an empty list.
std::vector<std::string_view> argument_list(int argc, const char* const* argv) {
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

usage_error option_conflict(std::string_view option, std::string_view text) { return error_for(option, text); }

problem read_integer(std::string_view text, std::int32_t least, std::int32_t most, std::string_view what,
                     std::int32_t& out) {
  const std::string_view digits = without_plus(text);
  // Parsed in 64 bits so that a number beyond `most` can still be compared: 3000000000 fits here
  // and is then reported as too large.
  std::int64_t v = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // from_chars stops at the first character that does not fit, so "12x" leaves ptr short of the
  // end. On overflow it still moves ptr past the digits, which keeps `whole` true for a number of
  // thirty digits.
  const bool whole = r.ptr == digits.data() + digits.size() && !digits.empty();
  if (r.ec == std::errc() && whole && v >= least && v <= most) {
    out = static_cast<std::int32_t>(v);
    return std::nullopt;
  }
  // `whole` comes first because it rules out empty text before digits[0] is read. The minus test
  // sends numbers far below the range to the general message.
  const bool too_large =
      whole && (r.ec == std::errc::result_out_of_range || (r.ec == std::errc() && v > most)) && digits[0] != '-';
  // For a smaller limit the words about 32-bit integers would be untrue, so `what` explains the
  // range instead.
  if (too_large && most == std::numeric_limits<std::int32_t>::max())
    return recordio::quoted(text) + " is larger than " + std::to_string(most) + ", the largest 32-bit integer";
  return recordio::quoted(text) + " is not " + std::string(what);
}

// The upper end passed here selects read_integer's message about 32-bit integers for numbers too
// large; 0 with `least` 1 gives "'0' is not a count of 1 or more".
problem read_count(std::string_view text, std::int32_t least, std::int32_t& out) {
  return read_integer(text, least, std::numeric_limits<std::int32_t>::max(),
                      "a count of " + std::to_string(least) + " or more", out);
}

problem read_real(std::string_view text, real_range range, double& out) {
  const std::string_view digits = without_plus(text);
  double v = 0.0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // An out-of-range result is let through because the text is a well-formed number; 1e400 and
  // 1e-400 both get the message after this one.
  if (r.ptr != digits.data() + digits.size() || digits.empty() ||
      (r.ec != std::errc() && r.ec != std::errc::result_out_of_range))
    return recordio::quoted(text) + " is not a number";
  if (r.ec == std::errc::result_out_of_range)
    return recordio::quoted(text) +
           " lies outside the range of double precision (it does not round to a finite, non-zero value)";
  // from_chars also reads "nan" and "inf", so these are sorted out by value.
  if (std::isnan(v) || (range != real_range::extended && std::isinf(v)))
    return recordio::quoted(text) + " is not a " + (range == real_range::extended ? "number" : "finite number");
  // -0.0 equals 0, so it is refused here but accepted as non_negative.
  if (range == real_range::positive && !(v > 0.0)) return recordio::quoted(text) + " is not a positive number";
  if (range == real_range::non_negative && !(v >= 0.0)) return recordio::quoted(text) + " is not a number of 0 or more";
  out = v;
  return std::nullopt;
}

problem read_range(std::string_view text, bool infinite_ends, double& lo, double& hi) {
  const std::size_t comma = text.find(',');
  // "1,2,3" fails here, while "1," passes and fails in read_real on its empty half.
  if (comma == std::string_view::npos || text.find(',', comma + 1) != std::string_view::npos)
    return recordio::quoted(text) + " is not a range LO,HI (two numbers and a comma)";
  // Both ends are read into locals, so lo and hi change together or not at all.
  double a = 0.0;
  double b = 0.0;
  const real_range ends = infinite_ends ? real_range::extended : real_range::finite;
  if (auto e = read_real(text.substr(0, comma), ends, a)) return "in " + recordio::quoted(text) + ", " + *e;
  if (auto e = read_real(text.substr(comma + 1), ends, b)) return "in " + recordio::quoted(text) + ", " + *e;
  // Equal ends are refused as well, such as 2,2 or inf,inf.
  if (!(a < b)) return recordio::quoted(text) + " is an empty range: LO must be less than HI";
  lo = a;
  hi = b;
  return std::nullopt;
}

problem read_path(std::string_view text, std::string& out) {
  if (text.empty()) return std::string("an empty name is not a file name");
  out = std::string(text);
  return std::nullopt;
}

std::string real_text(double x) {
  std::string out;
  recordio::append_real(out, x);
  return out;
}

// `decimal` is printed as passed and not compared with x; the caller must keep the two in step.
std::string single_text(double x, std::string_view decimal) {
  return real_text(x) + " (" + std::string(decimal) + " rounded to single precision)";
}

// header_records_row passes the default-constructed setting, so the printed default is the one in
// force.
option_doc header_records_doc(std::int32_t fallback) {
  return {"header-records", "N",
          "Skip the first N non-blank records of the table as its header; blank records are not counted.",
          std::to_string(fallback)};
}

}  // namespace quorvel_suite::cli
