# Runs the three programs on the example inputs in a fresh directory RUN_DIR:
# each reads its input there and leaves <program>.out (and any side files).
file(REMOVE_RECURSE ${RUN_DIR})
file(MAKE_DIRECTORY ${RUN_DIR})
foreach(input test.dat test_skw.dat test_skw_av_bronze.dat)
  file(COPY ${EXAMPLES_DIR}/${input} DESTINATION ${RUN_DIR})
endforeach()
foreach(program QUORVEL TOLVANE MARLITH)
  get_filename_component(name ${${program}} NAME)
  execute_process(COMMAND ${${program}}
                  WORKING_DIRECTORY ${RUN_DIR}
                  OUTPUT_FILE ${RUN_DIR}/${name}.out
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${name} ended with status ${status}")
  endif()
  message(STATUS "${name}: ${RUN_DIR}/${name}.out")
endforeach()
file(GLOB side_files ${RUN_DIR}/fort.*)
foreach(f IN LISTS side_files)
  message(STATUS "side file: ${f}")
endforeach()
