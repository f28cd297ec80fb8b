# every_header_sources(<include dir> <output dir> <variable>)
# Writes, for each header installed under <include dir>/quorvel-suite, a
# source file that includes it alone, and one that includes them all, and
# sets <variable> to their paths. Built into one program, they show that
# each header compiles on its own, as <quorvel-suite/<folder>/<file>.h>, and
# that no two define the same thing outside an inline definition.
function(every_header_sources include_dir output_dir variable)
  file(GLOB_RECURSE headers RELATIVE ${include_dir} ${include_dir}/quorvel-suite/*.h)
  list(SORT headers)
  if(NOT headers)
    message(FATAL_ERROR "no header under ${include_dir}/quorvel-suite")
  endif()
  set(sources "")
  set(all "")
  foreach(header IN LISTS headers)
    string(MAKE_C_IDENTIFIER ${header} name)
    set(source ${output_dir}/alone_${name}.cpp)
    file(WRITE ${source}.new "#include <${header}>\n")
    file(COPY_FILE ${source}.new ${source} ONLY_IF_DIFFERENT)
    file(REMOVE ${source}.new)
    list(APPEND sources ${source})
    string(APPEND all "#include <${header}>\n")
  endforeach()
  file(WRITE ${output_dir}/all_headers.cpp.new "${all}")
  file(COPY_FILE ${output_dir}/all_headers.cpp.new ${output_dir}/all_headers.cpp ONLY_IF_DIFFERENT)
  file(REMOVE ${output_dir}/all_headers.cpp.new)
  list(APPEND sources ${output_dir}/all_headers.cpp)
  set(${variable} ${sources} PARENT_SCOPE)
endfunction()
