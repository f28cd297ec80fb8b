// The command line of the record module: the argument walk (--name=value,
// --name value, "--", "-"), the value converters, the help and version texts,
// and the ends of a command line that asks for no run (child processes).
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "cli/manual.h"
#include "cli/options.h"
#include "cli/run_program.h"
#include "cli/suite_version.h"
#include "e2e.h"
#include "programs/marlith/marlith_settings.h"
#include "programs/quorvel/quorvel_settings.h"
#include "programs/tolvane/tolvane_settings.h"
#include "recordio/units.h"
#include "support/run_ending.h"

namespace recordio = quorvel_suite::recordio;
namespace cli = quorvel_suite::cli;
namespace quorvel = quorvel_suite::quorvel;
namespace tolvane = quorvel_suite::tolvane;
namespace marlith = quorvel_suite::marlith;

namespace {

namespace fs = std::filesystem;

constexpr double inf = std::numeric_limits<double>::infinity();

// --- value converters ---------------------------------------------------

struct count_case {
  std::string_view text;
  // The lower bound handed to read_count, which also shapes the refusal: '0' is taken when this is
  // 0, and refused as "not a count of 1 or more" when it is 1.
  std::int32_t least;
  bool ok;
  std::int32_t value;        // when ok
  std::string_view message;  // when not
};

// Runs each text through read_count with its own lower bound and checks both results: the returned
// problem text, which is empty on success, and the stored integer.
TEST(ReadCount, TakesWholeNumbersInRangeAndSaysWhyNot) {
  // The whole text has to be the number, so a leading blank, a trailing letter, a fraction or an
  // exponent is refused. The upper limit is met from both sides: 2147483647 is taken and
  // 2147483648 is not. Digits beyond the integer type are reported by sign: the huge positive text
  // is "larger than 2147483647", the huge negative one is simply not a count.
  const count_case cases[] = {
      {"6000", 1, true, 6000, ""},
      {"+7", 1, true, 7, ""},
      {"0", 0, true, 0, ""},
      {"2147483647", 1, true, 2147483647, ""},
      {"0", 1, false, 0, "'0' is not a count of 1 or more"},
      {"-1", 0, false, 0, "'-1' is not a count of 0 or more"},
      {"1.5", 1, false, 0, "'1.5' is not a count of 1 or more"},
      {"1e3", 1, false, 0, "'1e3' is not a count of 1 or more"},
      {"12x", 1, false, 0, "'12x' is not a count of 1 or more"},
      {" 12", 1, false, 0, "' 12' is not a count of 1 or more"},
      {"", 1, false, 0, "'' is not a count of 1 or more"},
      {"+-3", 1, false, 0, "'+-3' is not a count of 1 or more"},
      {"2147483648", 1, false, 0, "'2147483648' is larger than 2147483647, the largest 32-bit integer"},
      {"99999999999999999999999", 1, false, 0,
       "'99999999999999999999999' is larger than 2147483647, the largest 32-bit integer"},
      {"-99999999999999999999999", 1, false, 0, "'-99999999999999999999999' is not a count of 1 or more"},
  };
  for (const auto& c : cases) {
    // Each lower bound in the table is 0 or 1, so -42 can never be an accepted value: finding it
    // afterwards proves that nothing was stored.
    std::int32_t out = -42;
    const auto p = cli::read_count(c.text, c.least, out);
    if (c.ok) {
      EXPECT_FALSE(p) << c.text << ": " << p.value_or("");
      EXPECT_EQ(out, c.value) << c.text;
    } else {
      // The fallback text matches no expected message, so a text that is wrongly accepted fails
      // here as a mismatch instead of reading an empty optional.
      EXPECT_EQ(p.value_or("(none)"), c.message) << c.text;
      EXPECT_EQ(out, -42) << c.text << ": a refused value is not stored";
    }
  }
}

struct real_case {
  std::string_view text;
  cli::real_range range;
  bool ok;
  double value;
  std::string_view message;
};

// Checks which values each real_range admits and which message a refusal carries. Accepted values
// are compared exactly, with no tolerance, because the converter has to give the same binary64
// value as the compiler gives for the literal.
TEST(ReadReal, TakesTheCorrectlyRoundedBinary64AndRefusesWhatMakesNoSense) {
  using cli::real_range;
  // The range decides the wording as well as the verdict: 'nan' is "not a finite number" under
  // finite but "not a number" under extended, and 'inf' under positive fails for not being finite.
  // '-0' is refused as positive since it compares equal to zero. 4.9e-324, the smallest subnormal,
  // is still accepted, while 1e-999 would round to zero and is refused instead of becoming 0.
  const real_case cases[] = {
      {"0.001", real_range::positive, true, 0.001, ""},
      {"0.1", real_range::finite, true, 0.1, ""},
      {"-8", real_range::finite, true, -8.0, ""},
      {"+2.5", real_range::positive, true, 2.5, ""},
      {"1e-300", real_range::positive, true, 1e-300, ""},
      {"4.9e-324", real_range::positive, true, 4.9e-324, ""},
      {".5", real_range::finite, true, 0.5, ""},
      {"0", real_range::non_negative, true, 0.0, ""},
      {"-inf", real_range::extended, true, -inf, ""},
      {"Infinity", real_range::extended, true, inf, ""},
      {"0", real_range::positive, false, 0, "'0' is not a positive number"},
      {"-0", real_range::positive, false, 0, "'-0' is not a positive number"},
      {"-1", real_range::non_negative, false, 0, "'-1' is not a number of 0 or more"},
      {"nan", real_range::finite, false, 0, "'nan' is not a finite number"},
      {"NaN", real_range::extended, false, 0, "'NaN' is not a number"},
      {"inf", real_range::positive, false, 0, "'inf' is not a finite number"},
      {"1e999", real_range::finite, false, 0,
       "'1e999' lies outside the range of double precision (it does not round to a finite, non-zero value)"},
      {"1e-999", real_range::positive, false, 0,
       "'1e-999' lies outside the range of double precision (it does not round to a finite, non-zero value)"},
      {"abc", real_range::finite, false, 0, "'abc' is not a number"},
      {"0x10", real_range::finite, false, 0, "'0x10' is not a number"},
      {"1,5", real_range::finite, false, 0, "'1,5' is not a number"},
      {"5 ", real_range::finite, false, 0, "'5 ' is not a number"},
      {"", real_range::finite, false, 0, "'' is not a number"},
  };
  for (const auto& c : cases) {
    // No case has the value 42, so this start value shows both a missing store on success and an
    // unwanted one on refusal.
    double out = 42.0;
    const auto p = cli::read_real(c.text, c.range, out);
    if (c.ok) {
      EXPECT_FALSE(p) << c.text << ": " << p.value_or("");
      EXPECT_EQ(out, c.value) << c.text;
    } else {
      EXPECT_EQ(p.value_or("(none)"), c.message) << c.text;
      EXPECT_EQ(out, 42.0) << c.text;
    }
  }
}

// A range is two reals around one comma with LO strictly below HI. A problem in one end is
// reported with the whole argument and the faulty part, as in "in '-8, 8', ' 8' is not a number".
TEST(ReadRange, TakesLoCommaHiWithLoBelowHi) {
  struct range_case {
    std::string_view text;
    // Passed on to read_range: with true an end may be infinite, so '-inf,5' is taken; with false
    // '-inf,8' is refused because of its first end.
    bool infinite_ends;
    bool ok;
    double lo, hi;
    std::string_view message;
  };
  // Allowing infinite ends does not relax the order: 'inf,inf' is still empty, because inf is not
  // less than inf. Equal finite ends, as in '1,1', are refused for the same reason.
  const range_case cases[] = {
      {"-8,8", false, true, -8.0, 8.0, ""},
      {"-30,+30", false, true, -30.0, 30.0, ""},
      {"0.1,0.3", false, true, 0.1, 0.3, ""},
      {"-inf,inf", true, true, -inf, inf, ""},
      {"-inf,5", true, true, -inf, 5.0, ""},
      {"-inf,8", false, false, 0, 0, "in '-inf,8', '-inf' is not a finite number"},
      {"8,-8", false, false, 0, 0, "'8,-8' is an empty range: LO must be less than HI"},
      {"1,1", false, false, 0, 0, "'1,1' is an empty range: LO must be less than HI"},
      {"inf,inf", true, false, 0, 0, "'inf,inf' is an empty range: LO must be less than HI"},
      {"nan,1", true, false, 0, 0, "in 'nan,1', 'nan' is not a number"},
      {"5", false, false, 0, 0, "'5' is not a range LO,HI (two numbers and a comma)"},
      {"1,2,3", false, false, 0, 0, "'1,2,3' is not a range LO,HI (two numbers and a comma)"},
      {",8", false, false, 0, 0, "in ',8', '' is not a number"},
      {"-8, 8", false, false, 0, 0, "in '-8, 8', ' 8' is not a number"},
  };
  for (const auto& c : cases) {
    // Two different start values, neither of them in the table, so exchanged ends would show too.
    // In '-8, 8' the first end is readable and the second is not, yet lo must stay 42: neither end
    // may be stored before the whole range has been accepted.
    double lo = 42.0;
    double hi = 43.0;
    const auto p = cli::read_range(c.text, c.infinite_ends, lo, hi);
    if (c.ok) {
      EXPECT_FALSE(p) << c.text << ": " << p.value_or("");
      EXPECT_EQ(lo, c.lo) << c.text;
      EXPECT_EQ(hi, c.hi) << c.text;
    } else {
      EXPECT_EQ(p.value_or("(none)"), c.message) << c.text;
      EXPECT_EQ(lo, 42.0) << c.text;
      EXPECT_EQ(hi, 43.0) << c.text;
    }
  }
}

// Quoted text ends up in one-line messages, so bytes that a terminal would act on or hide have to
// come out as visible escapes, while printable UTF-8 passes unchanged.
TEST(Quoted, ShowsControlBytesAndBrokenUtf8Escaped) {
  using recordio::quoted;
  EXPECT_EQ(quoted("test.dat"), "'test.dat'");
  EXPECT_EQ(quoted(""), "''");
  // Quotes inside the text are not escaped, so the result is meant for reading and cannot be split
  // again at its quotes.
  EXPECT_EQ(quoted("χ''(ω).dat"), "'χ''(ω).dat'");
  EXPECT_EQ(quoted("\x1b[2J"), "'\\x1b[2J'");
  // The length is given explicitly because a string_view made from the bare literal would stop at
  // the NUL and hold only 'a'.
  EXPECT_EQ(quoted(std::string_view("a\0b", 3)), "'a\\0b'");
  EXPECT_EQ(quoted("a\rb\n\t\x7f"), "'a\\rb\\n\\t\\x7f'");
  EXPECT_EQ(quoted("\xef\xbb\xbf-9"), "'<BOM>-9'");             // a byte-order mark is invisible
  // Only the lead byte is escaped: the '(' after it is no continuation byte, so it is kept as a
  // character of its own.
  EXPECT_EQ(quoted("\xc3("), "'\\xc3('");                       // a broken sequence
  EXPECT_EQ(quoted("\xc0\xaf"), "'\\xc0\\xaf'");                // an overlong one
  EXPECT_EQ(quoted("\xc2\x9b"), "'\\xc2\\x9b'");                // C1 control (CSI)
  EXPECT_EQ(quoted("\xed\xa0\x80"), "'\\xed\\xa0\\x80'");       // a surrogate
  // This sequence is well-formed UTF-8, unlike the surrogate above, but it is escaped all the same
  // because it would reorder the text shown after it.
  EXPECT_EQ(quoted("\xe2\x80\xae"), "'\\xe2\\x80\\xae'");       // right-to-left override
  EXPECT_EQ(quoted("\xf0\x9f\x98\x80"), "'\xf0\x9f\x98\x80'");  // printable, four bytes
}

// real_text gives the shortest digits that read back as the same double, so 0.001 stays "0.001"
// and 1e6 takes the exponent form.
TEST(DefaultTexts, ShortestRoundTripAndTheSinglePrecisionNote) {
  EXPECT_EQ(cli::real_text(-8.0), "-8");
  EXPECT_EQ(cli::real_text(0.001), "0.001");
  EXPECT_EQ(cli::real_text(1e6), "1e+06");
  // Widening 0.01f to double is exact, so the digits show the binary32 value that is really used.
  // The second argument supplies the decimal that was rounded, which can no longer be told from
  // the double.
  EXPECT_EQ(cli::single_text(static_cast<double>(0.01f), "0.01"),
            "0.009999999776482582 (0.01 rounded to single precision)");
  EXPECT_EQ(cli::single_text(static_cast<double>(0.3f), "0.3"),
            "0.30000001192092896 (0.3 rounded to single precision)");
}

// --- the texts ----------------------------------------------------------

const cli::program_text* const programs[] = {&quorvel::quorvel_command_line().text(),
                                             &tolvane::tolvane_command_line().text(),
                                             &marlith::marlith_command_line().text()};

// Counts the characters of UTF-8 text by skipping continuation bytes, those of the form 10xxxxxx.
// 'χ' is the bytes 0xCF 0x87: the first counts, the second does not, which gives 1. Each code
// point is taken as one column wide.
std::size_t columns(std::string_view s) {
  std::size_t n = 0;
  for (const char c : s)
    if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) ++n;
  return n;
}

TEST(HelpText, ListsEveryOptionOfTheTableWithItsDefault) {
  for (const auto* text : programs) {
    const std::string help = cli::help_text(*text);
    SCOPED_TRACE(text->name);
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with" and
    // a usage line further down does not count.
    EXPECT_EQ(help.rfind("Usage: " + text->name + " [OPTION]... [FILE]\n", 0), 0u);
    // A copy, so that the common options can be appended without changing the program's own table.
    std::vector<cli::option_doc> all = text->options;
    all.insert(all.end(), cli::common_options().begin(), cli::common_options().end());
    for (const auto& o : all) {
      EXPECT_FALSE(o.help.empty()) << o.name;
      // A value that may be left out stands in its brackets: --temperature[=deconvolved].
      const bool optional = !o.value.empty() && o.value.front() == '[';
      // An option without a value is just its name, a bracketed value follows the name directly,
      // and any other value is joined by '=', as in --poles=N.
      const std::string spelled = "\n  --" + o.name + (o.value.empty() || optional ? o.value : "=" + o.value);
      // The blank or newline after the spelling marks its end; without it, an option whose name or
      // value begins another one's would be found inside the longer entry.
      EXPECT_TRUE(help.find(spelled + " ") != std::string::npos || help.find(spelled + "\n") != std::string::npos)
          << o.name;
      if (!o.fallback.empty()) {
        // The default may be broken across lines; compare with blanks folded.
        std::string folded;
        // Runs of blanks and newlines become one blank, and leading ones are dropped, so
        // "Default:\n      0.001." compares as "Default: 0.001.".
        for (const char c : help) {
          if (c == '\n' || c == ' ') {
            if (!folded.empty() && folded.back() != ' ') folded += ' ';
          } else {
            folded += c;
          }
        }
        EXPECT_NE(folded.find("Default: " + o.fallback + "."), std::string::npos) << o.name;
      }
    }
    for (const char* section : {"\nOptions:\n", "\nInput:\n", "\nOutput:\n", "\nExit status:\n",
                                "\nEnvironment:\n  OMP_NUM_THREADS", "\nExamples:\n", "\nFiles:\n", "\nSee also:\n"})
      EXPECT_NE(help.find(section), std::string::npos) << section;
    for (const char* status : {"\n  0  ", "\n  1  ", "\n  2  "}) EXPECT_NE(help.find(status), std::string::npos);
    // The limit of 79 is in characters, not bytes, so a line with Greek letters is not charged
    // twice for them.
    for (const auto& line : e2e::records(help)) EXPECT_LE(columns(line), 79u) << line;
  }
}

// The first 20 lines get a user going: the usage line, what the program
// computes in one line, the first steps (commands to copy, each with a line
// of text), then the options; the description follows the options.
TEST(HelpText, TheFirstScreenShowsUsageSummaryFirstStepsAndTheOptions) {
  // Walks the help text line by line, with `at` as the index of the next line to explain. The
  // ASSERTs on sizes come before the indexing that relies on them.
  for (const auto* text : programs) {
    SCOPED_TRACE(text->name);
    const std::vector<std::string> lines = e2e::records(cli::help_text(*text));
    ASSERT_GE(lines.size(), 20u);
    EXPECT_EQ(lines[0], "Usage: " + text->name + " " + text->synopsis);
    // The first character is left out on both sides, so it may differ, for instance in case. The
    // help line adds the full stop that the summary itself does not have.
    EXPECT_EQ(lines[1].substr(1), text->summary.substr(1) + ".");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "Getting started:");
    ASSERT_GE(text->first_steps.size(), 2u);
    ASSERT_LE(text->first_steps.size(), 3u);
    // The first runs the program on its fixed file.
    EXPECT_EQ(text->first_steps.front().tag.rfind(text->name + " > ", 0), 0u) << text->first_steps.front().tag;
    // Indices 0 to 3 are the usage line, the summary, the blank line and the heading, all checked
    // above.
    std::size_t at = 4;
    for (const auto& step : text->first_steps) {
      ASSERT_LT(at, lines.size());
      EXPECT_EQ(lines[at], "  " + step.tag);
      EXPECT_EQ(step.tag.rfind(text->name + " ", 0), 0u) << step.tag;
      ++at;
      while (at < lines.size() && lines[at].rfind("      ", 0) == 0) ++at;  // its text
    }
    // at() throws if the walk has reached the end of the text, where operator[] would read out of
    // bounds.
    EXPECT_EQ(lines.at(at), "");
    EXPECT_EQ(lines.at(at + 1), "Options:");
    EXPECT_EQ(lines.at(at + 2).rfind("  --" + text->options.front().name, 0), 0u) << lines.at(at + 2);
    EXPECT_LT(at + 2, 20u) << "the options start past the first screen";
    const std::string help = cli::help_text(*text);
    EXPECT_LT(help.find("\nOptions:\n"), help.find("\nDescription:\n"));
  }
}

// Both tables go into one list, so a name repeated within the program's options and one that is
// also a common option are caught by the same comparison of pairs.
TEST(HelpText, OptionNamesAreUniqueAndNoneShadowsACommonOne) {
  for (const auto* text : programs) {
    std::vector<std::string> names;
    for (const auto& o : text->options) names.push_back(o.name);
    for (const auto& o : cli::common_options()) names.push_back(o.name);
    for (std::size_t i = 0; i < names.size(); ++i)
      for (std::size_t j = i + 1; j < names.size(); ++j) EXPECT_NE(names[i], names[j]) << text->name;
  }
}

TEST(VersionText, NamesTheProgramThePackageAndTheProjectVersion) {
  // The version is joined to its neighbours as adjacent string literals, so SUITE_PROJECT_VERSION
  // has to be defined as a quoted string.
  EXPECT_EQ(cli::version_text(quorvel::quorvel_command_line().text()),
            "quorvel (quorvel-suite) " SUITE_PROJECT_VERSION "\n");
  EXPECT_EQ(cli::version_text(tolvane::tolvane_command_line().text()),
            "tolvane (quorvel-suite) " SUITE_PROJECT_VERSION "\n");
  EXPECT_EQ(cli::version_text(marlith::marlith_command_line().text()),
            "marlith (quorvel-suite) " SUITE_PROJECT_VERSION "\n");
  EXPECT_EQ(std::string(cli::suite_version), SUITE_PROJECT_VERSION);
}

TEST(ManPage, HoldsEverySectionAndOptionInRoff) {
  for (const auto* text : programs) {
    const std::string page = cli::man_page(*text);
    SCOPED_TRACE(text->name);
    for (const char* section :
         {"\n.SH NAME\n", "\n.SH SYNOPSIS\n", "\n.SH DESCRIPTION\n", "\n.SH OPTIONS\n", "\n.SH INPUT\n",
          "\n.SH OUTPUT\n", "\n.SH \"EXIT STATUS\"\n", "\n.SH EXAMPLES\n", "\n.SH FILES\n"})
      EXPECT_NE(page.find(section), std::string::npos) << section;
    for (const auto& o : text->options) {
      std::string escaped;
      // In roff a bare '-' may be set as a typographic hyphen; "\-" keeps it as the character to
      // type. A name such as dry-run is therefore searched for as dry\-run.
      for (const char c : o.name) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
      // The .TP line directly before the tag makes this the option's own entry, not a mention in
      // running text, and the \fR directly after the name fixes where the name ends.
      EXPECT_NE(page.find("\n.TP\n\\fB\\-\\-" + escaped + "\\fR"), std::string::npos) << o.name;
    }
    for (const char c : text->summary) EXPECT_LT(static_cast<unsigned char>(c), 0x80u) << "whatis reads the NAME line";
    // Plain ASCII, every other character as a groff escape; no line starts a request by accident.
    for (const char c : page) EXPECT_LT(static_cast<unsigned char>(c), 0x80u);
    for (const auto& line : e2e::records(page)) {
      if (line.empty()) continue;
      // A '.' or an apostrophe at the start of a line makes roff read it as a request, and text
      // placed there would be lost from the page. Only the requests listed here are expected; .TP
      // and .PP must stand alone on their lines.
      if (line[0] == '.') {
        const bool known = line.rfind(".\\\"", 0) == 0 || line.rfind(".TH ", 0) == 0 || line.rfind(".SH ", 0) == 0 ||
                           line == ".TP" || line == ".PP";
        EXPECT_TRUE(known) << line;
      }
      EXPECT_NE(line[0], '\'') << line;
    }
  }
}

// --- the ends of a command line that asks for no run -------------------------

std::vector<const char*> argv_of(std::initializer_list<const char*> args) { return std::vector<const char*>(args); }

// A default-constructed directory_iterator is the end iterator, so equality means that the
// directory has no entry at all.
bool is_empty_dir(const fs::path& dir) { return fs::directory_iterator(dir) == fs::directory_iterator(); }

TEST(SettingsForRun, HelpAndVersionGoToStandardOutputWithStatus0AndTouchNoFile) {
  struct program {
    const cli::program_text* text;
    // Lambdas without captures convert to this one pointer type, which lets a single loop drive
    // all three programs; the returned settings are dropped.
    void (*run)(int, const char* const*);
  };
  const program list[] = {
      {&quorvel::quorvel_command_line().text(),
       [](int c, const char* const* v) { quorvel::quorvel_command_line().settings_from_arguments(c, v); }},
      {&tolvane::tolvane_command_line().text(),
       [](int c, const char* const* v) { tolvane::tolvane_command_line().settings_from_arguments(c, v); }},
      {&marlith::marlith_command_line().text(),
       [](int c, const char* const* v) { marlith::marlith_command_line().settings_from_arguments(c, v); }},
  };
  for (const auto& p : list) {
    SCOPED_TRACE(p.text->name);
    const fs::path dir = e2e::scratch_dir();
    const std::string name = p.text->name;
    for (const char* request : {"--help", "--version"}) {
      const auto r = e2e::run_function(
          [&] {
            // _exit ends the child without running the exit handlers and static destructors it
            // shares with the test process. Its argument is the status that run_program returns,
            // which is checked below.
            _exit(cli::run_program(name, [&] {
              // The unknown option after the request must not matter, since arguments are taken
              // from left to right. The usage test has the opposite order, '--bogus --help', and
              // there the unknown option wins. The array has no null pointer at its end, so the
              // walk has to go by the count.
              const auto argv = argv_of({name.c_str(), request, "--bogus"});
              p.run(static_cast<int>(argv.size()), argv.data());
              return 91;  // not reached: a request ends the run
            }));
          },
          dir);
      EXPECT_EQ(r.status, 0) << request;
      EXPECT_EQ(r.out, std::string(request) == "--help" ? cli::help_text(*p.text) : cli::version_text(*p.text));
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(is_empty_dir(dir));
    }
  }
}

// Here the parser is called in the test process itself: a usage error arrives as a run_failure
// whose status and line are checked directly, without a child process.
TEST(SettingsForRun, UsageErrorIsOneLineOnStandardErrorWithStatus2) {
  const fs::path dir = e2e::scratch_dir();
  // A file that already exists, so that the checks below can show that a refused command line
  // neither rewrites it nor adds another beside it.
  e2e::write_file(dir / "test.dat", "untouched\n");
  struct usage_case {
    std::vector<const char*> argv;
    std::string err;
  };
  const usage_case cases[] = {
      {{"quorvel", "--poles=0"}, "quorvel: --poles: '0' is not a count of 1 or more (try 'quorvel --help')\n"},
      {{"quorvel", "--poles"}, "quorvel: --poles: missing value (--poles=N) (try 'quorvel --help')\n"},
      {{"quorvel", "--bogus", "--help"}, "quorvel: '--bogus': unknown option (try 'quorvel --help')\n"},
      {{"tolvane", "a.dat", "b.dat"},
       "tolvane: 'b.dat': a second input file; only one may be given (the first was 'a.dat') (try 'tolvane "
       "--help')\n"},
      {{"marlith", "--seed=0"}, "marlith: --seed: '0' is not a seed from 1 to 2147483646 (try 'marlith --help')\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    const probe::in_directory here(dir);
    const int argc = static_cast<int>(c.argv.size());
    const std::string_view program = c.argv[0];
    try {
      if (program == "quorvel") quorvel::quorvel_command_line().settings_from_arguments(argc, c.argv.data());
      if (program == "tolvane") tolvane::tolvane_command_line().settings_from_arguments(argc, c.argv.data());
      if (program == "marlith") marlith::marlith_command_line().settings_from_arguments(argc, c.argv.data());
      // Reached only when no call has thrown, which would mean that the faulty command line was
      // accepted.
      ADD_FAILURE() << "the settings were returned";
    } catch (const recordio::run_failure& f) {
      EXPECT_EQ(f.status(), 2);
      // line() comes without its newline, while the table holds the text as it would appear on
      // standard error, so the newline is added here.
      EXPECT_EQ(f.line() + "\n", c.err);
    }
    EXPECT_EQ(e2e::read_file(dir / "test.dat"), "untouched\n");
    // Counts the directory's entries: test.dat alone gives 1.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  }
}

// Covers the value given as a separate argument, '--poles 5', and a lone '-', which selects
// standard input instead of being taken for an option or a file name.
TEST(SettingsForRun, ARunRequestReturnsTheSettings) {
  const auto argv = argv_of({"quorvel", "--poles", "5", "-"});
  const auto s = quorvel::quorvel_command_line().settings_from_arguments(static_cast<int>(argv.size()), argv.data());
  EXPECT_EQ(s.poles, 5);
  EXPECT_TRUE(s.common.standard_input);
}

// Asking for help normally ends with status 0, but if the text cannot be delivered the run has to
// report that and end with 1.
TEST(SettingsForRun, HelpThatCannotBeWrittenIsAFailure) {
  const fs::path dir = e2e::scratch_dir();
  const auto r = e2e::run_function(
      [] {
        // On Linux each write to /dev/full fails with "No space left on device". Output through
        // stdout is buffered, so the error may appear only at a flush. Status 90 tells a failed
        // redirection apart from the expected 1 and from 91, which would mean that the settings
        // were returned.
        if (std::freopen("/dev/full", "w", stdout) == nullptr) _exit(90);
        _exit(cli::run_program("tolvane", [] {
          const auto argv = argv_of({"tolvane", "--help"});
          tolvane::tolvane_command_line().settings_from_arguments(static_cast<int>(argv.size()), argv.data());
          return 91;
        }));
      },
      dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tolvane: cannot write to standard output: No space left on device\n");
  EXPECT_TRUE(is_empty_dir(dir));
}

}  // namespace
