// quorvel's findings in words, once for both speakers: the program, which
// names a table by its file and records and writes ω, χ'' and its options,
// and the Python module, which names an argument and its index (omega[17])
// and writes omega, chi'' and its keywords. Each routine words one finding
// of the kernels; the speaker is its first argument.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <quorvel-suite/dispersion/check.h>
#include <quorvel-suite/dispersion/kk_run.h>
#include <quorvel-suite/dispersion/pole_coverage.h>

namespace dispersion = quorvel_suite::dispersion;

namespace quorvel_suite::words {

struct form {
  bool program = true;                      // quorvel's words, else the module's
  std::string (*number)(double) = nullptr;  // a number as the speaker writes it
  const char* omega() const { return program ? "ω" : "omega"; }
  const char* chi() const { return program ? "χ''" : "chi''"; }
};

// A finite number as the programs write it: the shortest decimal that reads back.
std::string shortest(double x);

// The accuracy records of a run (the program has written them to fort.21).
std::string accuracy_records(const form& f, const dispersion::accuracy_tally& t);

// The self-check's `off` of `poles` compared, the worst at w with the value q
// against the exact x on the scale S, and where to look further.
std::string poles_off(const form& f, std::int64_t off, std::int64_t poles, double scale, double w, double q, double x);

// The self-check left poles unchecked for want of memory (`memory` says
// so); the program's from pole `from` on, the module's all.
std::string poles_unchecked(const form& f, const std::string& memory, std::int64_t from);

// What a decreasing frequency does to quorvel's run (the program's row check
// says it after the record that decreases).
std::string decrease_effect(const form& f);

// The module's words of the first decreasing frequency, omega[row] = w
// below omega[row - 1] = before.
std::string first_decrease(const form& f, std::size_t row, double w, double before);

// The module's words of a quadrature that stopped at pole `pole` (from 0),
// w: two rows at one frequency bracket one of its nodes (polint), or the
// failure's own message.
std::string stop_reason(const form& f, bool polint, double w, const std::string& failure);
std::string stopped_at(const form& f, std::size_t pole, const std::string& reason);

// The modes of a run, as the words of a finding depend on them.
enum class mode { quadrature, exact, check };

// What a NaN or an infinity in ω or χ'' of some rows does to a run in mode m.
std::string non_finite_effect(const form& f, mode m);

// The table starts at the frequency w0 above 0; `where` names its first row
// for the program ("FILE, record 14"), nothing for the module.
std::string starts_above_zero(const form& f, const std::string& where, double w0);

// The poles and the range [-W, W] of the table `table` hardly meet (c not
// covered): the default grid from lowest to highest, `count` poles in all.
std::string pole_coverage(const form& f, const dispersion::pole_coverage& c, std::int64_t count, double lowest,
                          double highest, double top, const std::string& table);

// n poles on a jump of the interpolated table, in the exact mode or (check)
// in the program's --check.
std::string poles_on_jumps(const form& f, std::int64_t n, bool check);

// The quadrature at an anchor reached its halving limit `times` times: the
// program says which anchor (from 1) at w, the module of all together.
std::string anchor_halving(const form& f, std::size_t anchor, double w, std::size_t times);

// The exact mode's `count` poles whose exact value overflows, the first at
// the pole w (written as the rows write it, in both forms): "the exact
// transform of the interpolated table overflows double precision at 3 of the
// poles (the first at w = 1.0000000E+00): their values are infinite, with
// their sign".
std::string exact_overflow(const form& f, std::size_t count, double w);

// The check report as --check writes it (and CheckReport.text): the heading
// and a line per listed pole (when any), then the summary.
std::string check_report_text(const dispersion::check_report& r);

// The free-form records of the quadrature's events: the text of the line
// before the row of a pole on an end of the range (then a, b and w), and of
// each accuracy record of fort.21 (then lo, the centre and w).
inline constexpr const char* end_point_record = "*****ZOLK R104 RCAUCH ... SINGULARITY AT END POINT";
inline constexpr const char* accuracy_record = "ZOLK R104 RCAUCH ... TOO HIGH ACCURACY REQUIRED";

}  // namespace quorvel_suite::words
