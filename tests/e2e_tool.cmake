cmake_minimum_required(VERSION 3.25)
# End-to-end tests of the suite as a user receives it, one MODE per test:
#   install        cmake --install into a scratch prefix: exactly the files of
#                  SUITE_INSTALL_MANIFEST, the examples as committed, each
#                  program's --help and --version, its man page rendered and
#                  naming every option of --help, and the installed programs
#                  reproduce the expected outputs from the installed examples;
#   package        cpack -G DEB, printing no warning and no line about empty
#                  Depends: name, version, architecture, maintainer,
#                  description and shared-library dependencies of the .deb
#                  (none for statically linked programs) and of its -dev
#                  package, their file lists, no error of lintian and no
#                  statically-linked-binary tag without its override (where
#                  lintian is installed), and the programs unpacked from the
#                  first;
#   example_check  the comparison of the example run: "matches", or the first
#                  differing record with its number and both texts;
#   consumer_cmake, consumer_pkgconfig
#                  the development files installed alone into a scratch
#                  prefix, and a user's program built against them with
#                  find_package(QuorvelSuite CONFIG) or with the flags of
#                  pkg-config, run and its output compared;
#   plots          the three gnuplot scripts on the committed expected
#                  outputs, with and without the example's extras: each PNG
#                  complete and of the size its script asks for.
# CONFIG names the settings file that tests/CMakeLists.txt writes. A mode
# whose tools are missing prints "SKIPPED: <why>" (CTest counts it skipped).
include(${CONFIG})
include(${SOURCE_DIR}/examples/example_checks.cmake)

set(scratch ${SCRATCH_ROOT}/Tool.${MODE})
file(REMOVE_RECURSE ${scratch})
file(MAKE_DIRECTORY ${scratch})
set(failures "")

macro(fail text)
  message(STATUS "FAIL: ${text}")
  list(APPEND failures "${text}")
endmacro()

macro(skip why)
  message(STATUS "SKIPPED: ${why}")
  return()
endmacro()

macro(expect_equal what actual expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    fail("${what}: \"${actual}\", expected \"${expected}\"")
  endif()
endmacro()

# Runs the programs under <root>/<BINDIR> on the examples under
# <root>/<EXAMPLES_DESTINATION> in a scratch directory, renders their plots
# when gnuplot is here, and compares with the expected outputs installed
# beside the examples (run_examples.cmake ends the test on a difference).
function(run_installed_examples root)
  set(RUN_DIR ${scratch}/run)
  set(EXAMPLES_DIR ${root}/${EXAMPLES_DESTINATION})
  set(QUORVEL ${root}/${BINDIR}/quorvel)
  set(TOLVANE ${root}/${BINDIR}/tolvane)
  set(MARLITH ${root}/${BINDIR}/marlith)
  include(${SOURCE_DIR}/examples/run_examples.cmake)
endfunction()

# The files under <root>, relative to it, sorted.
function(files_under root out)
  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE ${root} ${root}/*)
  list(SORT found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# Width and height of a PNG from its IHDR chunk, after checking the
# signature, the IHDR chunk itself and the IEND chunk that ends the file.
function(png_size png out)
  file(SIZE ${png} bytes)
  if(bytes LESS 57)
    set(${out} "not a PNG (${bytes} bytes)" PARENT_SCOPE)
    return()
  endif()
  file(READ ${png} head HEX LIMIT 24)
  math(EXPR tail_offset "${bytes} - 12")
  file(READ ${png} tail HEX OFFSET ${tail_offset})
  string(SUBSTRING "${head}" 0 32 signature_and_ihdr)
  if(NOT signature_and_ihdr STREQUAL "89504e470d0a1a0a0000000d49484452"
     OR NOT tail STREQUAL "0000000049454e44ae426082")
    set(${out} "not a complete PNG" PARENT_SCOPE)
    return()
  endif()
  string(SUBSTRING "${head}" 32 8 width)
  string(SUBSTRING "${head}" 40 8 height)
  math(EXPR width "0x${width}")
  math(EXPR height "0x${height}")
  set(${out} "${width}x${height}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "install")
  set(prefix ${scratch}/prefix)
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed (status ${status}):\n${out}${err}")
  endif()
  files_under(${prefix} installed)
  set(manifest ${MANIFEST})
  list(SORT manifest)
  expect_equal("installed files (SUITE_INSTALL_MANIFEST lists what an install holds)"
               "${installed}" "${manifest}")
  # The examples are installed as committed.
  file(GLOB_RECURSE installed_examples RELATIVE ${prefix}/${EXAMPLES_DESTINATION}
       ${prefix}/${EXAMPLES_DESTINATION}/*)
  foreach(f IN LISTS installed_examples)
    file(SHA256 ${prefix}/${EXAMPLES_DESTINATION}/${f} got)
    file(SHA256 ${SOURCE_DIR}/examples/${f} want)
    expect_equal("installed examples/${f} (its SHA-256)" "${got}" "${want}")
  endforeach()
  # Each installed program answers --help and --version in an empty
  # directory, with status 0, nothing on standard error and no file written;
  # every installed manual page renders with man -l, without warnings, and
  # names every option that its program's --help lists.
  # The programs that read a command line; every one of PROGRAMS belongs here
  # as soon as it answers --help and --version.
  set(answering quorvel tolvane marlith)
  find_program(MAN man)
  if(NOT MAN)
    message(STATUS "man is not installed (Debian package man-db): the manual pages are not rendered")
  endif()
  foreach(program IN LISTS PROGRAMS)
    set(options "")
    if(program IN_LIST answering)
      set(dir ${scratch}/ask_${program})
      file(MAKE_DIRECTORY ${dir})
      execute_process(COMMAND ${prefix}/${BINDIR}/${program} --help WORKING_DIRECTORY ${dir}
                      RESULT_VARIABLE status OUTPUT_VARIABLE help ERROR_VARIABLE err)
      if(NOT status EQUAL 0 OR NOT err STREQUAL "" OR NOT help MATCHES "^Usage: ${program} ")
        fail("installed ${program} --help: status ${status}, standard error \"${err}\"")
      endif()
      execute_process(COMMAND ${prefix}/${BINDIR}/${program} --version WORKING_DIRECTORY ${dir}
                      RESULT_VARIABLE status OUTPUT_VARIABLE version ERROR_VARIABLE err)
      expect_equal("installed ${program} --version (status|standard output|standard error)"
                   "${status}|${version}|${err}" "0|${program} (${PACKAGE_NAME}) ${PACKAGE_VERSION}\n|")
      file(GLOB written ${dir}/*)
      expect_equal("files written by ${program} --help and --version" "${written}" "")
      # The options of --help: its lines "  --name" and "  --name=VALUE".
      string(REGEX MATCHALL "\n  --[a-z][a-z-]*" lines "${help}")
      foreach(line IN LISTS lines)
        string(STRIP "${line}" option)
        list(APPEND options ${option})
      endforeach()
      foreach(common --quiet --help --version)
        if(NOT common IN_LIST options)
          fail("installed ${program} --help does not list ${common}")
        endif()
      endforeach()
    else()
      message(STATUS "${program}: --help and --version are not run")
    endif()
    set(page_file share/man/man1/${program}.1.gz)
    if(NOT page_file IN_LIST installed)
      fail("no manual page ${page_file} installed")
      continue()
    endif()
    if(NOT MAN)
      continue()
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=80 LC_ALL=C.UTF-8
                            ${MAN} --warnings -P cat -l ${prefix}/${page_file}
                    RESULT_VARIABLE status OUTPUT_VARIABLE page ERROR_VARIABLE err)
    if(NOT status EQUAL 0 OR NOT page MATCHES "${program}" OR NOT err STREQUAL "")
      fail("man --warnings -l ${page_file}: status ${status}, ${err}")
      continue()
    endif()
    foreach(option IN LISTS options)
      string(FIND "${page}" "${option}" at)
      if(at EQUAL -1)
        fail("man -l ${page_file} does not mention ${option}, which ${program} --help lists")
      endif()
    endforeach()
    list(LENGTH options count)
    message(STATUS "${page_file} renders; it names the ${count} options of ${program} --help")
  endforeach()
  if(NOT failures)
    run_installed_examples(${prefix})
  endif()

elseif(MODE STREQUAL "package")
  foreach(tool dpkg dpkg-deb dpkg-shlibdeps file)
    string(MAKE_C_IDENTIFIER "${tool}" var)
    find_program(${var} ${tool})
    if(NOT ${var})
      skip("${tool} is not installed (Debian packages dpkg-dev and file)")
    endif()
  endforeach()
  execute_process(COMMAND ${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${scratch}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cpack -G DEB failed (status ${status}):\n${out}${err}")
  endif()
  # Nothing misleading on the way: no warning, and no line about the Depends
  # that the programs and the development files have none of by nature.
  foreach(line "CMake Warning" "CMake Error" "CPACK_DEBIAN_PACKAGE_DEPENDS not set")
    string(FIND "${out}${err}" "${line}" at)
    if(NOT at EQUAL -1)
      fail("cpack printed \"${line}\":\n${out}${err}")
    endif()
  endforeach()
  # The project's CPack settings keep that line for a package that should
  # have dependencies, and pass every other message whole.
  set(depends_line "CPACK_DEBIAN_PACKAGE_DEPENDS not set, the package will have no dependencies.")
  file(WRITE ${scratch}/messages.cmake "
set(CPACK_SUITE_PACKAGES_WITHOUT_DEPENDS development programs)
include(${SOURCE_DIR}/packaging/cpack_project_config.cmake)
set(CPACK_DEB_PACKAGE_COMPONENT development)
message(STATUS \"${depends_line}\")
set(CPACK_DEB_PACKAGE_COMPONENT python)
message(STATUS \"${depends_line}\")
message(\"files: 'a;b'\" \" and c\")
message(STATUS x y)
")
  execute_process(COMMAND ${CMAKE_COMMAND} -P ${scratch}/messages.cmake OUTPUT_VARIABLE said_out ERROR_VARIABLE said_err)
  expect_equal("messages through packaging/cpack_project_config.cmake" "${said_out}|${said_err}"
               "-- ${depends_line}\n-- xy\n|files: 'a;b' and c\n")
  execute_process(COMMAND ${dpkg} --print-architecture OUTPUT_VARIABLE arch
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  # The programs with everything but the development files and the Python
  # module, <name>-dev with exactly the development files, and where the
  # module is built, its package with exactly the module.
  set(deb ${scratch}/${PACKAGE_NAME}_${PACKAGE_VERSION}_${arch}.deb)
  set(dev_deb ${scratch}/${PACKAGE_NAME}-dev_${PACKAGE_VERSION}_${arch}.deb)
  set(python_deb ${scratch}/${PYTHON_PACKAGE}_${PACKAGE_VERSION}_${arch}.deb)
  file(GLOB debs ${scratch}/*.deb)
  set(want_debs ${deb} ${dev_deb})
  if(PYTHON_PACKAGE)
    list(APPEND want_debs ${python_deb})
  endif()
  list(SORT want_debs)
  expect_equal("packages made" "${debs}" "${want_debs}")
  if(failures)
    message(FATAL_ERROR "cpack made not ${want_debs}:\n${out}")
  endif()
  set(programs_manifest ${MANIFEST})
  list(REMOVE_ITEM programs_manifest ${DEV_MANIFEST} ${PYTHON_MANIFEST})

  macro(control_field name out)
    execute_process(COMMAND ${dpkg_deb} -f ${package_file} ${name}
                    OUTPUT_VARIABLE ${out} OUTPUT_STRIP_TRAILING_WHITESPACE)
  endmacro()
  # <package name>|<its file>|<section>|<variable holding its files>
  set(packages_made "${PACKAGE_NAME}|${deb}|science|programs_manifest" "${PACKAGE_NAME}-dev|${dev_deb}|libdevel|DEV_MANIFEST")
  if(PYTHON_PACKAGE)
    list(APPEND packages_made "${PYTHON_PACKAGE}|${python_deb}|python|PYTHON_MANIFEST")
  endif()
  foreach(entry IN LISTS packages_made)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 package_name)
    list(GET entry 1 package_file)
    list(GET entry 2 package_section)
    list(GET entry 3 package_files)

    # Control fields.
    control_field(Package package)
    expect_equal("Package" "${package}" "${package_name}")
    if(NOT package MATCHES "^[a-z0-9][a-z0-9.+-]+$")
      fail("Package \"${package}\" is not a valid Debian package name")
    endif()
    control_field(Version version)
    expect_equal("${package_name}: Version" "${version}" "${PACKAGE_VERSION}")
    control_field(Architecture architecture)
    expect_equal("${package_name}: Architecture" "${architecture}" "${arch}")
    control_field(Maintainer maintainer)
    if(NOT maintainer MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
      fail("${package_name}: Maintainer \"${maintainer}\" is not of the form: Name <address>")
    endif()
    control_field(Description description)
    if(NOT description MATCHES "^[^\n]+\n [^\n]+")
      fail("${package_name}: Description has no summary line and extended description: \"${description}\"")
    endif()
    if(NOT package_name STREQUAL "${PACKAGE_NAME}-dev")
      control_field(Depends depends)
      if(STATIC_PROGRAMS AND package_name STREQUAL PACKAGE_NAME)
        # Statically linked programs need no shared library: dpkg-shlibdeps finds none.
        expect_equal("Depends of statically linked programs" "${depends}" "")
      elseif(NOT depends MATCHES "(^|, )libc6 \\(>= [0-9.]+\\)")
        fail("Depends \"${depends}\" lacks the C library found by dpkg-shlibdeps")
      endif()
    endif()
    if(package_name STREQUAL "${PYTHON_PACKAGE}")
      # The interpreter of the minor version the module is built for, and
      # numpy; the C++ runtime the module links.
      string(REPLACE ", " ";" wanted "${PYTHON_DEPENDS}")
      string(REPLACE ", " ";" given "${depends}")
      foreach(d IN LISTS wanted)
        if(NOT d IN_LIST given)
          fail("${package_name}: Depends \"${depends}\" lacks \"${d}\"")
        endif()
      endforeach()
      if(NOT depends MATCHES "(^|, )libstdc\\+\\+6 \\(>= [0-9.]+\\)")
        fail("${package_name}: Depends \"${depends}\" lacks the C++ runtime found by dpkg-shlibdeps")
      endif()
    endif()
    control_field(Section section)
    expect_equal("${package_name}: Section" "${section}" "${package_section}")

    # File list: its part of the manifest under /usr, owned by root, the
    # programs executable.
    execute_process(COMMAND ${dpkg_deb} -c ${package_file} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
    expect_equal("${package_name}: dpkg-deb -c status" "${status}" "0")
    string(REPLACE "\n" ";" listing "${listing}")
    set(packaged "")
    foreach(line IN LISTS listing)
      if(line MATCHES "^([-d])([-rwx]+) ([^ ]+) +[0-9]+ [^ ]+ [^ ]+ \\./(.*)$")
        set(type ${CMAKE_MATCH_1})
        set(mode ${CMAKE_MATCH_2})
        set(owner ${CMAKE_MATCH_3})
        set(path ${CMAKE_MATCH_4})
        expect_equal("owner of ${path}" "${owner}" "root/root")
        if(type STREQUAL "-")
          list(APPEND packaged ${path})
          if(path MATCHES "^usr/${BINDIR}/")
            expect_equal("mode of ${path}" "${mode}" "rwxr-xr-x")
          else()
            expect_equal("mode of ${path}" "${mode}" "rw-r--r--")
          endif()
        endif()
      elseif(NOT line STREQUAL "")
        fail("dpkg-deb -c: a line of unexpected form: ${line}")
      endif()
    endforeach()
    list(SORT packaged)
    set(manifest ${${package_files}})
    list(TRANSFORM manifest PREPEND usr/)
    list(SORT manifest)
    expect_equal("files in ${package_name} (its part of SUITE_INSTALL_MANIFEST under /usr)"
                 "${packaged}" "${manifest}")
  endforeach()

  # lintian, where installed, finds no error in any package, nor a changelog
  # it cannot parse (its other warnings are printed; an override states its
  # reason beside it).
  find_program(lintian lintian)
  if(lintian)
    execute_process(COMMAND ${lintian} --no-tag-display-limit ${want_debs}
                    OUTPUT_VARIABLE said ERROR_VARIABLE said_err RESULT_VARIABLE status)
    message(STATUS "lintian (status ${status}):\n${said}")
    string(REGEX MATCHALL "(^|\n)(E: [^\n]*|W: [^\n]*syntax-error-in-debian-changelog[^\n]*)" errors "${said}")
    if(errors)
      fail("lintian reports errors:${errors}")
    endif()
    execute_process(COMMAND ${lintian} --tags statically-linked-binary ${deb}
                    OUTPUT_VARIABLE tags ERROR_VARIABLE lintian_err)
    if(tags MATCHES "statically-linked-binary")
      fail("lintian reports statically-linked-binary without its override:\n${tags}")
    endif()
  else()
    message(STATUS "lintian is not installed (Debian package lintian): the packages are not checked by it")
  endif()

  # The programs unpacked from the package reproduce the examples.
  if(NOT failures)
    execute_process(COMMAND ${dpkg_deb} -x ${deb} ${scratch}/root RESULT_VARIABLE status)
    expect_equal("dpkg-deb -x status" "${status}" "0")
    foreach(program IN LISTS PROGRAMS)
      execute_process(COMMAND ${file} -b ${scratch}/root/usr/${BINDIR}/${program} OUTPUT_VARIABLE kind)
      if(STATIC_PROGRAMS AND NOT kind MATCHES "statically linked")
        fail("${program} is not statically linked: ${kind}")
      elseif(NOT STATIC_PROGRAMS AND kind MATCHES "statically linked")
        fail("${program} is statically linked, yet the build links it dynamically: ${kind}")
      endif()
    endforeach()
    run_installed_examples(${scratch}/root/usr)
  endif()
  # The module unpacked from its package imports from there and gives
  # tolvane's example output.
  if(NOT failures AND PYTHON_PACKAGE)
    execute_process(COMMAND ${dpkg_deb} -x ${python_deb} ${scratch}/python-root RESULT_VARIABLE status)
    expect_equal("dpkg-deb -x ${PYTHON_PACKAGE} status" "${status}" "0")
    set(dist ${scratch}/python-root/usr/${PYTHON_INSTALL_DIR})
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${dist}
              ${PYTHON_EXECUTABLE} -c [=[
import sys, quorvel_suite as qs
from quorvel_suite import many_tables
assert qs.__file__.startswith(sys.argv[2]), qs.__file__
sys.stdout.write(many_tables.tolvane_text(many_tables.read_rows(sys.argv[1])))
]=] ${SOURCE_DIR}/examples/test_skw.dat ${dist}
      RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    expect_equal("the packaged module: status (${err})" "${status}" "0")
    file(READ ${SOURCE_DIR}/examples/expected/tolvane.out want)
    if(NOT out STREQUAL want)
      fail("the packaged module's transform of test_skw.dat differs from examples/expected/tolvane.out")
    endif()
  endif()

elseif(MODE STREQUAL "example_check")
  # first_difference: a table of cases (expected text, actual text, message).
  set(l "\n")
  set(cases
    "equal|a${l}b${l}|a${l}b${l}|"
    "first byte|x${l}|y${l}|record 1:${l}    expected: \"x\"${l}    actual:   \"y\""
    "third record|r1${l}r2${l}  1.5E+00${l}r4${l}|r1${l}r2${l}  1.6E+00${l}r4${l}|record 3:${l}    expected: \"  1.5E+00\"${l}    actual:   \"  1.6E+00\""
    "records missing|a${l}b${l}c${l}|a${l}b${l}|record 3:${l}    expected: \"c\"${l}    actual:   end of file"
    "records added|a${l}|a${l}b${l}|record 2:${l}    expected: end of file${l}    actual:   \"b\""
    "no final line feed|a${l}b${l}|a${l}b|record 2:${l}    expected: \"b\"${l}    actual:   \"b\" (no line feed after it)"
    "empty expected|| STOP${l}|record 1:${l}    expected: end of file${l}    actual:   \" STOP\""
    "list characters|a<semicolon>b${l}[c]${l}|a<semicolon>b${l}[d]${l}|record 2:${l}    expected: \"[c]\"${l}    actual:   \"[d]\"")
  foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 name)
    list(GET fields 1 expected)
    list(GET fields 2 actual)
    list(LENGTH fields n)
    set(message "")
    if(n GREATER 3)
      list(GET fields 3 message)
    endif()
    string(REPLACE "<semicolon>" ";" expected "${expected}")
    string(REPLACE "<semicolon>" ";" actual "${actual}")
    first_difference("${expected}" "${actual}" got)
    expect_equal("first_difference, ${name}" "${got}" "${message}")
  endforeach()

  # A whole output with one digit changed near its end.
  file(READ ${SOURCE_DIR}/examples/expected/quorvel.out expected)
  string(LENGTH "${expected}" length)
  math(EXPR at "${length} - 46 * 2 + 40")
  string(SUBSTRING "${expected}" 0 ${at} head)
  math(EXPR after "${at} + 1")
  string(SUBSTRING "${expected}" ${after} -1 tail)
  string(SUBSTRING "${expected}" ${at} 1 digit)
  if(digit STREQUAL "9")
    set(other 8)
  else()
    set(other 9)
  endif()
  first_difference("${expected}" "${head}${other}${tail}" got)
  string(REGEX MATCH "^record [0-9]+" where "${got}")
  expect_equal("first_difference on quorvel.out with record 5999 changed" "${where}" "record 5999")

  # check_example_run: the committed outputs match themselves; a side file
  # too many or too few, a changed record or a line on standard error do not.
  set(programs quorvel tolvane marlith)
  set(expected_dir ${SOURCE_DIR}/examples/expected)
  foreach(case IN ITEMS matching fort.21-written fort.42-missing changed-record stderr-line stderr-missing)
    set(run ${scratch}/${case})
    file(MAKE_DIRECTORY ${run})
    file(GLOB committed ${expected_dir}/*)
    file(COPY ${committed} DESTINATION ${run})
    set(want FALSE)
    if(case STREQUAL "matching")
      set(want TRUE)
    elseif(case STREQUAL "fort.21-written")
      file(WRITE ${run}/fort.21 " ZOLK R104 RCAUCH ... TOO HIGH ACCURACY REQUIRED 0 0 0\n")
    elseif(case STREQUAL "fort.42-missing")
      file(REMOVE ${run}/fort.42)
    elseif(case STREQUAL "changed-record")
      file(READ ${run}/tolvane.out text)
      string(REPLACE "E+001" "E+002" text "${text}")
      file(WRITE ${run}/tolvane.out "${text}")
    elseif(case STREQUAL "stderr-line")
      file(WRITE ${run}/marlith.err "marlith: a warning\n")
    elseif(case STREQUAL "stderr-missing")
      file(WRITE ${run}/quorvel.err "")
    endif()
    check_example_run(${run} ${expected_dir} "${programs}" ok)
    expect_equal("check_example_run, ${case}" "${ok}" "${want}")
  endforeach()

  # The example run of the built programs prints one line for every file it
  # compares, standard error included.
  execute_process(COMMAND ${CMAKE_COMMAND} -DRUN_DIR=${scratch}/run -DEXAMPLES_DIR=${SOURCE_DIR}/examples
                          -DQUORVEL=${BUILD_DIR}/programs/quorvel/quorvel -DTOLVANE=${BUILD_DIR}/programs/tolvane/tolvane
                          -DMARLITH=${BUILD_DIR}/programs/marlith/marlith -DGNUPLOT=/nonexistent
                          -P ${SOURCE_DIR}/examples/run_examples.cmake
                  RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said_err)
  expect_equal("example run status" "${status}" "0")
  foreach(line IN ITEMS "quorvel.out: matches" "tolvane.out: matches" "marlith.out: matches" "fort.21: not written"
                        "fort.42: matches" "quorvel.err: matches" "tolvane.err: empty" "marlith.err: empty")
    string(FIND "${said}${said_err}" "-- ${line}" at)
    if(at EQUAL -1)
      fail("the example run prints no line \"${line}\":\n${said}${said_err}")
    endif()
  endforeach()

elseif(MODE MATCHES "^consumer_(cmake|pkgconfig)$")
  # The development files installed alone into a scratch prefix, and the
  # consumer program of tests/consumer built against them (with the warnings
  # of a careful user, which the installed headers must not raise), run, and
  # its output compared with tests/consumer/expected.txt.
  set(how ${CMAKE_MATCH_1})
  if(SANITIZED)
    skip("the libraries carry sanitizers in this build; the consumer test runs in the release preset")
  endif()
  if(how STREQUAL "pkgconfig")
    find_program(PKG_CONFIG NAMES pkg-config pkgconf)
    if(NOT PKG_CONFIG)
      skip("pkg-config is not installed (Debian package pkgconf)")
    endif()
  endif()
  set(prefix ${scratch}/prefix)
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component development
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install --component development failed (status ${status}):\n${out}${err}")
  endif()
  files_under(${prefix} installed)
  set(manifest ${DEV_MANIFEST})
  list(SORT manifest)
  expect_equal("installed development files" "${installed}" "${manifest}")

  set(consumer_source ${SOURCE_DIR}/tests/consumer)
  set(user_flags -Wall -Wextra -Wpedantic -Werror)
  set(consumer ${scratch}/consumer)
  if(how STREQUAL "cmake")
    string(JOIN " " flags ${user_flags})
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${consumer_source} -B ${scratch}/build -G ${GENERATOR}
                            -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_CXX_COMPILER=${CXX}
                            -DCMAKE_CXX_FLAGS=${flags} -DCMAKE_PREFIX_PATH=${prefix}
                            -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${scratch}
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "configuring the consumer failed (status ${status}):\n${out}${err}")
    endif()
    # The package was found in the scratch prefix, not elsewhere.
    file(STRINGS ${scratch}/build/CMakeCache.txt found REGEX "^QuorvelSuite_DIR:")
    expect_equal("QuorvelSuite_DIR" "${found}" "QuorvelSuite_DIR:PATH=${prefix}/${CMAKE_DESTINATION}")
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${scratch}/build
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "building the consumer failed (status ${status}):\n${out}${err}")
    endif()
  else()
    # Only the scratch prefix is searched.
    set(env ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${prefix}/${PKGCONFIG_DESTINATION} --unset=PKG_CONFIG_PATH)
    execute_process(COMMAND ${env} ${PKG_CONFIG} --modversion quorvel-suite
                    OUTPUT_VARIABLE version ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
    expect_equal("pkg-config --modversion quorvel-suite" "${version}${err}" "${PACKAGE_VERSION}")
    foreach(what cflags libs)
      execute_process(COMMAND ${env} ${PKG_CONFIG} --${what} quorvel-suite
                      RESULT_VARIABLE status OUTPUT_VARIABLE ${what} ERROR_VARIABLE err
                      OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "pkg-config --${what} quorvel-suite failed (status ${status}): ${err}")
      endif()
      separate_arguments(${what} UNIX_COMMAND "${${what}}")
    endforeach()
    include(${consumer_source}/every_header.cmake)
    every_header_sources(${prefix}/${INCLUDE_DIR} ${scratch} header_sources)
    execute_process(COMMAND ${CXX} -std=c++20 ${user_flags} ${cflags} ${consumer_source}/consumer.cpp
                            ${header_sources} -o ${consumer} ${libs}
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "compiling the consumer with the flags of pkg-config failed (status ${status}):\n"
                          "${cflags} ${libs}\n${out}${err}")
    endif()
  endif()

  execute_process(COMMAND ${consumer} WORKING_DIRECTORY ${scratch}
                  RESULT_VARIABLE status OUTPUT_VARIABLE printed ERROR_VARIABLE err)
  file(READ ${consumer_source}/expected.txt want)
  expect_equal("consumer (status|standard output|standard error)" "${status}|${printed}|${err}" "0|${want}|")

elseif(MODE STREQUAL "plots")
  find_program(GNUPLOT gnuplot)
  if(NOT GNUPLOT)
    skip("gnuplot is not installed (Debian package gnuplot-nox)")
  endif()
  file(GLOB committed ${SOURCE_DIR}/examples/expected/*)
  file(COPY ${committed} ${SOURCE_DIR}/examples/test_skw_av_bronze.dat DESTINATION ${scratch})
  render_example_plots(${GNUPLOT} ${scratch} ${SOURCE_DIR}/examples ok)
  expect_equal("rendering the example plots" "${ok}" "TRUE")
  # A user's own outputs: no closed form, no mirror, no clean table.
  render_plot(${GNUPLOT} ${scratch} ${SOURCE_DIR}/examples quorvel ok quorvel.out quorvel-own.png)
  expect_equal("rendering quorvel.gp without the oscillator" "${ok}" "TRUE")
  render_plot(${GNUPLOT} ${scratch} ${SOURCE_DIR}/examples tolvane ok tolvane.out tolvane-own.png)
  expect_equal("rendering tolvane.gp without beta" "${ok}" "TRUE")
  render_plot(${GNUPLOT} ${scratch} ${SOURCE_DIR}/examples marlith ok fort.42 marlith.out marlith-own.png)
  expect_equal("rendering marlith.gp without the clean table" "${ok}" "TRUE")
  foreach(plot quorvel quorvel-own tolvane tolvane-own marlith marlith-own)
    string(REGEX REPLACE "-own$" "" script ${plot})
    file(STRINGS ${SOURCE_DIR}/examples/${script}.gp terminal REGEX "^set terminal pngcairo size")
    string(REGEX REPLACE ".* size ([0-9]+),([0-9]+).*" "\\1x\\2" want "${terminal}")
    set(png ${scratch}/${plot}.png)
    if(NOT EXISTS ${png})
      fail("${plot}.png was not written")
      continue()
    endif()
    png_size(${png} size)
    expect_equal("${plot}.png: width x height" "${size}" "${want}")
    # A plot with its curves, axes and labels compresses to tens of
    # kilobytes; an empty canvas of this size to a few.
    file(SIZE ${png} bytes)
    if(bytes LESS 20000)
      fail("${plot}.png holds only ${bytes} bytes: an empty canvas?")
    endif()
  endforeach()

else()
  message(FATAL_ERROR "unknown MODE \"${MODE}\"")
endif()

if(failures)
  list(LENGTH failures n)
  message(FATAL_ERROR "${n} check(s) failed (see FAIL above)")
endif()
