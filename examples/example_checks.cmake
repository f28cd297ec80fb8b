# Routines of the example run (run_examples.cmake) and of the tests that check
# an installed or packaged suite: compare a run directory with the expected
# outputs record by record, and render the plots of a run with gnuplot.
# Nothing here needs more than CMake itself, except gnuplot for the plots.

# Sets <out> to "" when the two texts are equal, otherwise to a description
# of the first record in which they differ: its number, the expected and the
# actual text ("end of file" where one text has no such record).
function(first_difference expected actual out)
  if(expected STREQUAL actual)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  string(LENGTH "${expected}" le)
  string(LENGTH "${actual}" la)
  # Longest common prefix by bisection: each test compares two prefixes, so
  # the whole search reads the texts about log2(length) times.
  set(lo 0)
  if(le LESS la)
    set(hi ${le})
  else()
    set(hi ${la})
  endif()
  while(lo LESS hi)
    math(EXPR mid "(${lo} + ${hi} + 1) / 2")
    string(SUBSTRING "${expected}" 0 ${mid} pe)
    string(SUBSTRING "${actual}" 0 ${mid} pa)
    if(pe STREQUAL pa)
      set(lo ${mid})
    else()
      math(EXPR hi "${mid} - 1")
    endif()
  endwhile()
  string(SUBSTRING "${expected}" 0 ${lo} prefix)
  string(REGEX MATCHALL "\n" line_feeds "${prefix}")
  list(LENGTH line_feeds record)
  math(EXPR record "${record} + 1")
  string(FIND "${prefix}" "\n" start REVERSE)
  math(EXPR start "${start} + 1")
  foreach(side expected actual)
    string(LENGTH "${${side}}" length)
    if(start GREATER_EQUAL length)
      set(${side}_text "end of file")
      continue()
    endif()
    string(SUBSTRING "${${side}}" ${start} -1 rest)
    string(FIND "${rest}" "\n" end)
    if(end EQUAL -1)
      set(${side}_text "\"${rest}\" (no line feed after it)")
    else()
      string(SUBSTRING "${rest}" 0 ${end} text)
      set(${side}_text "\"${text}\"")
    endif()
  endforeach()
  set(${out} "record ${record}:\n    expected: ${expected_text}\n    actual:   ${actual_text}"
      PARENT_SCOPE)
endfunction()

# Compares the outputs of an example run in <run_dir> with <expected_dir>:
# each <program>.out (standard output) byte for byte, each <program>.err
# (standard error) empty, and the side files fort.21 and fort.42 (and any
# other fort.N): present and equal where the expected directory has one,
# absent where it has none. Prints one line per output ("matches" or the first
# differing record) and sets <ok> to TRUE or FALSE.
function(check_example_run run_dir expected_dir programs ok)
  set(all_match TRUE)
  set(outputs "")
  foreach(program IN LISTS programs)
    list(APPEND outputs ${program}.out)
  endforeach()
  file(GLOB run_side RELATIVE ${run_dir} ${run_dir}/fort.*)
  file(GLOB expected_side RELATIVE ${expected_dir} ${expected_dir}/fort.*)
  set(side_files fort.21 fort.42 ${run_side} ${expected_side})
  list(REMOVE_DUPLICATES side_files)
  list(SORT side_files)
  foreach(name IN LISTS outputs side_files)
    set(want ${expected_dir}/${name})
    set(got ${run_dir}/${name})
    if(NOT EXISTS ${want} AND NOT EXISTS ${got})
      message(STATUS "${name}: not written, as expected")
      continue()
    elseif(NOT EXISTS ${got})
      message(STATUS "${name}: DIFFERS: missing; expected one like ${want}")
      set(all_match FALSE)
      continue()
    elseif(NOT EXISTS ${want})
      message(STATUS "${name}: DIFFERS: written, but the expected run writes none")
      set(all_match FALSE)
      continue()
    endif()
    file(READ ${want} expected_text)
    file(READ ${got} actual_text)
    first_difference("${expected_text}" "${actual_text}" difference)
    if(difference STREQUAL "")
      message(STATUS "${name}: matches ${want}")
    else()
      message(STATUS "${name}: DIFFERS from ${want} at ${difference}")
      set(all_match FALSE)
    endif()
  endforeach()
  foreach(program IN LISTS programs)
    set(err ${run_dir}/${program}.err)
    if(EXISTS ${err})
      file(READ ${err} text)
      if(NOT text STREQUAL "")
        first_difference("" "${text}" difference)
        message(STATUS "${program}.err: DIFFERS: standard error should be empty, at ${difference}")
        set(all_match FALSE)
      endif()
    endif()
  endforeach()
  set(${ok} ${all_match} PARENT_SCOPE)
endfunction()

# Renders one plot: runs gnuplot -c <scripts_dir>/<script>.gp with the further
# arguments in <run_dir>. Sets <ok> to FALSE, and says why, when gnuplot
# fails or writes anything to standard error.
function(render_plot gnuplot run_dir scripts_dir script ok)
  execute_process(COMMAND ${gnuplot} -c ${scripts_dir}/${script}.gp ${ARGN}
                  WORKING_DIRECTORY ${run_dir}
                  RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT err STREQUAL "")
    message(STATUS "${script}.gp ${ARGN}: gnuplot failed (status ${status}):\n${out}${err}")
    set(${ok} FALSE PARENT_SCOPE)
  else()
    set(${ok} TRUE PARENT_SCOPE)
  endif()
endfunction()

# Renders the three plots of an example run in <run_dir> (its outputs and the
# input tables there) with the scripts in <scripts_dir>: quorvel.png against
# the closed form of the example oscillator, tolvane.png with the mirror at
# beta = 2, marlith.png with the clean table and the noise-free transform. Sets
# <ok> to FALSE when one of them fails.
function(render_example_plots gnuplot run_dir scripts_dir ok)
  set(all_ok TRUE)
  set(plots
    "quorvel|quorvel.out|quorvel.png|2|0.5|2.25"
    "tolvane|tolvane.out|tolvane.png|2"
    "marlith|fort.42|marlith.out|marlith.png|test_skw_av_bronze.dat|marlith_noise_free.out")
  foreach(plot IN LISTS plots)
    string(REPLACE "|" ";" arguments "${plot}")
    list(POP_FRONT arguments script)
    render_plot(${gnuplot} ${run_dir} ${scripts_dir} ${script} plot_ok ${arguments})
    if(plot_ok)
      message(STATUS "plot: ${run_dir}/${script}.png")
    else()
      set(all_ok FALSE)
    endif()
  endforeach()
  set(${ok} ${all_ok} PARENT_SCOPE)
endfunction()
