// The settings of the three programs: the defaults are today's constants bit
// for bit, each option changes what it should and nothing else, and values
// that make no sense give a usage error that names the option.
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "programs/marlith/marlith_settings.h"
#include "programs/quorvel/quorvel_settings.h"
#include "programs/tolvane/tolvane_settings.h"

namespace dispersion = quorvel_suite::dispersion;
namespace recordio = quorvel_suite::recordio;
namespace cli = quorvel_suite::cli;
namespace quorvel = quorvel_suite::quorvel;
namespace tolvane = quorvel_suite::tolvane;
namespace marlith = quorvel_suite::marlith;
namespace transform = quorvel_suite::transform;

namespace {

using marlith::marlith_settings;
using quorvel::quorvel_settings;
using tolvane::tolvane_settings;

// Stands in for the open ends of a range. --window accepts -inf,inf, which transform_good expects
// as these values, while --pole-range refuses an infinite end with an error.
constexpr double inf = std::numeric_limits<double>::infinity();

// A binary64 by its bits, so that -0 and 0, or two NaNs, are told apart.
std::string bits(double x) {
  // The longest finite result is a sign, "1.", 13 hex digits and an exponent such as p-1022, 22
  // characters together, so 40 always hold it and the error code of to_chars needs no check.
  char buf[40];
  // Without a precision, to_chars writes the shortest hex text that still stands for the exact
  // value. 1.5 becomes 1.8p+0, and two doubles one unit in the last place apart give different
  // texts, which a rounded decimal could hide.
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::hex);
  // to_chars writes no terminating null, so the string is built from the start of the buffer up to
  // the returned end pointer.
  return std::string(buf, r.ptr);
}

// Turns the settings shared by the programs into one line of name=value pairs, so that two
// settings can be compared as strings and a failure prints both in full. This part opens the line
// and therefore starts without a space; the parts appended after it bring their own.
std::string describe(const cli::common_settings& c) {
  // Enumerators are cast to their integer value and flags print as 0 or 1, since std::to_string
  // takes numbers. A failing comparison therefore shows a request or progress mode as its number,
  // not its name.
  return "what=" + std::to_string(static_cast<int>(c.what)) + " input=" + c.input +
         " given=" + std::to_string(c.input_given) + " stdin=" + std::to_string(c.standard_input) +
         " quiet=" + std::to_string(c.quiet) + " strict=" + std::to_string(c.strict) +
         " skip_comments=" + std::to_string(c.skip_comments) +
         " progress=" + std::to_string(static_cast<int>(c.progress));
}

// The part for the window, tau grid, width, temperature and extra readings, appended by the
// tolvane and marlith overloads. The scan is optional: its three values are read only when it is
// present, and "none" is printed otherwise, so an absent scan never compares equal to a present
// one.
std::string describe(const transform::transform_settings& t) {
  return " window=" + bits(t.wlo) + "," + bits(t.whi) + " tau=" + bits(t.tau_step) + "," + bits(t.tau_offset) + "," +
         std::to_string(t.ntau) + " fwhm=" + bits(t.fwhm) +
         " temperature=" + std::to_string(static_cast<int>(t.temperature)) + " resolution=" + t.reading.resolution +
         " scan=" +
         (t.reading.scan
              ? bits(t.reading.scan->x1) + "," + bits(t.reading.scan->x2) + "," + std::to_string(t.reading.scan->n)
              : "none") +
         " ratio=" + t.reading.ratio + " fwhm_given=" + std::to_string(t.reading.fwhm_given);
}

// Every field, so that a case sees a change it did not ask for.
std::string describe(const dispersion::beyond_options& b) {
  // The number p is printed whatever the kind of tail is. That is why the case --tail=2 followed
  // by --tail=none must expect p = 2 although the tail is back at its default: the second option
  // resets the kind and leaves p as it was.
  std::string text = " tail=" + std::to_string(static_cast<int>(b.tail)) + "," + bits(b.p) + " anchors=";
  // A semicolon closes each anchor, so both their number and their order show in the text.
  // --anchor=0:1.5 gives "0p+0:1.8p+0;", and the same anchors in another order would fail the
  // comparison.
  for (const dispersion::anchor& a : b.anchors) text += bits(a.w) + ":" + bits(a.x) + ";";
  return text;
}

// Joins the common part, quorvel's own fields and the part for the tail and anchors. A field added
// to the settings must be added here as well, or a case that changes it by accident would still
// pass.
std::string describe(const quorvel_settings& s) {
  return describe(s.common) + " header=" + std::to_string(s.header_records) + " poles=" + bits(s.lowest_pole) + "," +
         bits(s.highest_pole) + "," + std::to_string(s.poles) + " accuracy=" + bits(s.accuracy) +
         " exact=" + std::to_string(s.exact) + " check=" + std::to_string(s.check) + "," + bits(s.check_factor) + "," +
         s.check_report + "," + std::to_string(s.check_status) + " grid_given=" + std::to_string(s.pole_grid_given) +
         " at_rows=" + std::to_string(s.poles_at_rows) + " poles_file=" + s.poles_file +
         " columns=" + std::to_string(s.omega_column) + "," + std::to_string(s.chi_column) + describe(s.beyond);
}

// Prints the row count and the all-rows flag separately, because --rows=5 --all-rows sets the flag
// and still keeps the 5.
std::string describe(const tolvane_settings& s) {
  return describe(s.common) + " header=" + std::to_string(s.header_records) + " rows=" + std::to_string(s.rows) +
         " all=" + std::to_string(s.all_rows) + describe(s.transform);
}

// The seed takes three fields: the state asked for, the number handed to the generator and whether
// the user gave one. They have to be seen apart, because the defaults are 1, 1024 and false while
// --seed=1 gives 1, -1 and true.
std::string describe(const marlith_settings& s) {
  return describe(s.common) + " header=" + std::to_string(s.header_records) + " thin=" + std::to_string(s.thin) +
         " seed=" + std::to_string(s.seed_state) + "," + std::to_string(s.seed) + "," + std::to_string(s.seed_given) +
         " scale=" + bits(s.count_scale) + "," + bits(s.noise_threshold) + " ensemble=" + std::to_string(s.ensemble) +
         " noise_free=" + std::to_string(s.noise_free) + describe(s.transform);
}

// The defaults, spelled as the literal constants of today's drivers.

TEST(Defaults, QuorvelHoldsTodaysConstants) {
  // Value initialisation takes the defaults from the settings type itself, with no parser
  // involved. The lines below pin them to literals; the end of the test then compares them with
  // what the parser returns.
  const quorvel_settings d{};
  EXPECT_EQ(d.common.input, "test.dat");
  EXPECT_FALSE(d.common.input_given);
  EXPECT_FALSE(d.common.standard_input);
  EXPECT_FALSE(d.common.quiet);
  EXPECT_EQ(d.common.what, cli::request::run);
  EXPECT_EQ(d.header_records, 13);
  // Real defaults are compared through bits, so that even a change in the last binary digit fails
  // and the message shows both values exactly.
  EXPECT_EQ(bits(d.lowest_pole), bits(-8.0));
  EXPECT_EQ(bits(d.highest_pole), bits(8.0));
  EXPECT_EQ(d.poles, 6000);
  EXPECT_EQ(bits(d.accuracy), bits(0.001));
  // Checks a derived value, the spacing of the default pole grid: (8 - (-8)) / 6000 = 0.002666...,
  // in the binary64 rounding that this division gives.
  EXPECT_EQ(bits((d.highest_pole - d.lowest_pole) / d.poles), bits(0.0026666666666666666));
  EXPECT_FALSE(d.exact);
  EXPECT_FALSE(d.check);
  EXPECT_EQ(bits(d.check_factor), bits(0.001));
  EXPECT_EQ(d.check_report, "");
  EXPECT_FALSE(d.check_status);
  EXPECT_FALSE(d.pole_grid_given);
  EXPECT_FALSE(d.poles_at_rows);
  EXPECT_EQ(d.poles_file, "");
  // Column numbers count from 1: the --columns option refuses 0 and accepts 1 to 64.
  EXPECT_EQ(d.omega_column, 2);
  EXPECT_EQ(d.chi_column, 5);
  // An empty command line must come out of the parser equal to the plain defaults. This also
  // covers fields with no literal check above, such as strict, progress and the tail, because
  // describe prints them too.
  const auto parsed = quorvel::quorvel_command_line().parse({});
  // The assertion ends the test when the parser returned a usage error instead; std::get on the
  // next line would otherwise throw.
  ASSERT_TRUE(std::holds_alternative<quorvel_settings>(parsed));
  EXPECT_EQ(describe(std::get<quorvel_settings>(parsed)), describe(d));
}

// Holds tolvane's defaults to literals, then checks some points of the tau grid they produce and
// that parsing an empty command line leaves them alone.
TEST(Defaults, TolvaneHoldsTodaysConstants) {
  const tolvane_settings d{};
  EXPECT_EQ(d.common.input, "test_skw.dat");
  EXPECT_EQ(d.header_records, 0);
  EXPECT_EQ(d.rows, 12090);
  EXPECT_FALSE(d.all_rows);
  EXPECT_EQ(bits(d.transform.wlo), bits(-8.0));
  EXPECT_EQ(bits(d.transform.whi), bits(8.0));
  // This is the binary32 value nearest to 0.01, widened to binary64, and not the double 0.01. The
  // two differ from about the eighth significant digit on, so writing 0.01 here would fail. The
  // offset below is 0.3 rounded in the same way.
  EXPECT_EQ(bits(d.transform.tau_step), bits(0.009999999776482582));
  EXPECT_EQ(bits(d.transform.tau_offset), bits(0.30000001192092896));
  EXPECT_EQ(d.transform.ntau, 1000);
  EXPECT_EQ(bits(d.transform.fwhm), bits(10.0));
  // The reference points of the grid.
  EXPECT_EQ(bits(1.0 * d.transform.tau_step - d.transform.tau_offset), bits(-0.2900000121444464));
  // In exact decimals point 30 would be 30 * 0.01 - 0.3 = 0. With the binary32 step and offset it
  // is 0.29999999329... - 0.30000001192... = -1.86e-8, so the default grid has no point exactly at
  // zero. Changing the step or offset to a plain double would move this point.
  EXPECT_EQ(bits(30.0 * d.transform.tau_step - d.transform.tau_offset), bits(-1.862645149230957e-08));
  // The last point of the default grid, with index ntau = 1000: 9.99999977... - 0.30000001... =
  // 9.69999976..., not the round 9.7.
  EXPECT_EQ(bits(1000.0 * d.transform.tau_step - d.transform.tau_offset), bits(9.699999764561653));
  const auto parsed = tolvane::tolvane_command_line().parse({});
  ASSERT_TRUE(std::holds_alternative<tolvane_settings>(parsed));
  EXPECT_EQ(describe(std::get<tolvane_settings>(parsed)), describe(d));
}

// Holds marlith's defaults to literals. Its step, offset, count and width in the transform part
// equal tolvane's, but its window is narrower, -5 to 5 instead of -8 to 8.
TEST(Defaults, MarlithHoldsTodaysConstants) {
  const marlith_settings d{};
  EXPECT_EQ(d.common.input, "test_skw_av_bronze.dat");
  EXPECT_EQ(d.header_records, 0);
  EXPECT_EQ(d.thin, 10);
  // The default seed is the positive number 1024 with state 1, whereas a seed from the command
  // line is stored as a negative number. A run without --seed therefore does not hold the same
  // settings as one with --seed=1.
  EXPECT_EQ(d.seed, 1024);
  EXPECT_EQ(d.seed_state, 1);
  EXPECT_FALSE(d.seed_given);
  EXPECT_EQ(bits(d.count_scale), bits(1000000.0));
  // The threshold belongs to the count scale: it is 1 / 1000000 rounded to binary32 and widened
  // again. Giving --count-scale=1000000 must reproduce exactly these bits, which a case in
  // marlith_good checks.
  EXPECT_EQ(bits(d.noise_threshold), bits(9.999999974752427e-07));
  EXPECT_EQ(bits(d.transform.wlo), bits(-5.0));
  EXPECT_EQ(bits(d.transform.whi), bits(5.0));
  EXPECT_EQ(bits(d.transform.tau_step), bits(0.009999999776482582));
  EXPECT_EQ(bits(d.transform.tau_offset), bits(0.30000001192092896));
  EXPECT_EQ(d.transform.ntau, 1000);
  EXPECT_EQ(bits(d.transform.fwhm), bits(10.0));
  // As for the other two programs, parsing nothing must give back the settings of a
  // default-constructed object.
  const auto parsed = marlith::marlith_command_line().parse({});
  ASSERT_TRUE(std::holds_alternative<marlith_settings>(parsed));
  EXPECT_EQ(describe(std::get<marlith_settings>(parsed)), describe(d));
}

// A command line and what it should change in the defaults.
template <class S>
struct good_case {
  // Views are enough here, because the tables of good cases are written with string literals,
  // which live as long as the program. A case built from a temporary string would leave a dangling
  // view; bad_case owns its strings for that reason.
  std::vector<std::string_view> args;
  // Receives a default-constructed S and applies the effect that the arguments should have. A case
  // without an effect has an empty body, which states that the parsed settings must equal the
  // defaults.
  std::function<void(S&)> change;
};

// A command line, the option that the error names, and its message.
struct bad_case {
  // Owned strings, not views, because common_bad_cases builds some arguments at run time, such as
  // "--" + program_option.
  std::vector<std::string> args;
  // An option that the parser recognised stands here by its full name, as in --poles. An argument
  // it could not place stands in single quotes as typed, as in '--bogus', and with control
  // characters escaped.
  std::string option;
  // The complete text, compared character by character. It begins with the option text and a
  // colon, so rewording an error in a program means changing its case here too.
  std::string message;
};

// Parses each command line, applies the expected change to fresh defaults and compares the two by
// their describe texts. S is deduced from the table, and parse must return a variant that holds
// either S or a usage_error. The describe overloads have to be declared above this template: the
// settings types live in other namespaces, so argument-dependent lookup would not find an overload
// added further down.
template <class S, class Parse>
void expect_good(const std::vector<good_case<S>>& cases, Parse parse) {
  for (const auto& c : cases) {
    // The joined arguments label a failure, since the loop checks many command lines at one source
    // position.
    std::string line;
    for (const auto a : c.args) line += std::string(a) + " ";
    const auto parsed = parse(c.args);
    // An unexpected error is recorded with its message and the loop goes on with the next case.
    // Without the continue, std::get<S> below would throw and the remaining cases would not run.
    if (const auto* e = std::get_if<cli::usage_error>(&parsed)) {
      ADD_FAILURE() << line << ": " << e->message;
      continue;
    }
    // A new object for each case, so that the change of one case cannot leak into the next.
    S expected{};
    c.change(expected);
    // Comparing the whole description and not just the changed field catches side effects: an
    // option that also altered something its case does not mention fails here.
    EXPECT_EQ(describe(std::get<S>(parsed)), describe(expected)) << line;
  }
}

// The counterpart of expect_good for command lines that must be refused. Both the option named by
// the error and its message have to match, and an accepted line is a failure.
template <class S, class Parse>
void expect_bad(const std::vector<bad_case>& cases, Parse parse) {
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    // The parser takes a span of views, so views are laid over the strings that the case owns. The
    // case outlives the call, which keeps them valid while the arguments are parsed.
    const std::vector<std::string_view> args(c.args.begin(), c.args.end());
    const auto parsed = parse(args);
    const auto* e = std::get_if<cli::usage_error>(&parsed);
    // A null pointer means that the variant holds settings, so the line was accepted. The continue
    // keeps the checks below from dereferencing it.
    if (e == nullptr) {
      ADD_FAILURE() << line << ": accepted";
      continue;
    }
    // The option is checked apart from the message, because with several options on the line the
    // error could otherwise blame the wrong one.
    EXPECT_EQ(e->option, c.option) << line;
    EXPECT_EQ(e->message, c.message) << line;
  }
}

// Every option of the program's table, and the common ones, has a good case.
template <class S>
void expect_every_option_covered(const std::vector<good_case<S>>& cases, const cli::program_text& text) {
  // Collects the option names that occur in the good cases, without their dashes and values. From
  // --poles=100 the search finds '=' at 7, so 7 - 2 = 5 characters are taken, giving "poles".
  // Without '=' the search returns npos, and substr cuts the huge length at the end of the word.
  std::set<std::string> given;
  // The separator "--" on its own is passed over by the size test. Other words are taken as
  // spelled: "--exa" adds "exa" and does not count for exact, so an option needs a case with its
  // full name. Names the program does not have, such as "bogus", do no harm, as the set is only
  // searched for known ones.
  for (const auto& c : cases)
    for (const auto a : c.args)
      if (a.rfind("--", 0) == 0 && a.size() > 2) given.insert(std::string(a.substr(2, a.find('=') - 2)));
  // Copies the program's own option table and appends the common options. A new entry in either
  // table makes this check fail until a good case uses it.
  std::vector<cli::option_doc> all = text.options;
  all.insert(all.end(), cli::common_options().begin(), cli::common_options().end());
  // A set holds a name at most once, so the count is 1 for an option that has a case and 0 for one
  // that does not, however many cases use it.
  for (const auto& o : all) EXPECT_EQ(given.count(o.name), 1u) << "no case sets --" << o.name;
}

// The cases that every program shares: input path, "-", "--", --quiet,
// --help and --version.
template <class S>
std::vector<good_case<S>> common_good_cases() {
  // The lambdas touch s.common and nothing else, which is why one table serves the settings of all
  // three programs. What a program adds of its own is left at that program's defaults.
  return {
      {{}, [](S&) {}},
      {{"data.csv"},
       [](S& s) {
         s.common.input = "data.csv";
         // input_given tells a named file from the built-in default name, so it must be set
         // whenever the command line has an input argument.
         s.common.input_given = true;
       }},
      {{"../other/table.dat"},
       [](S& s) {
         s.common.input = "../other/table.dat";
         s.common.input_given = true;
       }},
      {{"-"},
       [](S& s) {
         // The dash is kept as the input name, and a separate flag says that it means standard
         // input.
         s.common.input = "-";
         s.common.input_given = true;
         s.common.standard_input = true;
       }},
      {{"--", "-"},
       [](S& s) {
         // The separator "--" ends the options but does not take away the meaning of a lone dash:
         // it is still standard input and not a file of that name.
         s.common.input = "-";
         s.common.input_given = true;
         s.common.standard_input = true;
       }},
      {{"--", "--quiet"},
       [](S& s) {
         // After "--" a word that looks like an option is an input file, so quiet stays false
         // here.
         s.common.input = "--quiet";
         s.common.input_given = true;
       }},
      {{"--quiet"}, [](S& s) { s.common.quiet = true; }},
      {{"--quiet", "x.dat", "--quiet"},
       [](S& s) {
         // Options may stand on both sides of the input file, and repeating a flag is the same as
         // giving it once.
         s.common.quiet = true;
         s.common.input = "x.dat";
         s.common.input_given = true;
       }},
      // --strict looks for every warning, so it overrides --quiet.
      {{"--strict"}, [](S& s) { s.common.strict = true; }},
      {{"--quiet", "--strict"}, [](S& s) { s.common.strict = true; }},
      {{"--skip-comments"}, [](S& s) { s.common.skip_comments = true; }},
      {{"--progress=never"}, [](S& s) { s.common.progress = recordio::progress_mode::never; }},
      {{"--progress", "always"}, [](S& s) { s.common.progress = recordio::progress_mode::always; }},
      {{"--progress=always", "--progress=auto"}, [](S&) {}},
      {{"--help"}, [](S& s) { s.common.what = cli::request::help; }},
      {{"--version"}, [](S& s) { s.common.what = cli::request::version; }},
      // A request ends the walk: what follows it is not looked at.
      {{"--help", "--bogus", "a", "b"}, [](S& s) { s.common.what = cli::request::help; }},
      {{"--version", "--help"}, [](S& s) { s.common.what = cli::request::version; }},
  };
}

// Command lines that every program must refuse. The two parameters name one of the calling
// program's options that takes a value, and the placeholder from its help. With "poles" and "N"
// the last case is --poles alone, which must answer "--poles: missing value (--poles=N)".
std::vector<bad_case> common_bad_cases(const std::string& program_option, const std::string& program_value) {
  // Order matters in these cases: --bogus before --help is an error, while in the good cases
  // --help comes first and ends the parsing. A word such as -5 is an unknown option when it stands
  // alone, but a value when it follows an option that needs one. An escape byte in the argument
  // must appear in the message as the four characters \x1b and not as the raw byte.
  return {
      {{"--bogus"}, "'--bogus'", "'--bogus': unknown option"},
      {{"--bogus=3"}, "'--bogus'", "'--bogus': unknown option"},
      {{"-x"}, "'-x'", "'-x': unknown option"},
      {{"-5"}, "'-5'", "'-5': unknown option"},
      {{"--\x1b[2J"}, "'--\\x1b[2J'", "'--\\x1b[2J': unknown option"},
      {{"---"}, "'---'", "'---': unknown option"},
      {{"--bogus", "--help"}, "'--bogus'", "'--bogus': unknown option"},
      {{"--quiet=yes"}, "--quiet", "--quiet: takes no value (given 'yes')"},
      {{"--strict=1"}, "--strict", "--strict: takes no value (given '1')"},
      {{"--help="}, "--help", "--help: takes no value (given '')"},
      {{"--version=2"}, "--version", "--version: takes no value (given '2')"},
      {{"--progress=yes"}, "--progress", "--progress: 'yes' is not never, auto or always"},
      {{"--progress="}, "--progress", "--progress: '' is not never, auto or always"},
      {{"--progress"}, "--progress", "--progress: missing value (--progress=WHEN)"},
      {{"a.dat", "b.dat"}, "'b.dat'", "'b.dat': a second input file; only one may be given (the first was 'a.dat')"},
      {{"-", "-"}, "'-'", "'-': a second input file; only one may be given (the first was '-')"},
      {{"--", "a", "b"}, "'b'", "'b': a second input file; only one may be given (the first was 'a')"},
      {{""}, "''", "'': an empty name is not an input file"},
      {{"--" + program_option},
       "--" + program_option,
       "--" + program_option + ": missing value (--" + program_option + "=" + program_value + ")"},
  };
}

// --- quorvel ------------------------------------------------------------

auto parse_q = [](std::span<const std::string_view> a) { return quorvel::quorvel_command_line().parse(a); };

// Builds quorvel's table: the shared cases first, then one or more for each option of its own. The
// same table serves the parser check and the coverage check.
std::vector<good_case<quorvel_settings>> quorvel_good() {
  using S = quorvel_settings;
  auto cases = common_good_cases<S>();
  const std::vector<good_case<S>> own = {
      {{"--poles=100"},
       [](S& s) {
         s.poles = 100;
         // Set by --poles and by --pole-range alike. It records that the user asked for a grid,
         // which --poles-at-rows and --poles-file cannot be combined with.
         s.pole_grid_given = true;
       }},
      {{"--poles", "100"},
       [](S& s) {
         s.poles = 100;
         s.pole_grid_given = true;
       }},
      {{"--poles=+7"},
       [](S& s) {
         // A leading plus sign is accepted in a count.
         s.poles = 7;
         s.pole_grid_given = true;
       }},
      {{"--poles=2147483647"},
       [](S& s) {
         // 2^31 - 1, the largest count that fits; the bad cases try 3000000000 and expect an
         // error.
         s.poles = 2147483647;
         s.pole_grid_given = true;
       }},
      {{"--poles=5", "--poles=7"},
       [](S& s) {
         // When an option with one value is repeated, the later value replaces the earlier one.
         // --anchor is different: its values add up.
         s.poles = 7;
         s.pole_grid_given = true;
       }},
      {{"--pole-range=-30,30"},
       [](S& s) {
         s.lowest_pole = -30.0;
         s.highest_pole = 30.0;
         s.pole_grid_given = true;
       }},
      {{"--pole-range", "-0.1,0.3"},
       [](S& s) {
         // The value starts with a minus sign and stands as a word of its own. An option that
         // needs a value takes the next word even if it looks like an option.
         s.lowest_pole = -0.1;
         s.highest_pole = 0.3;
         s.pole_grid_given = true;
       }},
      {{"--header-records=0"}, [](S& s) { s.header_records = 0; }},
      {{"--header-records", "1", "data.csv"},
       [](S& s) {
         s.header_records = 1;
         s.common.input = "data.csv";
         s.common.input_given = true;
       }},
      {{"data.csv", "--header-records=1"},
       [](S& s) {
         s.header_records = 1;
         s.common.input = "data.csv";
         s.common.input_given = true;
       }},
      {{"--accuracy=1e-6"}, [](S& s) { s.accuracy = 1e-6; }},
      {{"--accuracy", "0.1"}, [](S& s) { s.accuracy = 0.1; }},
      // 2^-26, the smallest accuracy the quadrature can reach.
      {{"--accuracy=1.4901161193847656e-08"}, [](S& s) { s.accuracy = 0x1p-26; }},
      {{"--poles-at-rows"}, [](S& s) { s.poles_at_rows = true; }},
      {{"--poles-file=w.txt", "--exact"},
       [](S& s) {
         s.poles_file = "w.txt";
         s.exact = true;
       }},
      {{"--poles-file", "-", "table.dat"},
       [](S& s) {
         // The dash is allowed for the poles file here because the table comes from a named file.
         // Asking for standard input for both is one of the bad cases.
         s.poles_file = "-";
         s.common.input = "table.dat";
         s.common.input_given = true;
       }},
      {{"--columns=1,2"},
       [](S& s) {
         // The first number is the column of ω, the second that of χ''.
         s.omega_column = 1;
         s.chi_column = 2;
       }},
      {{"--columns", "7,3"},
       [](S& s) {
         // The ω column may lie to the right of the χ'' column; the two numbers just have to
         // differ.
         s.omega_column = 7;
         s.chi_column = 3;
       }},
      {{"--columns=1,64"},
       [](S& s) {
         s.omega_column = 1;
         // 64 is the highest column number accepted; the bad cases refuse 65.
         s.chi_column = 64;
       }},
      // The widest range whose width is finite, and poles a few units of
      // the last place apart.
      {{"--pole-range=-8e307,8e307"},
       [](S& s) {
         // The width is 1.6e308, below the largest double of about 1.798e308. The bad cases use
         // -1e308,1e308, whose width of 2e308 overflows.
         s.lowest_pole = -8e307;
         s.highest_pole = 8e307;
         s.pole_grid_given = true;
       }},
      {{"--pole-range=1,1.000000000000004", "--poles=4"},
       [](S& s) {
         // Just above 1, doubles lie 2^-52, about 2.2e-16, apart, so this range is 18 such steps
         // wide and four poles get about 4.5 steps each. They stay distinct numbers, which the
         // parser insists on.
         s.lowest_pole = 1.0;
         s.highest_pole = 1.000000000000004;
         s.poles = 4;
         s.pole_grid_given = true;
       }},
      {{"--exact"}, [](S& s) { s.exact = true; }},
      {{"--check"}, [](S& s) { s.check = true; }},
      {{"--check-factor=0.01"},
       [](S& s) {
         // Giving a factor switches the check on by itself, without --check on the line.
         s.check = true;
         s.check_factor = 0.01;
       }},
      {{"--check-report", "spikes.txt"},
       [](S& s) {
         // A report file switches the check on as well.
         s.check = true;
         s.check_report = "spikes.txt";
       }},
      {{"--check-report=-"},
       [](S& s) {
         s.check = true;
         s.check_report = "-";
       }},
      {{"--check-status", "--check"},
       [](S& s) {
         s.check = true;
         s.check_status = true;
       }},
      // A prefix that only one option has stands for it; a full name wins
      // over the longer names it begins.
      {{"--exa"}, [](S& s) { s.exact = true; }},
      {{"--check-f=0.01"},
       [](S& s) {
         // An abbreviated name can carry its value after '=' like the full one. "check-f" fits
         // just check-factor, whereas "che" in the bad cases fits four options and is refused.
         s.check = true;
         s.check_factor = 0.01;
       }},
      {{"--pole-r", "-1,1"},
       [](S& s) {
         // "pole-r" is enough to tell --pole-range from --poles, --poles-at-rows and --poles-file;
         // the shorter "p" is ambiguous.
         s.lowest_pole = -1.0;
         s.highest_pole = 1.0;
         s.pole_grid_given = true;
       }},
      {{"--qui"}, [](S& s) { s.common.quiet = true; }},
      {{"--header=2"}, [](S& s) { s.header_records = 2; }},
      // Anchors in the order given, the last --tail wins.
      {{"--anchor=0:1.5", "--anchor", "-2.5:-1e-3"},
       [](S& s) {
         // The values accumulate in command-line order, and both forms, with '=' and as a separate
         // word, add to the same list.
         s.beyond.anchors = {{0.0, 1.5}, {-2.5, -1e-3}};
       }},
      {{"--tail=3"},
       [](S& s) {
         // A number as the value selects the power tail and is stored in p; the words fit and none
         // select a kind without a number.
         s.beyond.tail = dispersion::tail_kind::power;
         s.beyond.p = 3.0;
       }},
      {{"--tail=fit"}, [](S& s) { s.beyond.tail = dispersion::tail_kind::fit; }},
      {{"--tail=2", "--tail=none"}, [](S& s) { s.beyond.p = 2.0; }},
  };
  // Inserted behind the shared cases. The order of the table does not matter to the checks, since
  // every case starts from fresh defaults.
  cases.insert(cases.end(), own.begin(), own.end());
  return cases;
}

// Runs the good cases through quorvel's parser, then makes sure that no option of the program is
// without a case.
TEST(QuorvelArguments, EachOptionChangesWhatItShould) {
  const auto cases = quorvel_good();
  expect_good(cases, parse_q);
  expect_every_option_covered(cases, quorvel::quorvel_command_line().text());
}

// Covers values that are wrong in themselves, such as a count of 0, and values that are wrong
// together, such as --exact with --check.
TEST(QuorvelArguments, SenselessValuesAreUsageErrorsNamingTheOption) {
  auto cases = common_bad_cases("poles", "N");
  // For two options that exclude each other the error names a fixed one, whichever came first:
  // --exact is blamed both before --check and after --check-report. The grid cases must be refused
  // because the numbers run out: from 1 to 1.0000000000001 there are about 450 steps between
  // doubles, and from 0 to 1e-320 about 2024, both too few for the default 6000 poles.
  const std::vector<bad_case> own = {
      {{"--poles=0"}, "--poles", "--poles: '0' is not a count of 1 or more"},
      {{"--poles", "-5"}, "--poles", "--poles: '-5' is not a count of 1 or more"},
      {{"--poles=1.5"}, "--poles", "--poles: '1.5' is not a count of 1 or more"},
      {{"--poles=abc"}, "--poles", "--poles: 'abc' is not a count of 1 or more"},
      {{"--poles="}, "--poles", "--poles: '' is not a count of 1 or more"},
      {{"--poles=3000000000"},
       "--poles",
       "--poles: '3000000000' is larger than 2147483647, the largest 32-bit integer"},
      {{"--poles=100", "--poles=0"}, "--poles", "--poles: '0' is not a count of 1 or more"},
      {{"--pole-range=8,-8"}, "--pole-range", "--pole-range: '8,-8' is an empty range: LO must be less than HI"},
      {{"--pole-range=1,1"}, "--pole-range", "--pole-range: '1,1' is an empty range: LO must be less than HI"},
      {{"--pole-range=-inf,8"}, "--pole-range", "--pole-range: in '-inf,8', '-inf' is not a finite number"},
      {{"--pole-range=nan,8"}, "--pole-range", "--pole-range: in 'nan,8', 'nan' is not a finite number"},
      {{"--pole-range=5"}, "--pole-range", "--pole-range: '5' is not a range LO,HI (two numbers and a comma)"},
      {{"--pole-range"}, "--pole-range", "--pole-range: missing value (--pole-range=LO,HI)"},
      {{"--header-records=-1"}, "--header-records", "--header-records: '-1' is not a count of 0 or more"},
      {{"--accuracy=0"}, "--accuracy", "--accuracy: '0' is not a positive number"},
      {{"--accuracy=-0.001"}, "--accuracy", "--accuracy: '-0.001' is not a positive number"},
      {{"--accuracy=nan"}, "--accuracy", "--accuracy: 'nan' is not a finite number"},
      {{"--accuracy=inf"}, "--accuracy", "--accuracy: 'inf' is not a finite number"},
      {{"--accuracy=1e999"},
       "--accuracy",
       "--accuracy: '1e999' lies outside the range of double precision (it does not round to a finite, non-zero "
       "value)"},
      {{"--accuracy=0.001x"}, "--accuracy", "--accuracy: '0.001x' is not a number"},
      {{"--exact=yes"}, "--exact", "--exact: takes no value (given 'yes')"},
      {{"--che"},
       "'--che'",
       "'--che': ambiguous option; it could be '--check', '--check-factor', '--check-report', '--check-status'"},
      {{"--p=5"},
       "'--p'",
       "'--p': ambiguous option; it could be '--pole-range', '--poles', '--poles-at-rows', '--poles-file', "
       "'--progress'"},
      {{"--he"}, "'--he'", "'--he': ambiguous option; it could be '--header-records', '--help'"},
      {{"--check=1"}, "--check", "--check: takes no value (given '1')"},
      {{"--exact", "--check"}, "--exact", "--exact: cannot be combined with --check or its options"},
      {{"--check-report=r.txt", "--exact"}, "--exact", "--exact: cannot be combined with --check or its options"},
      {{"--check-factor=0"}, "--check-factor", "--check-factor: '0' is not a positive number"},
      {{"--check-report="}, "--check-report", "--check-report: an empty name is not a file name"},
      {{"--check-status=1"}, "--check-status", "--check-status: takes no value (given '1')"},
      {{"--accuracy=1.49e-8"},
       "--accuracy",
       "--accuracy: '1.49e-8' is below 2^-26 = 1.4901161193847656e-08, the smallest accuracy the quadrature can "
       "reach: the weights of its 8-point rule sum to 1 - 2^-26 of the 16-point rule's, so no piece would ever pass "
       "its acceptance test and the run would not end"},
      {{"--accuracy=1e-300"},
       "--accuracy",
       "--accuracy: '1e-300' is below 2^-26 = 1.4901161193847656e-08, the smallest accuracy the quadrature can "
       "reach: the weights of its 8-point rule sum to 1 - 2^-26 of the 16-point rule's, so no piece would ever pass "
       "its acceptance test and the run would not end"},
      {{"--pole-range=-1e308,1e308", "--poles=6"},
       "--pole-range",
       "--pole-range: the ends of -1e+308,1e+308 lie too far apart: HI - LO overflows double precision; give a range "
       "whose width is finite"},
      {{"--pole-range=1,1.0000000000001"},
       "--pole-range",
       "--pole-range: 6000 poles on 1,1.0000000000001 are not distinct numbers: poles 1 and 2 are both 1; give fewer "
       "poles or a wider range"},
      {{"--pole-range=0,1e-320"},
       "--pole-range",
       "--pole-range: 6000 poles on 0,1e-320 are not distinct numbers: poles 1 and 2 are both 0; give fewer poles "
       "or a wider range"},
      {{"--poles-at-rows", "--poles-file=w.txt"},
       "--poles-at-rows",
       "--poles-at-rows: cannot be combined with --poles-file"},
      {{"--poles=10", "--poles-at-rows"},
       "--poles-at-rows",
       "--poles-at-rows: cannot be combined with --poles or --pole-range"},
      {{"--poles-file=w.txt", "--pole-range=-1,1"},
       "--poles-file",
       "--poles-file: cannot be combined with --poles or --pole-range"},
      {{"--poles-file=-", "-"}, "--poles-file", "--poles-file: cannot read standard input when the table does"},
      {{"--poles-file="}, "--poles-file", "--poles-file: an empty name is not a file name"},
      {{"--poles-at-rows=1"}, "--poles-at-rows", "--poles-at-rows: takes no value (given '1')"},
      {{"--columns=2,2"}, "--columns", "--columns: '2,2' names one column for both ω and χ''"},
      {{"--columns=0,5"}, "--columns", "--columns: in '0,5', '0' is not a column number from 1 to 64"},
      {{"--columns=2,65"}, "--columns", "--columns: in '2,65', '65' is not a column number from 1 to 64"},
      {{"--columns=2"}, "--columns", "--columns: '2' is not a pair W,X (two column numbers and a comma)"},
      {{"--columns=1,2,3"}, "--columns", "--columns: '1,2,3' is not a pair W,X (two column numbers and a comma)"},
      {{"--columns=a,5"}, "--columns", "--columns: in 'a,5', 'a' is not a column number from 1 to 64"},
      {{"--rows=5"}, "'--rows'", "'--rows': unknown option"},
      {{"--window=-5,5"}, "'--window'", "'--window': unknown option"},
      {{"--anchor=1"}, "--anchor", "--anchor: '1' is not a pair W0:X0 (a pole, a colon and the value of χ' there)"},
      {{"--anchor=1:2:3"},
       "--anchor",
       "--anchor: '1:2:3' is not a pair W0:X0 (a pole, a colon and the value of χ' there)"},
      {{"--anchor=inf:1"}, "--anchor", "--anchor: in 'inf:1', 'inf' is not a finite number"},
      {{"--anchor=1:nan"}, "--anchor", "--anchor: in '1:nan', 'nan' is not a finite number"},
      {{"--anchor=1:2", "--anchor=3:4", "--anchor=-1:5"},
       "--anchor",
       "--anchor: anchor 3 (w = -1) is at the |w| of anchor 1 (w = 1): χ' is even, so ±w are one point"},
      {{"--anchor=1:0", "--anchor=2:0", "--anchor=3:0", "--anchor=4:0", "--anchor=5:0", "--anchor=6:0", "--anchor=7:0",
        "--anchor=8:0", "--anchor=9:0"},
       "--anchor",
       "--anchor: 9 anchors: at most 8 can be given"},
      {{"--tail=0"}, "--tail", "--tail: '0' is not a positive number (or fit, or none)"},
      {{"--tail=inf"}, "--tail", "--tail: 'inf' is not a finite number (or fit, or none)"},
      {{"--tail=101"},
       "--tail",
       "--tail: '101' is above 100, the steepest tail: χ'' falling that fast is gone within a few percent of W"},
      {{"--tail=fitted"}, "--tail", "--tail: 'fitted' is not a number (or fit, or none)"},
  };
  cases.insert(cases.end(), own.begin(), own.end());
  // The settings type is given explicitly because the table of bad cases does not depend on it and
  // the compiler cannot deduce it.
  expect_bad<quorvel_settings>(cases, parse_q);
}

// --- tolvane ------------------------------------------------------------

auto parse_t = [](std::span<const std::string_view> a) { return tolvane::tolvane_command_line().parse(a); };

// The window, tau and fwhm cases, shared by tolvane and marlith.
template <class S>
std::vector<good_case<S>> transform_good() {
  // These cases change s.transform and, where a word is an input file, s.common. They set just the
  // fields an option touches, so each program keeps its own default window in the others.
  return {
      {{"--window=-40,40"},
       [](S& s) {
         s.transform.wlo = -40.0;
         s.transform.whi = 40.0;
       }},
      {{"--window", "-inf,inf"},
       [](S& s) {
         // Infinite ends are allowed for the window. The inequality LO < HI still holds for -inf
         // and inf, but not for inf,inf, which is refused as an empty range.
         s.transform.wlo = -inf;
         s.transform.whi = inf;
       }},
      {{"--window=0,1e300"},
       [](S& s) {
         s.transform.wlo = 0.0;
         s.transform.whi = 1e300;
       }},
      {{"--tau-step=0.001"}, [](S& s) { s.transform.tau_step = 0.001; }},
      {{"--tau-step", "0.01"}, [](S& s) { s.transform.tau_step = 0.01; }},  // as given, not single precision
      {{"--tau-offset=0"}, [](S& s) { s.transform.tau_offset = 0.0; }},
      {{"--tau-offset", "-1"}, [](S& s) { s.transform.tau_offset = -1.0; }},
      {{"--tau-offset=0.3"}, [](S& s) { s.transform.tau_offset = 0.3; }},
      {{"--tau-count=10"}, [](S& s) { s.transform.ntau = 10; }},
      {{"--fwhm=0"},
       [](S& s) {
         s.transform.fwhm = 0.0;
         // A width of 0 is valid, so the value cannot show whether the option was given. The flag
         // does, and a width given together with --resolution is refused.
         s.transform.reading.fwhm_given = true;
       }},
      {{"--fwhm=2.5"},
       [](S& s) {
         s.transform.fwhm = 2.5;
         s.transform.reading.fwhm_given = true;
       }},
      {{"--resolution=r.dat"}, [](S& s) { s.transform.reading.resolution = "r.dat"; }},
      {{"--resolution", "-", "--temperature=deconvolved"},
       [](S& s) {
         // The dash is stored as the name of the resolution table, as it is for the input file.
         s.transform.reading.resolution = "-";
         s.transform.temperature = transform::temperature_mode::deconvolved;
       }},
      {{"--window-scan=4,30,27", "--temperature"},
       [](S& s) {
         // The three parts are the first half-open pair of bounds X1 and X2 and the count N. The
         // scan is refused without --temperature, so the case has to give both.
         s.transform.reading.scan = transform::window_scan{4.0, 30.0, 27};
         s.transform.temperature = transform::temperature_mode::transform;
       }},
      {{"--ratio=b.dat", "--temperature", "--window-scan", "1,2,2"},
       [](S& s) {
         // 2 is the smallest count a scan accepts. The ratio needs --temperature without
         // =deconvolved, so the mode expected here is transform.
         s.transform.reading.ratio = "b.dat";
         s.transform.reading.scan = transform::window_scan{1.0, 2.0, 2};
         s.transform.temperature = transform::temperature_mode::transform;
       }},
      // --temperature takes its value only after '=': a word after it is the input file.
      {{"--temperature"}, [](S& s) { s.transform.temperature = transform::temperature_mode::transform; }},
      {{"--temperature=deconvolved"}, [](S& s) { s.transform.temperature = transform::temperature_mode::deconvolved; }},
      {{"--temp", "deconvolved"},
       [](S& s) {
         // The abbreviation behaves like the full name: it does not consume the next word, so
         // "deconvolved" becomes the input file and the mode is the plain transform.
         s.transform.temperature = transform::temperature_mode::transform;
         s.common.input = "deconvolved";
         s.common.input_given = true;
       }},
      {{"--temperature=deconvolved", "--temperature"},
       [](S& s) { s.transform.temperature = transform::temperature_mode::transform; }},
  };
}

// Refusals shared by tolvane and marlith. No template is needed, since a bad case holds only
// arguments and the expected error, and no settings.
std::vector<bad_case> transform_bad() {
  // A count must be written as a whole number, so 1e3 is refused for --tau-count although it is a
  // valid real number. Some cases are about missing company: --window-scan and --ratio are errors
  // unless --temperature is there too. --resolution with --fwhm is refused in both orders, and the
  // error names --resolution each time.
  return {
      {{"--window=5,-5"}, "--window", "--window: '5,-5' is an empty range: LO must be less than HI"},
      {{"--window=inf,inf"}, "--window", "--window: 'inf,inf' is an empty range: LO must be less than HI"},
      {{"--window=nan,1"}, "--window", "--window: in 'nan,1', 'nan' is not a number"},
      {{"--window=-8"}, "--window", "--window: '-8' is not a range LO,HI (two numbers and a comma)"},
      {{"--tau-step=0"}, "--tau-step", "--tau-step: '0' is not a positive number"},
      {{"--tau-step=-0.01"}, "--tau-step", "--tau-step: '-0.01' is not a positive number"},
      {{"--tau-step=inf"}, "--tau-step", "--tau-step: 'inf' is not a finite number"},
      {{"--tau-offset=inf"}, "--tau-offset", "--tau-offset: 'inf' is not a finite number"},
      {{"--tau-offset=x"}, "--tau-offset", "--tau-offset: 'x' is not a number"},
      {{"--tau-count=0"}, "--tau-count", "--tau-count: '0' is not a count of 1 or more"},
      {{"--tau-count=1e3"}, "--tau-count", "--tau-count: '1e3' is not a count of 1 or more"},
      {{"--fwhm=-1"}, "--fwhm", "--fwhm: '-1' is not a number of 0 or more"},
      {{"--fwhm=nan"}, "--fwhm", "--fwhm: 'nan' is not a finite number"},
      // An empty value is a slip, not the option alone.
      {{"--temperature="},
       "--temperature",
       "--temperature: an empty value (give --temperature alone, or --temperature=deconvolved)"},
      {{"--temperature=F"},
       "--temperature",
       "--temperature: 'F' is not deconvolved (give --temperature alone for F, --temperature=deconvolved for g·F)"},
      {{"--resolution=r.dat", "--fwhm=3"},
       "--resolution",
       "--resolution: --resolution and --fwhm exclude each other: g is that of the resolution table, or that of the "
       "Gaussian of full width WIDTH"},
      {{"--fwhm=10", "--resolution=r.dat"},
       "--resolution",
       "--resolution: --resolution and --fwhm exclude each other: g is that of the resolution table, or that of the "
       "Gaussian of full width WIDTH"},
      {{"--resolution="}, "--resolution", "--resolution: an empty name is not a file name"},
      {{"--window-scan=4,30,27"},
       "--window-scan",
       "--window-scan: the scan reads the temperature: give --temperature as well"},
      {{"--window-scan=4,30", "--temperature"},
       "--window-scan",
       "--window-scan: '4,30' is not X1,X2,N (two numbers and a count, separated by commas)"},
      {{"--window-scan=30,4,27", "--temperature"},
       "--window-scan",
       "--window-scan: '30,4,27' is not a scan outward: X1 must be less than X2"},
      {{"--window-scan=0,4,27", "--temperature"},
       "--window-scan",
       "--window-scan: in '0,4,27', X1: '0' is not a positive number"},
      {{"--window-scan=1,4,1", "--temperature"},
       "--window-scan",
       "--window-scan: in '1,4,1', N: '1' is not a count of 2 or more"},
      {{"--ratio=b.dat"}, "--ratio", "--ratio: the ratio reads the temperature: give --temperature as well"},
      {{"--ratio=b.dat", "--temperature=deconvolved"},
       "--ratio",
       "--ratio: the resolution cancels in F_1/F_2: give --temperature without =deconvolved"},
      {{"--ratio=b.dat", "--temperature", "--resolution=r.dat"},
       "--ratio",
       "--ratio: the resolution cancels in F_1/F_2: give --temperature without --resolution"},
  };
}

// Puts together three tables: the cases shared by the programs, tolvane's own, and the transform
// cases it shares with marlith.
std::vector<good_case<tolvane_settings>> tolvane_good() {
  using S = tolvane_settings;
  auto cases = common_good_cases<S>();
  // --header-records 0 repeats the default, so its expected change is empty.
  const std::vector<good_case<S>> own = {
      {{"--header-records=1"}, [](S& s) { s.header_records = 1; }},
      {{"--header-records", "0"}, [](S&) {}},
      {{"--rows=100"}, [](S& s) { s.rows = 100; }},
      {{"--rows", "20001"}, [](S& s) { s.rows = 20001; }},
      {{"--all-rows"}, [](S& s) { s.all_rows = true; }},
      // The later of the two counts.
      {{"--rows=5", "--all-rows"},
       [](S& s) {
         // The earlier row count stays in the settings when --all-rows follows. In the reverse
         // order --rows=5 clears the flag again, so the case after this one expects all_rows to be
         // false.
         s.rows = 5;
         s.all_rows = true;
       }},
      {{"--all-rows", "--rows=5"}, [](S& s) { s.rows = 5; }},
  };
  cases.insert(cases.end(), own.begin(), own.end());
  // transform_good is built for tolvane_settings here; the expected values not named in a case
  // come from tolvane's window of -8 to 8.
  const auto shared = transform_good<S>();
  cases.insert(cases.end(), shared.begin(), shared.end());
  return cases;
}

// The coverage check reads tolvane's own option table, so the shared transform options count as
// covered through transform_good.
TEST(TolvaneArguments, EachOptionChangesWhatItShould) {
  const auto cases = tolvane_good();
  expect_good(cases, parse_t);
  expect_every_option_covered(cases, tolvane::tolvane_command_line().text());
}

// Besides bad values, this checks that tolvane does not know the options of its neighbours, such
// as --seed and --poles.
TEST(TolvaneArguments, SenselessValuesAreUsageErrorsNamingTheOption) {
  auto cases = common_bad_cases("rows", "N");
  const std::vector<bad_case> own = {
      {{"--header-records=-1"}, "--header-records", "--header-records: '-1' is not a count of 0 or more"},
      {{"--rows=0"}, "--rows", "--rows: '0' is not a count of 1 or more"},
      {{"--rows=-12090"}, "--rows", "--rows: '-12090' is not a count of 1 or more"},
      {{"--all-rows=yes"}, "--all-rows", "--all-rows: takes no value (given 'yes')"},
      {{"--tau-count"}, "--tau-count", "--tau-count: missing value (--tau-count=COUNT)"},
      {{"--seed=2"}, "'--seed'", "'--seed': unknown option"},
      {{"--poles=2"}, "'--poles'", "'--poles': unknown option"},
  };
  cases.insert(cases.end(), own.begin(), own.end());
  const auto shared = transform_bad();
  cases.insert(cases.end(), shared.begin(), shared.end());
  expect_bad<tolvane_settings>(cases, parse_t);
}

// --- marlith ------------------------------------------------------------

auto parse_m = [](std::span<const std::string_view> a) { return marlith::marlith_command_line().parse(a); };

// Builds marlith's table in the same way as tolvane's, with its own cases for thinning, seeds,
// count scale and ensembles between the two shared groups.
std::vector<good_case<marlith_settings>> marlith_good() {
  using S = marlith_settings;
  auto cases = common_good_cases<S>();
  const std::vector<good_case<S>> own = {
      {{"--header-records=2"}, [](S& s) { s.header_records = 2; }},
      {{"--thin=1"}, [](S& s) { s.thin = 1; }},
      {{"--thin", "20"}, [](S& s) { s.thin = 20; }},
      // --seed N starts the generator in state N, handed to it as -N.
      {{"--seed=1"},
       [](S& s) {
         s.seed_state = 1;
         // The sign is part of the setting: state N is stored as -N, while the default seed is a
         // positive number.
         s.seed = -1;
         s.seed_given = true;
       }},
      {{"--seed", "17"},
       [](S& s) {
         s.seed_state = 17;
         s.seed = -17;
         s.seed_given = true;
       }},
      {{"--seed=2147483646"},
       [](S& s) {
         // 2^31 - 2, the largest seed accepted; one more is refused in the bad cases.
         s.seed_state = 2147483646;
         s.seed = -2147483646;
         s.seed_given = true;
       }},
      // The threshold is the binary32 rounding of 1/s.
      {{"--count-scale=1e4"},
       [](S& s) {
         s.count_scale = 1e4;
         // --count-scale sets two fields. The threshold follows from the scale, here 1 / 10000
         // rounded to binary32, and a parser that changed the scale alone would fail this case.
         s.noise_threshold = static_cast<double>(1.0e-4f);
       }},
      {{"--count-scale", "3"},
       [](S& s) {
         s.count_scale = 3.0;
         // 1/3 has no exact binary form, so this case shows the rounding to binary32; leaving the
         // quotient in binary64 would give different bits.
         s.noise_threshold = static_cast<double>(static_cast<float>(1.0 / 3.0));
       }},
      {{"--count-scale=1000000"}, [](S&) {}},  // the same threshold as the constant, bit for bit
      {{"--ensemble=2"}, [](S& s) { s.ensemble = 2; }},
      {{"--noise-free"}, [](S& s) { s.noise_free = true; }},
      // The last seed of an ensemble is the largest there is.
      {{"--ensemble", "11", "--seed=2147483636"},
       [](S& s) {
         // The seeds of an ensemble run upward from the one given: 2147483636 + 11 - 1 =
         // 2147483646, just the largest allowed. With 12 copies the last would be 2147483647,
         // which the bad cases refuse.
         s.ensemble = 11;
         s.seed_state = 2147483636;
         s.seed = -2147483636;
         s.seed_given = true;
       }},
      // 1/s in binary64 falls exactly halfway between two binary32 values, and
      // 1/s itself below that midpoint: the threshold is the binary32 value
      // below it (from a 64-bit quotient), not the even one that rounding the
      // binary64 quotient again would give.
      {{"--count-scale=0.99999600650474818"},
       [](S& s) {
         const double scale = 0.99999600650474818;
         s.count_scale = scale;
         // The quotient is formed in long double and rounded once to binary32. The case needs a
         // long double with more precision than binary64; where the two are the same type, both
         // quotients agree and the check below fails.
         s.noise_threshold = static_cast<double>(static_cast<float>(1.0L / static_cast<long double>(scale)));
         // Guards the case itself: it is useful only if rounding twice really gives another
         // threshold than rounding once. The check runs when expect_good applies the change.
         EXPECT_NE(s.noise_threshold, static_cast<double>(static_cast<float>(1.0 / scale)));
       }},
  };
  cases.insert(cases.end(), own.begin(), own.end());
  const auto shared = transform_good<S>();
  cases.insert(cases.end(), shared.begin(), shared.end());
  return cases;
}

// Uses marlith's parser and option table for the same two checks as the other programs.
TEST(MarlithArguments, EachOptionChangesWhatItShould) {
  const auto cases = marlith_good();
  expect_good(cases, parse_m);
  expect_every_option_covered(cases, marlith::marlith_command_line().text());
}

// Includes the limits that depend on two options at once: an ensemble may not run past the largest
// seed, and it makes no sense together with --noise-free.
TEST(MarlithArguments, SenselessValuesAreUsageErrorsNamingTheOption) {
  auto cases = common_bad_cases("seed", "N");
  // The seed limits follow from the negation: seeds from 1 to 2147483646 are accepted, so 0,
  // negative numbers and 2147483647 are refused. The ensemble error is computed from both options,
  // 2147483636 + 12 - 1 = 2147483647, and names --ensemble and not --seed.
  const std::vector<bad_case> own = {
      {{"--header-records=x"}, "--header-records", "--header-records: 'x' is not a count of 0 or more"},
      {{"--thin=0"}, "--thin", "--thin: '0' is not a count of 1 or more"},
      {{"--seed=0"}, "--seed", "--seed: '0' is not a seed from 1 to 2147483646"},
      {{"--seed=-3"}, "--seed", "--seed: '-3' is not a seed from 1 to 2147483646"},
      // -(2^31 - 1) would be the generator's degenerate seed, a stream of zeros.
      {{"--seed=2147483647"}, "--seed", "--seed: '2147483647' is not a seed from 1 to 2147483646"},
      {{"--seed=1e3"}, "--seed", "--seed: '1e3' is not a seed from 1 to 2147483646"},
      {{"--count-scale=0"}, "--count-scale", "--count-scale: '0' is not a positive number"},
      {{"--count-scale=inf"}, "--count-scale", "--count-scale: 'inf' is not a finite number"},
      {{"--rows=10"}, "'--rows'", "'--rows': unknown option"},
      {{"--ensemble=1"}, "--ensemble", "--ensemble: '1' is not a count of 2 or more"},
      {{"--seed=2147483636", "--ensemble=12"},
       "--ensemble",
       "--ensemble: the seeds 2147483636 to 2147483647 go beyond the largest seed, 2147483646"},
      {{"--noise-free", "--ensemble=3"}, "--ensemble", "--ensemble: every copy of --noise-free would be the same"},
      {{"--noise-free=yes"}, "--noise-free", "--noise-free: takes no value (given 'yes')"},
  };
  cases.insert(cases.end(), own.begin(), own.end());
  const auto shared = transform_bad();
  cases.insert(cases.end(), shared.begin(), shared.end());
  expect_bad<marlith_settings>(cases, parse_m);
}

// Parses one and the same command line with two programs and compares a field that the line does
// not mention.
TEST(MarlithArguments, AWindowOptionKeepsTheOtherDefaultsOfTheProgram) {
  // The shared options change the program's own window, not tolvane's.
  const std::string_view args[] = {"--tau-count=3"};
  // std::get throws if the parser returned a usage error, so a refused line fails the test here
  // without a separate check.
  const auto m = std::get<marlith_settings>(marlith::marlith_command_line().parse(args));
  EXPECT_EQ(m.transform.wlo, -5.0);
  const auto t = std::get<tolvane_settings>(tolvane::tolvane_command_line().parse(args));
  EXPECT_EQ(t.transform.wlo, -8.0);
}

}  // namespace
