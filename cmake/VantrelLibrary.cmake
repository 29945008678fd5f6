# vantrel_library(<folder> [DEPS <targets>...])
# Builds every .cpp of a subsystem folder into the static library vantrel_<name>,
# where <name> is the folder with slashes turned into underscores.
function(vantrel_library folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  string(REPLACE "/" "_" name "${folder}")
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${folder}/*.cpp")
  add_library(vantrel_${name} STATIC ${sources})
  target_include_directories(vantrel_${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(vantrel_${name} PUBLIC ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY VANTREL_LIBRARIES vantrel_${name})
endfunction()

# Every subsystem library, highest layer first, for programs that may touch any of them.
function(vantrel_all_libraries out)
  get_property(libs GLOBAL PROPERTY VANTREL_LIBRARIES)
  list(REVERSE libs)
  set(${out} ${libs} PARENT_SCOPE)
endfunction()

# The options every test source compiles with: the code under test keeps the
# build's optimisation; the test sources themselves (mostly test-framework
# templates) compile in half the time unoptimised, which keeps a cold build
# of the test command short.
function(vantrel_test_options target)
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock)
  target_compile_definitions(${target} PRIVATE VANTREL_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data")
  target_compile_options(${target} PRIVATE -O0)
endfunction()

# Every test source parses the test framework's headers, which take longer
# than most tests themselves: they are precompiled once, in a target of their
# own, and every test program uses that.
function(vantrel_test_header_target)
  if(TARGET vantrel_test_headers)
    return()
  endif()
  set(source "${CMAKE_BINARY_DIR}/tests/test_headers.cpp")
  # Rewritten only when its content changes, so a new configure rebuilds nothing.
  file(CONFIGURE OUTPUT "${source}" CONTENT "")
  add_library(vantrel_test_headers OBJECT "${source}")
  vantrel_test_options(vantrel_test_headers)
  target_precompile_headers(vantrel_test_headers PRIVATE <gtest/gtest.h> <fstream> <map> <set> <sstream> <thread>)
endfunction()

# vantrel_test_suite(<folder> DEPS <targets>...)
# One GoogleTest program per source folder, from tests/<folder>/*_test.cpp.
function(vantrel_test_suite folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  string(REPLACE "/" "_" name "${folder}")
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/${folder}/*_test.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources})
  target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} GTest::gtest_main)
  vantrel_test_options(${name}_tests)
  vantrel_test_header_target()
  target_precompile_headers(${name}_tests REUSE_FROM vantrel_test_headers)
  # Test sources share the framework's headers: compiling a folder's tests as
  # one unit parses and instantiates those, and loads the precompiled header,
  # once per program instead of once per file (groups of eight took 1.6 times
  # the processor time). The file-local helpers of one folder's tests must
  # therefore differ in name, or in parameters no call could confuse.
  set_target_properties(${name}_tests PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  vantrel_test_groups(${name}_tests PREFIX "${name}:" PROPERTIES ENVIRONMENT "TZ=UTC")
endfunction()

# vantrel_test_groups(<target> [PREFIX <text>] [GROUP_SIZE <n>] [PROPERTIES <property> <value>...])
# Makes the tests of a GoogleTest program ctest entries, one per test suite
# and at most GROUP_SIZE (default 12) tests each, listed when ctest starts
# (the program is built by then). One process per test cost more than most
# tests themselves: a process start and the suite's fixture (its database,
# daemons, keys) per test case. Suites still run side by side, each with
# its own ports, namespaces and folders, and a failing case is named in the
# entry's output. The target property VANTREL_TEST_SECONDS (default 1), about
# how long one of its tests takes, orders a first run: ctest starts the
# costliest entries first, so a long suite does not start last and finish
# alone (later runs go by the times ctest measured). The target properties
# VANTREL_SHARED_SUITES and VANTREL_SHARED_RESOURCE name suites that take
# turns on one resource of the machine, and the resource.
set(VANTREL_TEST_GROUPS_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/TestGroupsScript.cmake")
function(vantrel_test_groups target)
  cmake_parse_arguments(ARG "" "PREFIX;GROUP_SIZE" "PROPERTIES" ${ARGN})
  if(NOT ARG_GROUP_SIZE)
    set(ARG_GROUP_SIZE 12)
  endif()
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_groups")
  string(CONCAT include_content
    "set(PROGRAM [==[$<TARGET_FILE:${target}>]==])\n"
    "if(NOT EXISTS \"\${PROGRAM}\")\n"
    "  add_test([==[${ARG_PREFIX}not-built]==] [==[${target}]==])\n"
    "  return()\n"
    "endif()\n"
    "set(CTEST_FILE [==[${base}_tests.cmake]==])\n"
    "if(NOT EXISTS \"\${CTEST_FILE}\" OR NOT \"\${CTEST_FILE}\" IS_NEWER_THAN \"\${PROGRAM}\"\n"
    "   OR NOT \"\${CTEST_FILE}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
    "  set(PREFIX [==[${ARG_PREFIX}]==])\n"
    "  set(GROUP_SIZE ${ARG_GROUP_SIZE})\n"
    "  set(TEST_SECONDS \"$<IF:$<BOOL:$<TARGET_PROPERTY:${target},VANTREL_TEST_SECONDS>>,$<TARGET_PROPERTY:${target},VANTREL_TEST_SECONDS>,1>\")\n"
    "  set(PROPERTIES [==[${ARG_PROPERTIES}]==])\n"
    "  set(SHARED_SUITES [==[$<TARGET_PROPERTY:${target},VANTREL_SHARED_SUITES>]==])\n"
    "  set(SHARED_RESOURCE [==[$<TARGET_PROPERTY:${target},VANTREL_SHARED_RESOURCE>]==])\n"
    "  include([==[${VANTREL_TEST_GROUPS_SCRIPT}]==])\n"
    "endif()\n"
    "include(\"\${CTEST_FILE}\")\n")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT "${include_content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()
