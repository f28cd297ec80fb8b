// The programs' option tables in the module (_program_settings, _program_options: for many_tables, not public).
#pragma once

#include <pybind11/pybind11.h>

void bind_options(pybind11::module_& m);
