# Sourced by the tests that run the program on a display of their own, after
# they set `name`: a work folder removed at exit together with every process
# listed in `pids`, `fail`, a private home and runtime folder (the XDG data,
# state and cache folders left to their defaults under that home), and an
# Xvfb whose display is exported; `wait_for_main_window` sets `window` to the
# program's main window (the program's errors in "$work/program.log").
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "$name: $*" >&2; exit 1; }

mkdir -m 700 "$work/runtime" "$work/home"
export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY XDG_DATA_HOME XDG_STATE_HOME XDG_CACHE_HOME KELU_LOG_DIR KELU_RECORDING_DIR

exec 3<> "$work/display"
# -noreset: a server that resets when its last client leaves closes a client
# that connects meanwhile, as the program does right after its check run.
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  number=$(head -n 1 "$work/display" 2>/dev/null)
  [[ -n $number ]] && break
  sleep 0.1
done
[[ -n ${number:-} ]] || fail "Xvfb gave no display"
export DISPLAY=:$number

wait_for_main_window() {
  window=""
  local started=$SECONDS
  for _ in $(seq 600); do
    (( SECONDS - started < 90 )) || break
    window=$(timeout 10 xdotool search --name 'QuroClass · 库罗中文' 2>/dev/null | head -n 1)
    [[ -n $window ]] && break
    sleep 0.1
  done
  [[ -n $window ]] || fail "no main window on $DISPLAY: $(cat "$work/program.log")
Xvfb's log: $(cat "$work/xvfb.log")
sockets: $(ls -l /tmp/.X11-unix 2>&1)"
}

# Takes a picture of the window; `pixel x y` then reads it as RRGGBB.
# Each X client call is bounded: a server too busy to answer makes the
# caller's loop try again and, at its end, fail with what it saw, rather
# than outlast the test's own limit without a word.
capture() { timeout 10 xwd -id "$window" -silent >"$work/shot.xwd"; }
pixel() {
  python3 - "$work/shot.xwd" "$1" "$2" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
x, y = int(sys.argv[2]), int(sys.argv[3])
fields = struct.unpack('>25I', data[:100])
header_size, width, height = fields[0], fields[4], fields[5]
bits_per_pixel, bytes_per_line, ncolors = fields[11], fields[12], fields[19]
order = fields[7]  # byte order: 0 LSB first
if x >= width or y >= height:
    print('outside')
    sys.exit()
offset = header_size + ncolors * 12 + y * bytes_per_line + x * (bits_per_pixel // 8)
value = struct.unpack('<I' if order == 0 else '>I', data[offset:offset + 4])[0]
print('%06X' % (value & 0xFFFFFF))
PY
}
