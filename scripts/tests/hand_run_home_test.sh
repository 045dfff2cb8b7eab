#!/usr/bin/env bash
# A test program started by hand, as a developer starts one (an empty HOME,
# no XDG folders, no home of CTest's), leaves HOME empty:
#  - suites that write settings, class recoveries and logs, run and passed,
#    leave TMPDIR empty too (their own home and their children's removed);
#  - every test program of the build, given a filter that names no test of
#    it (which fails its run), keeps the home it made under TMPDIR and
#    prints where it is.
#
#   hand_run_home_test.sh PROGRAM FILTER PROGRAMS
#     PROGRAM, FILTER  the program and suites that write into the home
#     PROGRAMS         a file naming every test program, one a line
set -uo pipefail
program=$1
filter=$2
programs=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# by_hand PROGRAM ARGUMENTS...: runs it with an empty HOME and TMPDIR of its
# own and no XDG folders; its output in $work/run.log, its status in $status.
by_hand() {
  rm -rf "$work/home" "$work/tmp"
  mkdir -p "$work/home" "$work/tmp"
  status=0
  env -u QURO_TEST_HOME -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME -u XDG_CACHE_HOME -u XDG_RUNTIME_DIR \
    HOME="$work/home" TMPDIR="$work/tmp" "$@" >"$work/run.log" 2>&1 || status=$?
}

# home_left_empty NAME: whether the run wrote into HOME (said when it did).
home_left_empty() {
  [[ -z $(find "$work/home" -mindepth 1 -print -quit) ]] && return 0
  fail "$1 wrote into HOME:"
  find "$work/home" -mindepth 1 -type f | sed "s|^$work/home/|  ~/|" | head -20
  return 1
}

by_hand "$program" "--gtest_filter=$filter"
if ((status != 0)); then
  fail "the run of $filter itself failed ($status):"
  tail -30 "$work/run.log"
fi
home_left_empty "$(basename "$program") --gtest_filter=$filter"
if [[ -n $(find "$work/tmp" -mindepth 1 -maxdepth 1 -print -quit) ]]; then
  fail "the passed run left in TMPDIR (its private home, or a folder of a child's):"
  find "$work/tmp" -mindepth 1 -maxdepth 1 | sed "s|^$work/tmp/|  |"
fi

count=0
while IFS= read -r each; do
  [[ -n $each ]] || continue
  name=$(basename "$each")
  count=$((count + 1))
  if [[ ! -x $each ]]; then
    fail "$name is not built"
    continue
  fi
  by_hand "$each" --gtest_filter=HandRunHome.NoSuchTest
  if ((status == 0)); then
    fail "$name passed a filter that names none of its tests"
  fi
  home_left_empty "$name"
  kept=$(find "$work/tmp" -mindepth 1 -maxdepth 1 -name 'quro-test-home-*')
  said=$(sed -n 's/^QURO_TEST_HOME_KEPT .*: //p' "$work/run.log")
  if [[ -z $kept ]]; then
    fail "$name made no home of its own under TMPDIR, or did not keep it on a failure"
  elif [[ $said != "$kept" ]]; then
    fail "$name kept $kept but said \"$said\""
  fi
done <"$programs"
((count > 0)) || fail "no test program is listed in $programs"

((failures == 0)) || exit 1
echo "hand runs: HOME left empty by $filter and by each of $count test programs"
