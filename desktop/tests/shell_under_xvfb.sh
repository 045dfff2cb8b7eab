#!/usr/bin/env bash
# Runs the program on its own Xvfb display: the menu-bar check
# ("--tray-smoke") on a session bus of its own with a stand-in tray host,
# a plain start that opens the titled main window, and a second start with
# a link that hands it over and ends at once.
#   shell_under_xvfb.sh PATH-TO-QUROCLASS PATH-TO-FAKE-TRAY-HOST
set -uo pipefail
program=$1
tray_host=$2
name=shell_under_xvfb
source "$(dirname "${BASH_SOURCE[0]}")/private_display.sh"
# The product window connects at start: to a closed loopback port here,
# never to the built-in service address.
export KELU_CLASSROOM_URL=http://127.0.0.1:9/

# Without any display the start stops with one line.
env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 "$program" --studio 2>"$work/nodisplay.log"
status=$?
[[ $status -eq 3 ]] || fail "a start without a display exited with $status"
grep -q '^无法连接图形界面' "$work/nodisplay.log" || fail "no Chinese line without a display: $(cat "$work/nodisplay.log")"

# The menu-bar check where a tray host shows the item: closing hides the
# window there. The bus and the host end with the check.
# shellcheck disable=SC2016
dbus-run-session -- bash -c '
  "$1" >"$2" &
  host=$!
  for _ in $(seq 100); do grep -q "^READY" "$2" && break; sleep 0.1; done
  timeout 120 "$3" --tray-smoke
  status=$?
  kill "$host"; wait "$host"
  exit $status' tray "$tray_host" "$work/host.log" "$program" 2>"$work/tray.log"
status=$?
cat "$work/tray.log" >&2
[[ $status -eq 0 ]] || fail "--tray-smoke exited with $status: $(cat "$work/host.log")"
grep -qx 'TRAY_OK hide=true open=true own_icon=18' "$work/tray.log" || fail "no TRAY_OK line"
grep -q '^ITEM ' "$work/host.log" || fail "the tray item never reached the tray host"

# A plain start: both markers and the titled window. The wait only ends a
# hang: a start under the sanitizers on a loaded machine took over 60 s.
"$program" 2>"$work/first.log" &
first=$!
pids+=($first)
for _ in $(seq 2400); do
  grep -q '^TEXT_SHAPE_OK' "$work/first.log" && break
  kill -0 "$first" 2>/dev/null || fail "the first start ended: $(cat "$work/first.log")"
  sleep 0.1
done
grep -q '^DENSE_INPUT_OK: ' "$work/first.log" || fail "no DENSE_INPUT_OK line"
grep -q '^TEXT_SHAPE_OK: ' "$work/first.log" || fail "no TEXT_SHAPE_OK line"
titled=""
for _ in $(seq 100); do
  for id in $(xwininfo -root -tree 2>/dev/null | grep -o '^ *0x[0-9a-f]*' ); do
    if xprop -id "$id" _NET_WM_NAME 2>/dev/null | grep -q 'QuroClass · 库罗中文 0.36.4'; then titled=$id; break; fi
  done
  [[ -n $titled ]] && break
  sleep 0.1
done
[[ -n $titled ]] || fail "no window titled QuroClass · 库罗中文 0.36.4"

# A second start with a link hands it over and ends at once.
start=$(date +%s%N)
timeout 30 "$program" 'quroclass://j/?c=SHELL1' 2>"$work/second.log"
status=$?
elapsed=$((($(date +%s%N) - start) / 1000000))
[[ $status -eq 0 ]] || fail "the second start exited with $status: $(cat "$work/second.log")"
grep -q '^TEXT_SHAPE_OK' "$work/second.log" && fail "the second start opened a window of its own"
kill -0 "$first" 2>/dev/null || fail "the first start ended"
echo "shell_under_xvfb: tray check passed; second start handed over in ${elapsed} ms" >&2
