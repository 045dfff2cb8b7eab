#!/usr/bin/env bash
# Tests scripts/check-layers: the real tree passes, and a small fixture tree
# fails exactly when one include runs up a layer.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
check="$root/scripts/check-layers"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# put TREE FILE [INCLUDE...]: writes FILE with one include line per INCLUDE,
# quoted unless INCLUDE is written in angle brackets.
put() {
  local tree=$1 file=$2
  shift 2
  mkdir -p "$(dirname "$tree/$file")"
  : >"$tree/$file"
  local included
  for included in "$@"; do
    if [[ $included == \<* ]]; then
      printf '#include %s\n' "$included" >>"$tree/$file"
    else
      printf '#include "%s"\n' "$included" >>"$tree/$file"
    fi
  done
}

# A tree whose includes all run downwards (or sideways, or from tests).
clean_tree() {
  local tree=$1
  put "$tree" core/src/kit/json.h
  put "$tree" core/src/realtime/engine.h kit/json.h
  put "$tree" core/src/transport/relay.h kit/json.h
  put "$tree" toolkit/src/toolkit/window.h kit/json.h
  put "$tree" desktop/native/kelu.h toolkit/window.h
  put "$tree" desktop/src/tray.h native/kelu.h
  put "$tree" desktop/src/widgets/hint.h toolkit/window.h native/kelu.h
  put "$tree" desktop/src/text_input/text_input.h widgets/hint.h
  put "$tree" desktop/src/scene/board/overlay.h text_input/text_input.h
  # The core's scene path seen from the desktop's scene is the core's.
  put "$tree" desktop/src/scene/board/overlay.cpp overlay.h widgets/hint.h tray.h scene/model/board_object.h
  # Relative steps and angle brackets that stay in the order.
  put "$tree" desktop/src/scene/board/ink.cpp ../../widgets/hint.h "<string>" "<widgets/hint.h>"
  put "$tree" desktop/src/workspace/room/view.h scene/board/overlay.h realtime/engine.h
  put "$tree" desktop/src/checks/harness/step.h workspace/room/view.h
  put "$tree" desktop/src/lab/lab.h checks/harness/step.h
  put "$tree" desktop/src/launch.h workspace/room/view.h lab/lab.h
  put "$tree" desktop/tests/launch_test.cpp launch.h fake_support.h
  # Test code, which includes anything and which only tests include.
  put "$tree" desktop/tests/fake_support.h checks/harness/step.h
  put "$tree" desktop/fixtures/clip.h lab/lab.h
  put "$tree" desktop/fixtures/make_fixtures.cpp clip.h launch.h
}

# case NAME EXPECTED-LINE [FILE INCLUDE]: the clean tree plus one file with
# one include; an empty EXPECTED-LINE means the check passes.
case_of() {
  local name=$1 expected=$2 tree="$work/$1"
  shift 2
  clean_tree "$tree"
  (($#)) && put "$tree" "$1" "$2"
  local output status=0
  output=$("$check" "$tree" 2>/dev/null) || status=$?
  if [[ -z $expected ]]; then
    ((status == 0)) || fail "$name: expected to pass, got: $output"
  elif ((status == 0)); then
    fail "$name: expected to fail with: $expected"
  elif [[ $output != "$expected" ]]; then
    fail "$name: expected: $expected; got: $output"
  fi
}

case_of clean ""
case_of scene-includes-workspace \
  "desktop/src/scene/board/upward.cpp: scene includes workspace/room/view.h (workspace)" \
  desktop/src/scene/board/upward.cpp workspace/room/view.h
case_of widgets-include-scene \
  "desktop/src/widgets/upward.cpp: blocks includes scene/board/overlay.h (scene)" \
  desktop/src/widgets/upward.cpp scene/board/overlay.h
case_of native-includes-application \
  "desktop/native/upward.cpp: native includes tray.h (blocks)" \
  desktop/native/upward.cpp tray.h
case_of workspace-includes-program \
  "desktop/src/workspace/upward.cpp: workspace includes launch.h (program)" \
  desktop/src/workspace/upward.cpp launch.h
case_of core-includes-desktop-toolkit \
  "core/src/kit/upward.cpp: kit includes toolkit/window.h (toolkit)" \
  core/src/kit/upward.cpp toolkit/window.h
case_of base-includes-realtime \
  "core/src/transport/upward.cpp: base includes realtime/engine.h (realtime)" \
  core/src/transport/upward.cpp realtime/engine.h
# The two ways around a rule that reads only quoted paths as written.
case_of workspace-includes-checks-angled \
  "desktop/src/workspace/room/room_view.cpp: workspace includes checks/harness/step.h (checks)" \
  desktop/src/workspace/room/room_view.cpp "<checks/harness/step.h>"
case_of workspace-includes-checks-relative \
  "desktop/src/workspace/room/room_view.cpp: workspace includes ../../checks/harness/step.h (checks)" \
  desktop/src/workspace/room/room_view.cpp ../../checks/harness/step.h
case_of checks-include-lab \
  "desktop/src/checks/harness/upward.cpp: checks includes lab/lab.h (lab)" \
  desktop/src/checks/harness/upward.cpp lab/lab.h
case_of core-includes-desktop-relative \
  "core/src/realtime/upward.cpp: realtime includes ../../../desktop/src/tray.h (blocks)" \
  core/src/realtime/upward.cpp ../../../desktop/src/tray.h
case_of test-includes-anything "" desktop/tests/scene/anything_test.cpp launch.h
# A folder beside desktop/src is on the desktop's search path (-Idesktop):
# one that no layer names fails, whatever it includes.
case_of folder-beside-src "desktop/bridge/relay.h: in a folder that no layer names" \
  desktop/bridge/relay.h checks/harness/step.h
case_of file-beside-src "desktop/relay.h: in a folder that no layer names" desktop/relay.h kit/json.h
# No layer includes test code, however it reaches it: through -Idesktop, by
# relative steps, through the test programs' own search path.
room_view=desktop/src/workspace/room/room_view.cpp
case_of includes-tests-through-desktop "$room_view: workspace includes tests/fake_support.h (tests)" \
  "$room_view" tests/fake_support.h
case_of includes-tests-relative "$room_view: workspace includes ../../../tests/fake_support.h (tests)" \
  "$room_view" ../../../tests/fake_support.h
case_of includes-tests-on-their-path "$room_view: workspace includes fake_support.h (tests)" \
  "$room_view" fake_support.h
case_of includes-fixtures "$room_view: workspace includes fixtures/clip.h (tests)" \
  "$room_view" "<fixtures/clip.h>"
case_of core-includes-tests "core/src/kit/upward.cpp: kit includes ../../../desktop/tests/fake_support.h (tests)" \
  core/src/kit/upward.cpp ../../../desktop/tests/fake_support.h
# The door to the room view record: the room folder and the tests only.
case_of room-door-in-room "" desktop/src/workspace/room/room_loops.cpp workspace/room/room_view_inside.h
case_of room-door-in-tests "" desktop/tests/workspace/room/room_view_test.cpp workspace/room/room_view_inside.h
case_of room-door-in-checks \
  "desktop/src/checks/room/text_check.cpp: includes workspace/room/room_view_inside.h, the door to the room view record, which only the room folder and the tests use" \
  desktop/src/checks/room/text_check.cpp workspace/room/room_view_inside.h
case_of room-door-in-product \
  "desktop/src/workspace/product/runner.cpp: includes ../room/room_view_inside.h, the door to the room view record, which only the room folder and the tests use" \
  desktop/src/workspace/product/runner.cpp ../room/room_view_inside.h
# Climbing out of a folder of the search path and back in lands where the
# compiler finds the file.
case_of climbs-past-src "$room_view: workspace includes ../src/checks/harness/step.h (checks)" \
  "$room_view" ../src/checks/harness/step.h
case_of climbs-past-src-angled "$room_view: workspace includes ../../desktop/src/checks/harness/step.h (checks)" \
  "$room_view" "<../../desktop/src/checks/harness/step.h>"
case_of climbs-past-core "core/src/kit/upward.cpp: kit includes ../src/realtime/engine.h (realtime)" \
  core/src/kit/upward.cpp "<../src/realtime/engine.h>"
# Sources and headers of any name are read (and below, an include lands on
# a file of any name).
for name in room_view.inc room_view.hpp room_view.ipp room_view.cc; do
  case_of "reads-$name" "desktop/src/workspace/room/$name: workspace includes checks/harness/step.h (checks)" \
    "desktop/src/workspace/room/$name" checks/harness/step.h
done
case_of unknown-folder-odd-name "desktop/src/newthing/thing.hpp: in a folder that no layer names" \
  desktop/src/newthing/thing.hpp kit/json.h

# case_text NAME EXPECTED-LINE FILE TEXT: the clean tree plus FILE holding
# TEXT as it is (printf's escapes read), for what the include lines above
# cannot write.
case_text() {
  local name=$1 expected=$2 file=$3 text=$4 tree="$work/$1"
  clean_tree "$tree"
  mkdir -p "$(dirname "$tree/$file")"
  printf "$text" >"$tree/$file"
  judge "$name" "$expected" "$tree"
}

# judge NAME EXPECTED-LINE TREE, as case_of judges.
judge() {
  local name=$1 expected=$2 tree=$3 output status=0
  output=$("$check" "$tree" 2>/dev/null) || status=$?
  if [[ -z $expected ]]; then
    ((status == 0)) || fail "$name: expected to pass, got: $output"
  elif ((status == 0)); then
    fail "$name: expected to fail with: $expected"
  elif [[ $output != "$expected" ]]; then
    fail "$name: expected: $expected; got: $output"
  fi
}

upward="desktop/src/widgets/upward.cpp: blocks includes workspace/room/view.h (workspace)"
# Directives as the preprocessor reads them.
case_text split-by-backslash "$upward" desktop/src/widgets/upward.cpp '#include \\\n  "workspace/room/view.h"\n'
case_text keyword-split-by-backslash "$upward" desktop/src/widgets/upward.cpp '#inc\\\nlude "workspace/room/view.h"\n'
case_text comment-in-directive "$upward" desktop/src/widgets/upward.cpp '#include /* the room */ "workspace/room/view.h"\n'
case_text comment-before-keyword "$upward" desktop/src/widgets/upward.cpp '# /* x */ include "workspace/room/view.h"\n'
case_text commented-out "" desktop/src/widgets/upward.cpp '// #include "workspace/room/view.h"\n/*\n#include "workspace/room/view.h"\n*/\n'
# A comment opener inside a literal opens no comment that hides the lines
# after it; a digit separator opens no character literal.
case_text comment-opener-in-string "$upward" desktop/src/widgets/upward.cpp \
  'const char* glob = "/*";\n#include "workspace/room/view.h"\nconst char* end = "*/";\n'
case_text comment-opener-in-raw-string "$upward" desktop/src/widgets/upward.cpp \
  'auto glob = R"x(/*)x";\n#include "workspace/room/view.h"\n// */\n'
case_text comment-opener-in-character "$upward" desktop/src/widgets/upward.cpp \
  "char slash = '/', star = '*'; char q = '\"';\n#include \"workspace/room/view.h\"\n"
case_text digit-separator "$upward" desktop/src/widgets/upward.cpp \
  "int n = 1'0; auto s = \"'/*\";\n#include \"workspace/room/view.h\"\nauto t = \"*/\";\n"
case_text by-macro \
  "desktop/src/widgets/upward.cpp: includes by a macro (#include ROOM_VIEW), which the check cannot place" \
  desktop/src/widgets/upward.cpp '#define ROOM_VIEW "workspace/room/view.h"\n#include ROOM_VIEW\n'
# A folder no layer names, in the core and in the desktop.
case_of unknown-core-folder "core/src/newthing/thing.h: in a folder that no layer names" core/src/newthing/thing.h kit/json.h
case_of unknown-toolkit-folder "" toolkit/src/newthing/thing.h kit/json.h
# Through a link to the workspace's folder, from the widgets'.
linked="$work/linked-folder"
clean_tree "$linked"
ln -s ../workspace/room "$linked/desktop/src/widgets/room_link"
put "$linked" desktop/src/widgets/upward.cpp widgets/room_link/view.h
judge linked-folder "desktop/src/widgets/upward.cpp: blocks includes widgets/room_link/view.h (workspace)" "$linked"
linked_beside="$work/linked-beside"
clean_tree "$linked_beside"
ln -s ../workspace/room "$linked_beside/desktop/src/widgets/room_link"
put "$linked_beside" desktop/src/widgets/upward.cpp room_link/view.h
judge linked-folder-beside "desktop/src/widgets/upward.cpp: blocks includes room_link/view.h (workspace)" "$linked_beside"
# A header of the checks named otherwise than *.h.
for name in table.inc table.hpp; do
  odd="$work/includes-$name"
  clean_tree "$odd"
  put "$odd" "desktop/src/checks/harness/$name"
  put "$odd" "$room_view" "checks/harness/$name"
  judge "includes-$name" "$room_view: workspace includes checks/harness/$name (checks)" "$odd"
done

# A file of any other name is code once code includes it; until then its
# text is none of the check's concern.
weak="$work/includes-other-name"
clean_tree "$weak"
put "$weak" desktop/src/workspace/room/rows.def checks/harness/step.h
put "$weak" desktop/src/workspace/room/notes.md checks/harness/step.h
put "$weak" "$room_view" rows.def
judge includes-other-name "desktop/src/workspace/room/rows.def: workspace includes checks/harness/step.h (checks)" "$weak"
weak_beside="$work/includes-other-name-beside-src"
clean_tree "$weak_beside"
put "$weak_beside" desktop/bridge/rows.txt
put "$weak_beside" "$room_view" bridge/rows.txt
judge includes-other-name-beside-src "desktop/bridge/rows.txt: in a folder that no layer names" "$weak_beside"
# A header of the core or the toolkit is compiled with the search path of
# the desktop program that includes it.
case_of core-header-reaches-checks "core/src/kit/upward.h: kit includes checks/harness/step.h (checks)" \
  core/src/kit/upward.h checks/harness/step.h
case_of toolkit-header-reaches-workspace \
  "toolkit/src/toolkit/upward.h: toolkit includes workspace/room/view.h (workspace)" \
  toolkit/src/toolkit/upward.h "<workspace/room/view.h>"
# A test header at the path of a product header: a test program, its own
# folders first, compiles it into the product code that names the path.
shadow="$work/test-header-shadows-product"
clean_tree "$shadow"
put "$shadow" desktop/tests/workspace/room/view.h
judge test-header-shadows-product "desktop/src/checks/harness/step.h: checks includes workspace/room/view.h (tests)" "$shadow"
# Paths the check cannot follow: absolute, or out of the tree and (by the
# checkout folder's name) back in.
case_of absolute-path \
  "$room_view: includes /src/desktop/src/checks/harness/step.h by an absolute path, which the check cannot place" \
  "$room_view" /src/desktop/src/checks/harness/step.h
case_of out-of-the-tree-beside \
  "$room_view: includes ../../../../../tree/desktop/src/checks/harness/step.h by a path that climbs out of the tree, which the check cannot place" \
  "$room_view" ../../../../../tree/desktop/src/checks/harness/step.h
case_of out-of-the-tree-from-a-root \
  "$room_view: includes ../../tree/desktop/src/lab/lab.h by a path that climbs out of the tree from desktop, which the check cannot place" \
  "$room_view" "<../../tree/desktop/src/lab/lab.h>"
# Other spellings of a directive the compiler takes.
case_text digraph "$upward" desktop/src/widgets/upward.cpp '%%:include "workspace/room/view.h"\n'
case_text digraph-spaced "$upward" desktop/src/widgets/upward.cpp '  %%: include "workspace/room/view.h"\n'
case_text form-feed "$upward" desktop/src/widgets/upward.cpp 'int a;\n\f#include "workspace/room/view.h"\n'
case_text vertical-tab "$upward" desktop/src/widgets/upward.cpp '\v#\vinclude "workspace/room/view.h"\n'
case_text lone-carriage-return "$upward" desktop/src/widgets/upward.cpp 'int a;\r#include "workspace/room/view.h"\r'
case_text backslash-then-blank "$upward" desktop/src/widgets/upward.cpp '#include \\ \n"workspace/room/view.h"\n'
case_text import "$upward" desktop/src/widgets/upward.cpp '#import "workspace/room/view.h"\n'
case_text include-next "$upward" desktop/src/widgets/upward.cpp '#include_next <workspace/room/view.h>\n'
# The build files' own folders of the search path.
cmake_root="$work/cmake-root"
clean_tree "$cmake_root"
printf 'target_include_directories(quro_desktop PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/checks)\n' >"$cmake_root/desktop/CMakeLists.txt"
put "$cmake_root" "$room_view" harness/step.h
judge cmake-root "$room_view: workspace includes harness/step.h (checks)" "$cmake_root"
cmake_top="$work/cmake-root-from-top"
clean_tree "$cmake_top"
printf 'include_directories(\n  SYSTEM ${PROJECT_SOURCE_DIR}/desktop/src/lab # the lab\n)\n' >"$cmake_top/CMakeLists.txt"
put "$cmake_top" "$room_view" "<lab.h>"
judge cmake-root-from-top "$room_view: workspace includes lab.h (lab)" "$cmake_top"
cmake_flag="$work/cmake-flag"
clean_tree "$cmake_flag"
printf 'target_compile_options(quro_desktop PRIVATE -include ${CMAKE_CURRENT_SOURCE_DIR}/src/checks/harness/step.h)\n' \
  >"$cmake_flag/desktop/CMakeLists.txt"
judge cmake-flag "desktop/CMakeLists.txt: passes -include to the compiler, a folder of the search path or a header for every source, which the check cannot place" \
  "$cmake_flag"
cmake_flag_relative="$work/cmake-flag-relative"
clean_tree "$cmake_flag_relative"
printf 'set(CMAKE_CXX_FLAGS "${CMAKE_CXX_FLAGS} -Idesktop/src/checks")\n' >"$cmake_flag_relative/CMakeLists.txt"
judge cmake-flag-relative "CMakeLists.txt: passes -I to the compiler, a folder of the search path or a header for every source, which the check cannot place" \
  "$cmake_flag_relative"
cmake_module="$work/cmake-module"
clean_tree "$cmake_module"
mkdir -p "$cmake_module/cmake"
printf 'function(f t)\n  target_include_directories(${t} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)\nendfunction()\n' \
  >"$cmake_module/cmake/Helper.cmake"
judge cmake-module "cmake/Helper.cmake: puts \${CMAKE_CURRENT_SOURCE_DIR}/src on the search path, a folder of whichever build file uses the module, which the check cannot place" \
  "$cmake_module"
cmake_precompiled="$work/cmake-precompiled"
clean_tree "$cmake_precompiled"
printf 'target_precompile_headers(quro_desktop PRIVATE <string> <checks/harness/step.h>)\n' >"$cmake_precompiled/desktop/CMakeLists.txt"
judge cmake-precompiled "desktop/CMakeLists.txt: precompiles <checks/harness/step.h>, a header of the tree before every source, which the check cannot place" \
  "$cmake_precompiled"
# Outside the tree or commented out, a build file's folder is no concern.
cmake_outside="$work/cmake-outside"
clean_tree "$cmake_outside"
printf '# target_compile_options(x PRIVATE -Isrc/checks)\ntarget_include_directories(x SYSTEM PRIVATE ${GST_INCLUDE} ${CMAKE_CURRENT_BINARY_DIR}/gen)\ntarget_compile_options(x PRIVATE -isystem ${GST_INCLUDE} "-I/usr/include/x" --include-all)\n' \
  >"$cmake_outside/desktop/CMakeLists.txt"
judge cmake-outside "" "$cmake_outside"

"$check" "$root" >/dev/null || fail "the real tree: $("$check" "$root" 2>&1)"

if ((failures)); then
  echo "$failures check-layers case(s) failed"
  exit 1
fi
echo "check-layers: all cases passed"
