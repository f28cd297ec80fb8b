#include "recordio/read_free.h"
#include <cstdlib>
namespace recordio {
void read_free(int, std::initializer_list<read_item>) { std::abort(); }
void read_free(int, std::initializer_list<read_item>, int&) { std::abort(); }
}  // namespace recordio
