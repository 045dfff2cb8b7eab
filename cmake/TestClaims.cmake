# What each test keeps busy while it runs, for CTest's resource allocation.
# scripts/test hands CTest a resource file with two pools: "cpu", one
# hundred slots per core, and "memory", one slot per 100 MB the machine has
# free. Each test claims its share of both ("cpu:60,memory:12" is 60 % of one
# core and 1.2 GB): tests that mostly wait on real time (live media, two
# programs, Xvfb) then run side by side on a small machine, while busy ones
# never start beyond the cores there are and big ones beyond the memory. A
# plain `ctest -j N` without the resource file ignores the claims and counts
# PROCESSORS as before.
#
# A sanitized unit-test program takes about 600 MB and keeps half a core busy:
# measured as the CPU time of all its processes over its run time, in a CI
# run on eight cores, the suites of 4 s and more kept 0.38 of a core busy
# (0.04 to 0.88: most wait on Xvfb, their children or the local service) and
# those of 1 to 4 s 0.55. Claimed as a whole core, they ran two at a time
# through the last quarter hour of a two-core run, when only they were left.
# Live rows say their own (desktop/tests/CMakeLists.txt).

# quro_test_claim(OUT CPU_PERCENT MEMORY_100MB): the claim as a test's
# RESOURCE_GROUPS value. The smallest machine the tests run on has two cores,
# and a claim larger than its pool would never start: CPU stops at 200.
function(quro_test_claim out cpu memory)
  if(cpu GREATER 200)
    set(cpu 200)
  endif()
  set(${out} "cpu:${cpu},memory:${memory}" PARENT_SCOPE)
endfunction()

# quro_claim_processors(): every test of the current directory that claims
# nothing yet claims half a core and a unit test's memory for each of its
# PROCESSORS (one by default).
function(quro_claim_processors)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} RESOURCE_GROUPS groups)
    if(groups)
      continue()
    endif()
    get_test_property(${test} PROCESSORS processors)
    if(NOT processors)
      set(processors 1)
    endif()
    math(EXPR cpu "${processors} * 50")
    math(EXPR memory "${processors} * 6")
    quro_test_claim(claim ${cpu} ${memory})
    set_tests_properties(${test} PROPERTIES RESOURCE_GROUPS "${claim}")
  endforeach()
endfunction()
