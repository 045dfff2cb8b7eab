#!/usr/bin/env bash
# A test program run with a filter written by hand fails when a part of the
# filter names no test of it, a positive part or one after the '-', when a
# part after the '-' takes out none of the tests let in, and when the whole
# filter matches nothing; it says which part. A filter whose
# every part names a test runs.
#
#   filter_parts_test.sh PROGRAM   (a program of the toolkit's tests)
set -uo pipefail
program=$1
failures=0

# expect_failure FILTER PART [WHY]: the run fails and names PART, by
# default as one that matches no test.
expect_failure() {
  local output why=${3:-matches no test of this program}
  if output=$("$program" "--gtest_filter=$1" 2>&1); then
    echo "FAIL: --gtest_filter=$1 passed"
    failures=$((failures + 1))
  elif [[ $output != *"part \"$2\" $why"* ]]; then
    echo "FAIL: --gtest_filter=$1 failed without naming \"$2\" ($why):"
    echo "$output" | tail -20
    failures=$((failures + 1))
  fi
}

expect_failure 'ThreadPoolRunEach.*:ThreadPoolRunSlice.*' 'ThreadPoolRunSlice.*'
expect_failure 'ThreadPoolRunEach.*-ThreadPoolRunEach.PiecesRunOnTheWorker' 'ThreadPoolRunEach.PiecesRunOnTheWorker'
expect_failure 'ThreadPoolRunEch.*' 'ThreadPoolRunEch.*'
# Only the first '-' starts the negative patterns: a second one is part of
# a pattern, which then names no test (and excludes none).
expect_failure 'ThreadPool*-ThreadPoolRunEach.PiecesRunOnTheWorkersToo-ThreadPoolRunSlices.*' \
  'ThreadPoolRunEach.PiecesRunOnTheWorkersToo-ThreadPoolRunSlices.*'
# A part after the '-' that names tests the filter never let in excludes
# nothing.
expect_failure 'ThreadPoolRunEach.*-ThreadPoolRunSlices.*' 'ThreadPoolRunSlices.*' \
  "after the '-' takes out no test that the parts before it let in"
if ! output=$("$program" '--gtest_filter=ThreadPoolRunEach.*:ThreadPoolRunSlices.Cover*-*OnTheWorkers?oo' 2>&1); then
  echo "FAIL: a filter whose every part names a test failed:"
  echo "$output" | tail -20
  failures=$((failures + 1))
fi
((failures == 0)) || exit 1
echo "filter parts: all cases passed"
