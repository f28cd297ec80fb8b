# Read by cpack before it makes the packages (CPACK_PROJECT_CONFIG_FILE).
#
# The DEB generator says "CPACK_DEBIAN_PACKAGE_DEPENDS not set, the package
# will have no dependencies." for every package whose Depends field comes out
# empty, as if a setting had been forgotten. Two of the packages have no
# dependencies by their nature, and dpkg-shlibdeps rightly finds none for
# them: the statically linked programs and the development files (static
# archives and headers). CPACK_SUITE_PACKAGES_WITHOUT_DEPENDS names their
# components; for them alone that line is not printed. A package that should
# depend on something and comes out with nothing (the Python module's, or
# the programs linked dynamically without dpkg-shlibdeps) still prints it,
# and every other message passes unchanged.

# cpack reads this file under no policies; the function keeps those of 3.25
# (IN_LIST), and the packages' scripts keep theirs.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)

function(message)
  set(modes FATAL_ERROR SEND_ERROR WARNING AUTHOR_WARNING DEPRECATION NOTICE STATUS VERBOSE DEBUG TRACE CHECK_START
            CHECK_PASS CHECK_FAIL)
  if(ARGC EQUAL 2
     AND ARGV0 STREQUAL "STATUS"
     AND ARGV1 MATCHES "^CPACK_DEBIAN_PACKAGE_DEPENDS not set"
     AND CPACK_DEB_PACKAGE_COMPONENT IN_LIST CPACK_SUITE_PACKAGES_WITHOUT_DEPENDS)
    return()
  endif()
  # The text as message() joins it, each argument whole (a list in one
  # argument keeps its semicolons).
  set(first 0)
  if(ARGC GREATER 0 AND ARGV0 IN_LIST modes)
    set(first 1)
  endif()
  set(text "")
  if(ARGC GREATER first)
    math(EXPR last "${ARGC} - 1")
    foreach(i RANGE ${first} ${last})
      string(APPEND text "${ARGV${i}}")
    endforeach()
  endif()
  if(first EQUAL 1)
    _message(${ARGV0} "${text}")
  else()
    _message("${text}")
  endif()
endfunction()

cmake_policy(POP)
