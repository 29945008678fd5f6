# Run by ctest before it runs anything (see vantrel_test_suite): lists the
# tests of one GoogleTest program and writes CTEST_FILE, which adds one ctest
# entry per group of tests instead of one per test. A group is a whole test
# suite (one fixture, one SetUpTestSuite: one database, one set of daemons),
# split into runs of at most GROUP_SIZE tests so that a long suite does not
# hold up the end of a parallel run.
#
# Variables: PROGRAM, PREFIX (of every entry's name), GROUP_SIZE, CTEST_FILE,
# TEST_SECONDS (about how long one test takes: an entry's first COST),
# PROPERTIES (a list of property/value pairs for every entry), SHARED_SUITES
# and SHARED_RESOURCE (the suites that use one resource of the machine, such
# as a fixed port, and its name: ctest runs their entries one at a time and
# fills the other processors meanwhile, instead of an entry waiting for it).

execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE listing_error RESULT_VARIABLE status
  TIMEOUT 60)
if(NOT status EQUAL 0)
  # A program that cannot list its tests is one failing entry, not none.
  file(WRITE "${CTEST_FILE}"
    "add_test([==[${PREFIX}listing]==] [==[${PROGRAM}]==] --gtest_list_tests)\n")
  return()
endif()

# The listing is "Suite." lines, each followed by "  Test" lines; typed and
# value-parameterised tests add "  # TypeParam = ..." or "  # GetParam() = ...".
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE " *#.*$" "" line "${line}")
  if(line MATCHES "^([^ ].*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set("tests_${suite}" "")
  elseif(line MATCHES "^  ([^ ]+)$" AND NOT suite STREQUAL "")
    list(APPEND "tests_${suite}" "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()

set(content "")
foreach(suite IN LISTS suites)
  list(LENGTH "tests_${suite}" count)
  if(count EQUAL 0)
    continue()
  endif()
  # Groups of near-equal size: ceil(count / GROUP_SIZE) of them.
  math(EXPR groups "(${count} + ${GROUP_SIZE} - 1) / ${GROUP_SIZE}")
  math(EXPR last_group "${groups} - 1")
  foreach(group RANGE ${last_group})
    math(EXPR first "${group} * ${count} / ${groups}")
    math(EXPR end "(${group} + 1) * ${count} / ${groups}")
    math(EXPR size "${end} - ${first}")
    list(SUBLIST "tests_${suite}" ${first} ${size} members)
    if(groups EQUAL 1)
      set(name "${PREFIX}${suite}")
      # The whole suite: a pattern stays short however many tests it holds.
      set(filter "${suite}.*")
    else()
      math(EXPR number "${group} + 1")
      set(name "${PREFIX}${suite}#${number}")
      list(JOIN members ":" filter)
    endif()
    math(EXPR cost "${size} * ${TEST_SECONDS}")
    string(APPEND content
      "add_test([==[${name}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES COST ${cost}")
    foreach(property IN LISTS PROPERTIES)
      string(APPEND content " [==[${property}]==]")
    endforeach()
    list(FIND SHARED_SUITES "${suite}" shared)
    if(NOT shared EQUAL -1)
      string(APPEND content " RESOURCE_LOCK [==[${SHARED_RESOURCE}]==]")
    endif()
    string(APPEND content ")\n")
  endforeach()
endforeach()
file(WRITE "${CTEST_FILE}" "${content}")
