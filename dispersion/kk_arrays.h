// The library's sinks of quorvel's run (kk_run.h): the values, records and
// findings of a run in the arrays of kramers_kronig.h, with the layer of
// beyond_layer.h on the values when one is given.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <quorvel-suite/dispersion/beyond_layer.h>
#include <quorvel-suite/dispersion/exact.h>
#include <quorvel-suite/dispersion/kramers_kronig.h>

namespace quorvel_suite::dispersion {

// kk_quadrature with the layer (none: nullptr); `added` (when given) takes
// what the layer added at each pole with a value. The table must have passed
// the checks of kk_quadrature.
kk_quadrature_result quadrature_arrays(std::span<const double> ws, std::span<const double> impir,
                                       std::span<const double> poles, double accuracy, int threads, bool self_check,
                                       const beyond_layer* layer, std::vector<double>* added,
                                       std::atomic<std::int64_t>* done);

// kk_exact with the layer, on the table prepared for the exact transform.
kk_exact_result exact_arrays(const exact_table& table, std::span<const double> poles, int threads,
                             const beyond_layer* layer, std::vector<double>* added, std::atomic<std::int64_t>* done);

// What keeps the table checked by check_exact_table from having the exact
// transform's interpolant, in words naming the row (from 1).
std::string exact_fault_text(const table_check& c);

// Why the self-check of the table cannot be made ("" when it can): a NaN or
// an infinity in it, or no exact interpolant.
std::string self_check_refusal(std::span<const double> ws, std::span<const double> impir);

}  // namespace quorvel_suite::dispersion
