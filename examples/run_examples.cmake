# Runs the three programs on the example inputs in a fresh directory RUN_DIR:
# each reads its input there and leaves <program>.out (standard output),
# <program>.err (standard error) and any side files; marlith --noise-free
# leaves marlith_noise_free.out and .err. Then compares every
# output with EXAMPLES_DIR/expected and renders the plots with gnuplot when it
# is installed (GNUPLOT names it, or it is looked up on the PATH).
# Ends with an error when a program fails or an output differs.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/example_checks.cmake)

file(REMOVE_RECURSE ${RUN_DIR})
file(MAKE_DIRECTORY ${RUN_DIR})
foreach(input test.dat test_skw.dat test_skw_av_bronze.dat)
  file(COPY ${EXAMPLES_DIR}/${input} DESTINATION ${RUN_DIR})
endforeach()
set(programs "")
set(failed "")
foreach(program QUORVEL TOLVANE MARLITH)
  get_filename_component(name ${${program}} NAME)
  list(APPEND programs ${name})
  execute_process(COMMAND ${${program}}
                  WORKING_DIRECTORY ${RUN_DIR}
                  INPUT_FILE /dev/null
                  OUTPUT_FILE ${RUN_DIR}/${name}.out
                  ERROR_FILE ${RUN_DIR}/${name}.err
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(STATUS "${name} ended with status ${status}")
    list(APPEND failed ${name})
  endif()
endforeach()
# The noise-free transform of marlith's kept rows, which its plot compares
# with the noisy one; it leaves fort.42 alone.
get_filename_component(marlith ${MARLITH} NAME)
list(APPEND programs ${marlith}_noise_free)
execute_process(COMMAND ${MARLITH} --noise-free
                WORKING_DIRECTORY ${RUN_DIR}
                INPUT_FILE /dev/null
                OUTPUT_FILE ${RUN_DIR}/${marlith}_noise_free.out
                ERROR_FILE ${RUN_DIR}/${marlith}_noise_free.err
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(STATUS "${marlith} --noise-free ended with status ${status}")
  list(APPEND failed "${marlith} --noise-free")
endif()

message(STATUS "Outputs in ${RUN_DIR}, compared with ${EXAMPLES_DIR}/expected:")
check_example_run(${RUN_DIR} ${EXAMPLES_DIR}/expected "${programs}" all_match)

if(NOT GNUPLOT)
  find_program(GNUPLOT gnuplot)
endif()
if(GNUPLOT)
  render_example_plots(${GNUPLOT} ${RUN_DIR} ${EXAMPLES_DIR} plots_ok)
else()
  message(STATUS "gnuplot is not installed, so no plots were rendered "
                 "(on Debian: apt-get install gnuplot-nox)")
endif()

if(failed)
  message(FATAL_ERROR "The example run failed: ${failed} did not end normally")
elseif(NOT all_match)
  message(FATAL_ERROR "The example run DIFFERS from the expected outputs (see above)")
endif()
message(STATUS "The example run matches the expected outputs in every file")
