# Run after a test executable is built (see GTestSuites.cmake): lists its
# suites and writes the CTest file that runs each in one process.
include(${SETTINGS})
# Each suite runs with a home of its own (see TestHomes.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/TestHomes.cmake)

execute_process(COMMAND ${executable} --gtest_list_tests
  OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${executable} failed (${status}):\n${errors}")
endif()

# A run in which tests skipped and none failed prints this line (see
# core/tests/testkit/cannot_run.h): CTest reports the row as skipped.
set(skipped [==[SKIP_REGULAR_EXPRESSION "\\[ ROW SKIPPED \\]"]==])
# A slow suite's rows start before the other suites (GTestSuites.cmake), and
# after every live row (whose COST is its time limit, two minutes or more).
set(slow_cost 100)
set(content "")
set(listed "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # Suites stand at the start of a line and end with "."; typed suites carry
  # a comment after it. Cases are indented.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite ${CMAKE_MATCH_1})
    list(APPEND listed ${suite})
    set(order "")
    list(FIND slow ${suite} at)
    if(at GREATER -1)
      set(order "COST ${slow_cost}")
    endif()
    set(count 1)
    foreach(row IN LISTS shards)
      if(row MATCHES "^${suite}=([0-9]+)$")
        set(count ${CMAKE_MATCH_1})
      endif()
    endforeach()
    if(count EQUAL 1)
      set(name ${prefix}.${suite})
      quro_home_environment(home ${name})
      set(suite_environment ${home} ${environment})
      string(APPEND content
        "add_test([==[${name}]==] [==[${gate}]==] [==[${executable}]==] [==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${timeout} RESOURCE_GROUPS [==[${claim}]==] ENVIRONMENT [==[${suite_environment}]==] ${order} ${skipped})\n")
    else()
      math(EXPR last "${count} - 1")
      foreach(index RANGE ${last})
        math(EXPR number "${index} + 1")
        set(name ${prefix}.${suite}.${number})
        quro_home_environment(home ${name})
        set(shard_environment ${home} ${environment} GTEST_TOTAL_SHARDS=${count} GTEST_SHARD_INDEX=${index})
        string(APPEND content
          "add_test([==[${name}]==] [==[${gate}]==] [==[${executable}]==] [==[--gtest_filter=${suite}.*]==])\n"
          "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${timeout} RESOURCE_GROUPS [==[${claim}]==] ENVIRONMENT [==[${shard_environment}]==] ${order} ${skipped})\n")
      endforeach()
    endif()
  endif()
endforeach()
# A slow suite renamed would start with the others again, unnoticed.
foreach(suite IN LISTS slow)
  list(FIND listed ${suite} at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${executable} has no suite ${suite} (named SLOW)")
  endif()
endforeach()
file(WRITE ${output} "${content}")
