# What keeps a compile the same in any folder, so that the compiler cache
# (scripts/common.sh points its base folder at the checkout) serves a clone
# elsewhere: absolute paths handed in as definitions go to the few sources
# that read them, each compiled on its own outside the unity units, and no
# precompiled headers under ccache (it refuses units that use one unless its
# hash is relaxed).

# quro_path_definitions(SOURCES files... DEFINITIONS NAME="path"...)
function(quro_path_definitions)
  cmake_parse_arguments(PATHS "" "" "SOURCES;DEFINITIONS" ${ARGN})
  set_property(SOURCE ${PATHS_SOURCES} APPEND PROPERTY COMPILE_DEFINITIONS ${PATHS_DEFINITIONS})
  set_property(SOURCE ${PATHS_SOURCES} PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# quro_precompile_headers(target PRIVATE headers...): target_precompile_headers
# unless a compiler cache is in front of the compiler.
function(quro_precompile_headers target)
  if(NOT CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    target_precompile_headers(${target} ${ARGN})
  endif()
endfunction()

# Test sources name their own files through GoogleTest's __FILE__; written
# relative to the checkout, their units too compile the same in any folder.
# (Program sources keep absolute names: some find files beside them.)
macro(quro_test_folder)
  add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}=.)
endmacro()
