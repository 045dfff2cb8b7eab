# Every test runs with a home of its own in the build folder: HOME and the
# XDG folders (config, data, state, cache, runtime) point into
# test-homes/<test name>, so nothing a test or the program under it writes
# (settings, recordings, media diagnostics, caches) reaches the user's own
# folders, and two tests never share one. GStreamer's plugin registry is
# the one thing shared: every test would scan the plugins again into a
# cache of its own. A test's own ENVIRONMENT entries come after these and
# win.
# (The suites' lister, a script of its own, is handed the folder.)
if(NOT DEFINED QURO_TEST_HOMES)
  set(QURO_TEST_HOMES ${CMAKE_BINARY_DIR}/test-homes)
endif()

# quro_home_environment(OUT NAME): the entries for test NAME, its folders
# made (the runtime folder private, as a session's is).
function(quro_home_environment out name)
  string(MAKE_C_IDENTIFIER "${name}" folder)
  set(home ${QURO_TEST_HOMES}/${folder})
  file(MAKE_DIRECTORY ${home}/config ${home}/data ${home}/state ${home}/cache ${home}/runtime)
  file(CHMOD ${home}/runtime PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  set(${out} HOME=${home} QURO_TEST_HOME=${home} XDG_CONFIG_HOME=${home}/config XDG_DATA_HOME=${home}/data XDG_STATE_HOME=${home}/state
      XDG_CACHE_HOME=${home}/cache XDG_RUNTIME_DIR=${home}/runtime GST_REGISTRY=${QURO_TEST_HOMES}/gst-registry.bin
      PARENT_SCOPE)
endfunction()

# The test programs of the build, one a line (quro_list_test_programs).
set(QURO_TEST_PROGRAMS_LIST ${CMAKE_BINARY_DIR}/test-programs.txt)

# A test program started by hand has no such home: each links
# quro_test_program, which makes one of its own under $TMPDIR for the run
# (kept, and its path printed, when a test failed), unless HOME is the one
# QURO_TEST_HOME names (the row's own, above).

# quro_test_programs(DIRECTORY): links quro_test_program into every program
# of DIRECTORY that GoogleTest runs, and notes it for quro_list_test_programs.
function(quro_test_programs directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(libraries ${target} LINK_LIBRARIES)
    if(type STREQUAL "EXECUTABLE" AND ("GTest::gtest" IN_LIST libraries OR "GTest::gtest_main" IN_LIST libraries))
      target_link_libraries(${target} PRIVATE quro_test_program)
      set_property(GLOBAL APPEND PROPERTY QURO_TEST_PROGRAMS ${target})
    endif()
  endforeach()
endfunction()

# quro_list_test_programs(FILE): writes the paths of the programs
# quro_test_programs linked, one a line, for the row that starts each of
# them by hand (scripts/tests/hand_run_home_test.sh).
function(quro_list_test_programs file)
  get_property(targets GLOBAL PROPERTY QURO_TEST_PROGRAMS)
  set(content "")
  foreach(target IN LISTS targets)
    string(APPEND content "$<TARGET_FILE:${target}>\n")
  endforeach()
  file(GENERATE OUTPUT ${file} CONTENT "${content}")
endfunction()

# quro_private_homes(): gives every test of the current directory its home;
# called once its tests are all added.
function(quro_private_homes)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    quro_home_environment(home ${test})
    get_test_property(${test} ENVIRONMENT environment)
    if(NOT environment)
      set(environment "")
    endif()
    set_tests_properties(${test} PROPERTIES ENVIRONMENT "${home};${environment}")
  endforeach()
endfunction()
