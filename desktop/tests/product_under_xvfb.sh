#!/usr/bin/env bash
# The product window on a display of its own against the local test service
# with its demo data: after the development teacher signs in (Tab to the
# first control, Enter), the real window shows the white 186 px sidebar with
# a lit 0xEAF2F9 button, the white header and the 0xF4F7FB ground, and the
# home page's 0xEAF2F9 lead box with the 0x4D7396 "home-enter" in it (the
# demo's lesson that runs now).
#   product_under_xvfb.sh PATH-TO-QUROCLASS PATH-TO-QURO-TEST-SERVICE
set -uo pipefail
program=$1
service_program=$2
name=product_under_xvfb
source "$(dirname "${BASH_SOURCE[0]}")/private_display.sh"
command -v xdotool >/dev/null || fail "xdotool is missing (scripts/setup installs it)"
command -v xwd >/dev/null || fail "xwd is missing (scripts/setup installs it)"

"$service_program" --demo >"$work/service" 2>"$work/service.log" &
pids+=($!)
url=""
for _ in $(seq 100); do
  url=$(grep -o 'http://[^ ]*' "$work/service" 2>/dev/null | head -n 1)
  [[ -n $url ]] && break
  sleep 0.1
done
[[ -n $url ]] || fail "the test service gave no address"
export KELU_CLASSROOM_URL=$url

"$program" 2>"$work/program.log" &
pids+=($!)
wait_for_main_window

# The sign-in form waits for the connection; then a click on the ground and
# Shift+Tab twice reach "auth-dev-teacher" (the last stops of the screen are
# the two test identities), and Enter presses it.
signed_in=""
for attempt in $(seq 60); do
  sleep 0.5
  # --sync can wait for ever for an answer the server does not send: each
  # round tries again instead.
  timeout 10 xdotool windowactivate --sync "$window" 2>/dev/null
  timeout 10 xdotool windowfocus --sync "$window" 2>/dev/null
  capture
  if [[ $(pixel 10 400) == FFFFFF && $(pixel 1038 600) == F4F7FB ]]; then signed_in=yes; break; fi
  if (( attempt % 4 == 0 )); then
    # A click on the ground gives the window's root the focus first.
    xdotool mousemove --window "$window" 20 20 click 1
    sleep 0.2
    xdotool key --window "$window" shift+Tab
    sleep 0.2
    xdotool key --window "$window" shift+Tab
    sleep 0.2
    xdotool key --window "$window" Return
  fi
done
[[ -n $signed_in ]] || fail "the workbench did not appear: $(cat "$work/program.log")"
sleep 1
capture
[[ $(pixel 10 400) == FFFFFF ]] || fail "the sidebar is not white at x=10"
[[ $(pixel 184 400) == FFFFFF ]] || fail "the sidebar is narrower than 186 px"
[[ $(pixel 185 400) == DDE5EE ]] || fail "no sidebar border at x=185: $(pixel 185 400)"
[[ $(pixel 600 30) == FFFFFF ]] || fail "the header is not white"
[[ $(pixel 600 59) == DDE5EE ]] || fail "no header border at y=59: $(pixel 600 59)"
# Between the home page's main column and its week column.
[[ $(pixel 1038 600) == F4F7FB ]] || fail "the ground is not 0xF4F7FB"
lit=""
for y in $(seq 60 4 420); do
  if [[ $(pixel 160 "$y") == EAF2F9 ]]; then lit=$y; break; fi
done
[[ -n $lit ]] || fail "no lit sidebar button"
# The home page's lead box: soft blue across the main column, with the
# filled "进入教室" at its right end.
lead=""
for y in $(seq 100 4 600); do
  if [[ $(pixel 600 "$y") == EAF2F9 ]]; then lead=$y; break; fi
done
[[ -n $lead ]] || fail "no home lead box (0xEAF2F9) at x=600"
enter=""
for x in $(seq 1060 -4 640); do
  if [[ $(pixel "$x" $((lead + 24))) == 4D7396 ]]; then enter=$x; break; fi
done
[[ -n $enter ]] || fail "no filled home-enter (0x4D7396) in the lead box at y=$((lead + 24))"
echo "product_under_xvfb: workbench drawn, lit button at y=$lit, home lead at y=$lead, home-enter at x=$enter" >&2
