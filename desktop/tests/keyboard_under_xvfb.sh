#!/usr/bin/env bash
# The class window and 备课 by real key events alone, in a GTK window on a
# display of its own against the local test service with its demo data: the
# teacher enters the running lesson through its device check, picks tools,
# puts the lesson's PDF on the board, turns its page, undoes, opens the
# members panel, sends a chat line, turns the microphone off and leaves;
# the student enters, raises a hand that the room lists, as a teacher in the
# class (the probe's host run, on a display of its own) sees, and leaves;
# the teacher opens a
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

# The host's display: its windows bear the same titles as the student's,
# and each run gives the window of its title the X input focus.
exec 4<> "$work/host-display"
Xvfb -displayfd 4 -screen 0 1280x800x24 -nolisten tcp -noreset >"$work/host-xvfb.log" 2>&1 &
pids+=($!)
host_display=""
for _ in $(seq 100); do
  host_display=$(head -n 1 "$work/host-display" 2>/dev/null)
  [[ -n $host_display ]] && break
  sleep 0.1
done
[[ -n $host_display ]] || fail "Xvfb gave the host no display"
mkdir -m 700 "$work/host-home" "$work/host-runtime"

checked() {
  local mode=$1 status=$2
  [[ $status == 0 ]] || fail "$mode ended with $status: $(grep -a KEYBOARD_ "$work/$mode.log")
$(grep -av KEYBOARD_ "$work/$mode.log" | tail -n 20)"
  grep -qa "^KEYBOARD_OK $mode " "$work/$mode.log" || fail "$mode printed no marker: $(tail -n 20 "$work/$mode.log")"
  grep -a "^KEYBOARD_OK" "$work/$mode.log" >&2
}

for mode in teacher student prepare; do
  host=""
  if [[ $mode == student ]]; then
    DISPLAY=:$host_display HOME=$work/host-home XDG_RUNTIME_DIR=$work/host-runtime \
      timeout 300 "$probe" host 2>"$work/host.log" &
    host=$!
    pids+=("$host")
    for _ in $(seq 1200); do
      grep -qa "^KEYBOARD_HOST_IN" "$work/host.log" && break
      kill -0 "$host" 2>/dev/null || break
      sleep 0.1
    done
    grep -qa "^KEYBOARD_HOST_IN" "$work/host.log" || fail "the host never entered the class: $(tail -n 20 "$work/host.log")"
  fi
  timeout 300 "$probe" "$mode" 2>"$work/$mode.log"
  checked "$mode" $?
  if [[ -n $host ]]; then
    wait "$host"
    checked host $?
  fi
done
