# suite_flags: what every object of the suite is compiled and linked with.
# Each library, program, test, benchmark and fuzz target links it PRIVATE;
# nothing is set for the whole build, so a consumer of the installed
# libraries keeps its own flags (the libraries themselves are built with
# these). suite_check_flags() refuses a compiled target that does not link it.

# Floating point is exactly what the code says: no contracted multiply-adds,
# no value-changing optimisations, no host-specific instruction sets.
add_library(suite_flags INTERFACE)
target_compile_options(suite_flags INTERFACE -ffp-contract=off -Wall -Wextra -Wpedantic)

# The CI presets turn every warning into an error, so that none creeps in.
option(SUITE_WERROR "Treat compiler warnings as errors" OFF)
if(SUITE_WERROR)
  target_compile_options(suite_flags INTERFACE -Werror)
endif()

option(SUITE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(SUITE_SANITIZE)
  target_compile_options(suite_flags INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all
                                               -fno-omit-frame-pointer)
  target_link_options(suite_flags INTERFACE -fsanitize=address,undefined)
endif()

option(SUITE_SANITIZE_THREAD "Build with ThreadSanitizer" OFF)
if(SUITE_SANITIZE_THREAD)
  target_compile_options(suite_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(suite_flags INTERFACE -fsanitize=thread)
endif()

# The fuzz preset (clang): every object with the sanitizers and libFuzzer's
# coverage feedback, except in a target whose SUITE_NO_FUZZ_FEEDBACK property
# is true (code that is checked, not explored).
option(SUITE_FUZZ "Build the fuzz targets (clang with -fsanitize=fuzzer)" OFF)
if(SUITE_FUZZ)
  target_compile_options(suite_flags INTERFACE
    $<IF:$<BOOL:$<TARGET_PROPERTY:SUITE_NO_FUZZ_FEEDBACK>>,-fsanitize=address$<COMMA>undefined,-fsanitize=fuzzer-no-link$<COMMA>address$<COMMA>undefined>
    -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(suite_flags INTERFACE -fsanitize=address,undefined)
endif()

# True when the objects carry a sanitizer: what loads into another process
# (the installed-consumer test) is then not run.
if(SUITE_SANITIZE OR SUITE_SANITIZE_THREAD OR SUITE_FUZZ)
  set(SUITE_SANITIZED ON)
else()
  set(SUITE_SANITIZED OFF)
endif()

# Every compiled target below `dir` links suite_flags (directly or as
# $<BUILD_INTERFACE:suite_flags>); called once the whole tree is configured.
function(suite_check_flags dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      get_target_property(links ${target} LINK_LIBRARIES)
      if(NOT "suite_flags" IN_LIST links AND NOT "$<BUILD_INTERFACE:suite_flags>" IN_LIST links)
        message(FATAL_ERROR "${target} (${dir}) does not link suite_flags: "
                            "add target_link_libraries(${target} PRIVATE suite_flags)")
      endif()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    suite_check_flags(${sub})
  endforeach()
endfunction()
