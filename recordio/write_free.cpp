#include "recordio/write_free.h"
#include <cstdlib>
namespace recordio {
void append_real(std::string&, double) { std::abort(); }
void append_real(std::string&, float) { std::abort(); }
void write_free(int, std::initializer_list<write_item>) { std::abort(); }
}  // namespace recordio
