#!/usr/bin/env bash
# A test program started by hand, as a developer starts one (an empty HOME,
# no XDG folders, no home of CTest's), leaves HOME empty, and removes the
# home it made for itself under TMPDIR.
#
#   hand_run_home_test.sh PROGRAM FILTER   (suites that write settings,
#                                           class recoveries or logs)
set -uo pipefail
program=$1
filter=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/tmp"
status=0
env -u QURO_TEST_HOME -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME -u XDG_CACHE_HOME -u XDG_RUNTIME_DIR \
  HOME="$work/home" TMPDIR="$work/tmp" "$program" "--gtest_filter=$filter" >"$work/run.log" 2>&1 || status=$?
failures=0
if ((status != 0)); then
  echo "FAIL: the run itself failed ($status):"
  tail -30 "$work/run.log"
  failures=$((failures + 1))
fi
if [[ -n $(find "$work/home" -mindepth 1 -print -quit) ]]; then
  echo "FAIL: the run wrote into HOME:"
  find "$work/home" -mindepth 1 -type f | sed "s|^$work/home/|  ~/|" | head -20
  failures=$((failures + 1))
fi
if [[ -n $(find "$work/tmp" -mindepth 1 -maxdepth 1 -name 'quro-test-home-*' -print -quit) ]]; then
  echo "FAIL: the run left its private home in TMPDIR"
  failures=$((failures + 1))
fi
((failures == 0)) || exit 1
echo "hand run: HOME left empty"
