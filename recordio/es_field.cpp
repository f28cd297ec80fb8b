#include "recordio/es_field.h"
#include <cstdlib>
namespace recordio {
void append_es(std::string&, double, int, int, int) { std::abort(); }
void write_formatted(int, std::string_view, std::initializer_list<double>) { std::abort(); }
}  // namespace recordio
