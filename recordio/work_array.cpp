#include "recordio/work_array.h"
namespace recordio {
std::vector<double> obtain_reals(std::int64_t n) { return std::vector<double>(static_cast<std::size_t>(n)); }
}  // namespace recordio
