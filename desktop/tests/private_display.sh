# Sourced by the tests that run the program on a display of their own, after
# they set `name`: a work folder removed at exit together with every process
# listed in `pids`, `fail`, a private home and runtime folder (the XDG data,
# state and cache folders left to their defaults under that home), and an
# Xvfb whose display is exported.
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
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  number=$(head -n 1 "$work/display" 2>/dev/null)
  [[ -n $number ]] && break
  sleep 0.1
done
[[ -n ${number:-} ]] || fail "Xvfb gave no display"
export DISPLAY=:$number
