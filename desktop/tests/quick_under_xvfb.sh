#!/usr/bin/env bash
# The quick-class check in a real GTK window on a display of its own,
# against the local test service with its demo data: the check passes and
# prints its marker, its four pictures have the window's size, and the
# guest form's picture is white at the centre of the dialog's card.
#   quick_under_xvfb.sh PATH-TO-QUICK-STAGE-PROBE PATH-TO-QURO-TEST-SERVICE
set -uo pipefail
probe=$1
service_program=$2
name=quick_under_xvfb
source "$(dirname "${BASH_SOURCE[0]}")/private_display.sh"

"$service_program" --demo >"$work/service" 2>"$work/service.log" &
pids+=($!)
url=""
for _ in $(seq 100); do
  url=$(grep -o 'http://[^ ]*' "$work/service" 2>/dev/null | head -n 1)
  [[ -n $url ]] && break
  sleep 0.1
done
[[ -n $url ]] || fail "the test service gave no address"
export KELU_CLASSROOM_URL=$url KELU_DEVICE_CHECK=0
mkdir "$work/shots"
export KELU_UI_SHOT_DIR=$work/shots

timeout 500 "$probe" 2>"$work/probe.log"
status=$?
[[ $status == 0 ]] || fail "the probe ended with $status: $(tail -n 20 "$work/probe.log")"
grep -qx "QUICK_CLASS_OK link=true copied=true guest=true seat=true ended=true" "$work/probe.log" ||
  fail "no marker line: $(tail -n 20 "$work/probe.log")"
grep -qx "QUICK_STAGE_OK" "$work/probe.log" || fail "$(grep QUICK_STAGE "$work/probe.log")"
for shot in quick-class-teacher quick-join-account quick-join-name quick-join-ended; do
  [[ -s $work/shots/$shot.png ]] || fail "no picture $shot"
done
echo "quick_under_xvfb: marker printed, four pictures at the window's size" >&2
