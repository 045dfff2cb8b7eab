#!/usr/bin/env bash
# The class window and 备课 by real key events alone, in a GTK window on a
# display of its own against the local test service with its demo data: the
# teacher enters the running lesson through its device check, picks tools,
# puts the lesson's PDF on the board, turns its page, undoes, opens the
# members panel, sends a chat line, turns the microphone off and leaves;
# the student enters, raises a hand and leaves; the teacher opens a
# material in 备课 and puts it into the plan. Each probe run drives itself
# through xdotool and prints its marker.
#   keyboard_under_xvfb.sh PATH-TO-KEYBOARD-PROBE PATH-TO-QURO-TEST-SERVICE
set -uo pipefail
probe=$1
service_program=$2
name=keyboard_under_xvfb
source "$(dirname "${BASH_SOURCE[0]}")/private_display.sh"
command -v xdotool >/dev/null || fail "xdotool is missing (scripts/setup installs it)"

# Inside scripts/private-network the service starts its Janus on the
# namespace's address and the class has its call; elsewhere the probe
# leaves the microphone out.
media=()
if [[ -n ${KELU_MEDIA_ADDRESS:-} ]]; then
  media=(--media-address "$KELU_MEDIA_ADDRESS" --media-interface "$KELU_MEDIA_INTERFACE")
  export QURO_KEYBOARD_CALL=1
else
  echo "$name: no private network: the class has no call, and its microphone is left out" >&2
fi
"$service_program" --demo "${media[@]}" >"$work/service" 2>"$work/service.log" &
pids+=($!)
url=""
for _ in $(seq 100); do
  url=$(grep -o 'http://[^ ]*' "$work/service" 2>/dev/null | head -n 1)
  [[ -n $url ]] && break
  sleep 0.1
done
[[ -n $url ]] || fail "the test service gave no address"
export KELU_CLASSROOM_URL=$url

for mode in teacher student prepare; do
  timeout 300 "$probe" "$mode" 2>"$work/$mode.log"
  status=$?
  [[ $status == 0 ]] || fail "$mode ended with $status: $(grep -a KEYBOARD_ "$work/$mode.log")
$(grep -av KEYBOARD_ "$work/$mode.log" | tail -n 20)"
  grep -qa "^KEYBOARD_OK $mode " "$work/$mode.log" || fail "$mode printed no marker: $(tail -n 20 "$work/$mode.log")"
  grep -a "^KEYBOARD_OK" "$work/$mode.log" >&2
done
