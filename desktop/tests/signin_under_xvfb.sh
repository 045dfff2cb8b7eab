#!/usr/bin/env bash
# The sign-in screen on a display of its own: "--login-ui-smoke" prints its
# marker line and ends with status 0; then the ordinary window, kept on the
# sign-in screen (its service address goes nowhere), shows the flat colours
# of the brand panel (0xF0F5FA) and the white right panel at 1300 × 900 and
# at its minimum 1000 × 720. Only flat colours are sampled, never text.
#   signin_under_xvfb.sh PATH-TO-QUROCLASS
set -uo pipefail
program=$1
name=signin_under_xvfb
source "$(dirname "${BASH_SOURCE[0]}")/private_display.sh"
command -v xdotool >/dev/null || fail "xdotool is missing (scripts/setup installs it)"
command -v xwd >/dev/null || fail "xwd is missing (scripts/setup installs it)"
# Nothing listens here: the window stays on the sign-in screen.
export KELU_CLASSROOM_URL=http://127.0.0.1:9/

timeout 120 "$program" --login-ui-smoke 2>"$work/smoke.log"
status=$?
[[ $status == 0 ]] || fail "--login-ui-smoke ended with $status: $(cat "$work/smoke.log")"
grep -qx "LOGIN_UI_OK standalone=true states=10 validation=true password_privacy=true no_network=true" "$work/smoke.log" ||
  fail "no marker line: $(cat "$work/smoke.log")"

"$program" 2>"$work/program.log" &
pids+=($!)
wait_for_main_window

# At each size: the brand panel's left edge (inside its padding), and the
# right panel's right edge (inside its side padding) are flat.
for size in "1300 900" "1000 720"; do
  read -r width height <<<"$size"
  shown=""
  # No --sync: its wait for the server's answer never ends when the window
  # already has the size, and 40 such waits outlast the test's own limit
  # with no word of what was on screen. The loop asks again instead, for
  # up to about a minute.
  started=$SECONDS
  for _ in $(seq 200); do
    (( SECONDS - started < 100 )) || break
    timeout 10 xdotool windowsize "$window" "$width" "$height" 2>/dev/null
    sleep 0.3
    capture
    if [[ $(pixel 8 $((height / 2))) == F0F5FA && $(pixel $((width - 8)) $((height / 2))) == FFFFFF ]]; then
      shown=yes
      break
    fi
  done
  [[ -n $shown ]] || fail "at ${width}x${height}: brand $(pixel 8 $((height / 2))), form $(pixel $((width - 8)) $((height / 2)))"
done
echo "signin_under_xvfb: marker printed, brand and form drawn at 1300x900 and 1000x720" >&2
