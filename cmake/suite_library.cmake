# The kernel libraries as a user installs them: static archives of
# position-independent code (a shared object such as a Python module links
# them in), their headers under include/quorvel-suite/<folder>/ (included as
# <quorvel-suite/<folder>/<file>.h>, in the build tree as installed), a CMake
# package (find_package(QuorvelSuite CONFIG): QuorvelSuite::core,
# ::dispersion, ::exptransform, ::parallel) and the pkg-config file
# quorvel-suite.pc. All of it is the "development" component (the -dev
# package).

set(SUITE_INCLUDE_DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quorvel-suite)
# In the build tree the kernel folders are reached through the same prefix:
# <build>/include/quorvel-suite/<folder> links to the source folder.
set(SUITE_BUILD_INCLUDE_DIR ${CMAKE_BINARY_DIR}/include)
set(SUITE_CMAKE_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/QuorvelSuite)
set(SUITE_PKGCONFIG_DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# suite_kernel_library(<target>)
# Makes the kernel library <target> (named after its folder) installable as
# libquorvel_<target>.a and QuorvelSuite::<target>, with every header of its
# folder. The folder's headers may include only the standard library and the
# other kernel folders.
function(suite_kernel_library target)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME quorvel_${target}
    EXPORT_NAME ${target}
    POSITION_INDEPENDENT_CODE ON)
  # Position-independent code lets a definition be replaced at load time, so
  # the compiler would no longer inline one routine of a file into another
  # (tau_at into transform_row_at, say). Nothing here is meant to be
  # replaced: with this the machine code is that of the programs' own
  # (position-independent executable) build, up to the addressing of other
  # objects' symbols, which the linker resolves.
  target_compile_options(${target} PRIVATE -fno-semantic-interposition)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  file(MAKE_DIRECTORY ${SUITE_BUILD_INCLUDE_DIR}/quorvel-suite)
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${SUITE_BUILD_INCLUDE_DIR}/quorvel-suite/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${SUITE_BUILD_INCLUDE_DIR}>
    $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_link_libraries(${target} PRIVATE $<BUILD_INTERFACE:suite_flags>)
  add_library(QuorvelSuite::${target} ALIAS ${target})

  install(TARGETS ${target} EXPORT QuorvelSuiteTargets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(SORT headers)
  install(FILES ${headers} DESTINATION ${SUITE_INCLUDE_DESTINATION}/${folder} COMPONENT development)

  set(files ${CMAKE_INSTALL_LIBDIR}/${CMAKE_STATIC_LIBRARY_PREFIX}quorvel_${target}${CMAKE_STATIC_LIBRARY_SUFFIX})
  foreach(header IN LISTS headers)
    list(APPEND files ${SUITE_INCLUDE_DESTINATION}/${folder}/${header})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY SUITE_DEV_MANIFEST ${files})
  set_property(GLOBAL APPEND PROPERTY SUITE_KERNEL_LIBRARIES ${target})
endfunction()

# The package files, once every kernel library is defined.
function(suite_install_package_files)
  include(CMakePackageConfigHelpers)
  install(EXPORT QuorvelSuiteTargets NAMESPACE QuorvelSuite:: DESTINATION ${SUITE_CMAKE_DESTINATION}
          COMPONENT development)
  configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/QuorvelSuiteConfig.cmake.in
                                ${CMAKE_BINARY_DIR}/package/QuorvelSuiteConfig.cmake
                                INSTALL_DESTINATION ${SUITE_CMAKE_DESTINATION})
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/QuorvelSuiteConfigVersion.cmake
                                   COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/package/QuorvelSuiteConfig.cmake
                ${CMAKE_BINARY_DIR}/package/QuorvelSuiteConfigVersion.cmake
          DESTINATION ${SUITE_CMAKE_DESTINATION} COMPONENT development)

  # pkg-config: the prefix is found from the file's own place, so that the
  # installed tree may be moved (and installed with --prefix anywhere).
  file(RELATIVE_PATH SUITE_PC_TO_PREFIX /root/${SUITE_PKGCONFIG_DESTINATION} /root)
  string(REGEX REPLACE "/$" "" SUITE_PC_TO_PREFIX "${SUITE_PC_TO_PREFIX}")
  get_property(libraries GLOBAL PROPERTY SUITE_KERNEL_LIBRARIES)
  # Each library before the ones it uses, as a static link needs them.
  set(SUITE_PC_LIBS "")
  foreach(target IN ITEMS dispersion exptransform parallel core)
    if(NOT target IN_LIST libraries)
      message(FATAL_ERROR "quorvel-suite.pc: no kernel library ${target}")
    endif()
    string(APPEND SUITE_PC_LIBS " -lquorvel_${target}")
  endforeach()
  configure_file(${CMAKE_SOURCE_DIR}/cmake/quorvel-suite.pc.in ${CMAKE_BINARY_DIR}/package/quorvel-suite.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/package/quorvel-suite.pc DESTINATION ${SUITE_PKGCONFIG_DESTINATION}
          COMPONENT development)

  if(CMAKE_BUILD_TYPE)
    string(TOLOWER ${CMAKE_BUILD_TYPE} config)
  else()
    set(config noconfig)
  endif()
  set_property(GLOBAL APPEND PROPERTY SUITE_DEV_MANIFEST
    ${SUITE_CMAKE_DESTINATION}/QuorvelSuiteConfig.cmake
    ${SUITE_CMAKE_DESTINATION}/QuorvelSuiteConfigVersion.cmake
    ${SUITE_CMAKE_DESTINATION}/QuorvelSuiteTargets.cmake
    ${SUITE_CMAKE_DESTINATION}/QuorvelSuiteTargets-${config}.cmake
    ${SUITE_PKGCONFIG_DESTINATION}/quorvel-suite.pc)
endfunction()
