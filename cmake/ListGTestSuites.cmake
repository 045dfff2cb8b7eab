# Run after a test executable is built (see GTestSuites.cmake): lists its
# suites and writes the CTest file that runs each in one process.
include(${SETTINGS})

execute_process(COMMAND ${executable} --gtest_list_tests
  OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${executable} failed (${status}):\n${errors}")
endif()

set(content "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # Suites stand at the start of a line and end with "."; typed suites carry
  # a comment after it. Cases are indented.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite ${CMAKE_MATCH_1})
    set(name ${prefix}.${suite})
    string(APPEND content
      "add_test([==[${name}]==] [==[${executable}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${timeout} ENVIRONMENT [==[${environment}]==])\n")
  endif()
endforeach()
file(WRITE ${output} "${content}")
