# Registers the GoogleTest suites of a test executable with CTest, one CTest
# test per suite ("PREFIX.Suite", running "--gtest_filter=Suite.*"), found by
# listing the executable whenever it changes.
#
# One process per suite rather than per case: a sanitized test executable
# spends most of a short case starting up (registering its globals, mapping
# its shadow memory), and fixtures that start the local test service once
# per suite start it once instead of once per case.
#
# A suite of many slow cases would hold one process for minutes while the
# others are done: SHARDS splits it into that many processes ("PREFIX.Suite.1"
# …), each running its share of the cases through GoogleTest's sharding.
#
# CTest starts the rows it has no timings for in the order they were added,
# and a clean checkout (CI) has none: a suite of half a minute and more that
# happens to come late begins when the others are nearly done and ends the
# run alone. SLOW names such suites (each of its shards); they start before
# the other suites, after the live rows.
#
#   quro_add_gtest_suites(TARGET PREFIX name [TIMEOUT seconds] [ENVIRONMENT var=value...]
#                         [SHARDS Suite=count...] [SLOW Suite...])
set(QURO_GTEST_SUITES_LISTER ${CMAKE_CURRENT_LIST_DIR}/ListGTestSuites.cmake)
set(QURO_TEST_HOMES_MODULE ${CMAKE_CURRENT_LIST_DIR}/TestHomes.cmake)

function(quro_add_gtest_suites target)
  cmake_parse_arguments(ARG "" "PREFIX;TIMEOUT" "ENVIRONMENT;SHARDS;SLOW" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set(settings ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_settings.cmake)
  set(suites ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)

  # A unit-test program keeps half a core busy (see TestClaims.cmake), and
  # starts through the memory gate as the live rows do (scripts/memory-gate).
  quro_test_claim(claim 50 6)
  file(GENERATE OUTPUT ${settings} CONTENT
"set(executable [==[$<TARGET_FILE:${target}>]==])
set(prefix [==[${ARG_PREFIX}]==])
set(timeout ${ARG_TIMEOUT})
set(environment [==[${ARG_ENVIRONMENT}]==])
set(shards [==[${ARG_SHARDS}]==])
set(slow [==[${ARG_SLOW}]==])
set(claim [==[${claim}]==])
set(gate [==[${PROJECT_SOURCE_DIR}/scripts/memory-gate]==])
set(QURO_TEST_HOMES [==[${QURO_TEST_HOMES}]==])
set(output [==[${suites}]==])
")
  add_custom_command(OUTPUT ${suites}
    COMMAND ${CMAKE_COMMAND} -D SETTINGS=${settings} -P ${QURO_GTEST_SUITES_LISTER}
    DEPENDS ${target} ${settings} ${QURO_GTEST_SUITES_LISTER} ${QURO_TEST_HOMES_MODULE}
    COMMENT "Listing the test suites of ${target}"
    VERBATIM)
  add_custom_target(${target}_suites ALL DEPENDS ${suites})
  file(WRITE ${include_file}
"if(EXISTS [==[${suites}]==])
  include([==[${suites}]==])
else()
  add_test(${ARG_PREFIX}.NOT_BUILT ${ARG_PREFIX}.NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
