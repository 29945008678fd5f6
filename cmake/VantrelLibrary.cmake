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
  target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name}_tests PRIVATE
    VANTREL_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data")
  # The code under test keeps the build's optimisation; the test sources
  # themselves (mostly test-framework templates) compile in half the time
  # unoptimised, which keeps a cold build of the test command short.
  target_compile_options(${name}_tests PRIVATE -O0)
  # Every test source parses the test framework's headers, which take longer
  # than most tests themselves: each program parses them once.
  target_precompile_headers(${name}_tests PRIVATE <gtest/gtest.h> <fstream> <map> <set> <sstream> <thread>)
  # Test sources share the framework's headers: compiling them in groups
  # parses and instantiates those once per group instead of once per file.
  set_target_properties(${name}_tests PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "TZ=UTC")
endfunction()
