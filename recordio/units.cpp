#include "recordio/units.h"
#include <cstdlib>
namespace recordio {
void start_run(std::string_view) {}
void open_old(int, std::string_view) { std::abort(); }
void rewind_unit(int) { std::abort(); }
void close_unit(int) { std::abort(); }
void stop_run(std::string_view) { std::abort(); }
void fail_run(std::string_view) { std::abort(); }
void end_run() { std::exit(0); }
}  // namespace recordio
