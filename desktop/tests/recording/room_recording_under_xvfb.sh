#!/usr/bin/env bash
# A class recorded as the room records it, with the real recorder on a real
# GTK window on a display of its own: the finished MP4 in the session's
# folder is probed (a picture and a sound track at the file's size, as long
# as the class recorded within a fragment, the window's colours in its
# frames), its side file holds the start's members and "endedAt", and the
# room's upload threads put it on the probe's local test service: the side
# file says "uploaded" and the service holds the whole file.
#   room_recording_under_xvfb.sh PATH-TO-RECORDER-PROBE
set -uo pipefail
probe=$1
name=room_recording_under_xvfb
source "$(dirname "${BASH_SOURCE[0]}")/../private_display.sh"

export KELU_RECORDING_DIR=$work/recordings GDK_BACKEND=x11 NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
export ASAN_OPTIONS=${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0
# The teacher's size choice, as the room saves it: 720 lines (the test
# build's encoder keeps pace with that on a loaded machine).
mkdir -m 700 "$work/recordings"
echo '{"lines":720}' >"$work/recordings/settings.json"
timeout 180 "$probe" "$work/unused.mp4" 5 room >"$work/probe.out" 2>"$work/probe.log"
status=$?
[[ $status == 0 ]] || fail "the probe ended with $status: $(tail -n 20 "$work/probe.log")"
grep -qx "ROOM_DONE" "$work/probe.out" || fail "no end line: $(cat "$work/probe.out")"

python3 - "$work" <<'PY' || fail "$(cat "$work/probe.out" "$work"/recordings/*/*.json)"
import json, os, stat, sys
work = sys.argv[1]
lines = open(os.path.join(work, 'probe.out')).read().splitlines()
def field(key):
    found = [line[len(key) + 1:] for line in lines if line.startswith(key + ' ')]
    assert found, 'no ' + key
    return found
video = field('ROOM_FILE')[0]
notes = field('ROOM_NOTES')[0]
probe = json.loads(field('ROOM_PROBE')[0])
folder = os.path.join(work, 'recordings', '6f1c1f0e-8a43-4c55-9a3b-1f0f2a6c7d01')
problems = []
if os.path.dirname(video) != folder:
    problems.append('the file is not in the session folder: ' + video)
if not video.endswith('.mp4') or os.path.getsize(video) < 10000:
    problems.append('the file is empty or small: %d bytes' % os.path.getsize(video))
if stat.S_IMODE(os.stat(video).st_mode) != 0o600 or stat.S_IMODE(os.stat(folder).st_mode) != 0o700:
    problems.append('the class video is not private')
if 'error' in probe:
    problems.append('probe: ' + probe['error'])
else:
    if (probe['width'], probe['height']) != (1280, 720):
        problems.append('size %dx%d' % (probe['width'], probe['height']))
    # Recording ran from the first tick to the tick after 5 s: 5 to 6 s, and
    # a fragment of 2 s either way.
    if not 3000 <= probe['durationMs'] <= 8000:
        problems.append('duration %d ms' % probe['durationMs'])
    if probe['audioMs'] < 3000 or probe['videoFrames'] < 5:
        problems.append('sound %d ms, %d pictures' % (probe['audioMs'], probe['videoFrames']))
colours = dict(line.split()[1:] for line in lines if line.startswith('ROOM_COLOUR '))
for ms, want in (('1000', 'd02020'), ('3500', '20b040')):
    got = colours.get(ms)
    if got is None or any(abs(int(got[i:i + 2], 16) - int(want[i:i + 2], 16)) > 24 for i in (0, 2, 4)):
        problems.append('colour at %s ms: %s, not %s' % (ms, got, want))
side = json.load(open(notes))
keys = list(side)
if keys[:4] != ['server', 'tenantId', 'classSessionId', 'startedAt'] or 'endedAt' not in side:
    problems.append('side file members: %s' % keys)
elif side['classSessionId'] != '6F1C1F0E-8A43-4C55-9A3B-1F0F2A6C7D01' or side['server'] != field('ROOM_SERVICE')[0]:
    problems.append('side file: %s' % side)
elif not side['startedAt'] < side['endedAt']:
    problems.append('side file times: %s' % side)
if side.get('uploaded') is not True:
    problems.append('not uploaded: %s' % side)
held = json.loads(field('ROOM_RECORDINGS')[0])
mine = [r for r in held if isinstance(r, dict) and r.get('recordingId') == side.get('recordingId')]
if len(mine) != 1:
    problems.append('the service holds no recording %s: %s' % (side.get('recordingId'), held))
else:
    r = mine[0]
    if not r['complete'] or r['bytes'] != os.path.getsize(video) or r['classSessionId'] != side['classSessionId'] \
            or r['tenantId'] != side['tenantId']:
        problems.append('the service holds %s for a file of %d bytes' % (r, os.path.getsize(video)))
    elif sum(part['bytes'] for part in r['parts'].values()) != r['bytes']:
        problems.append('the parts do not add up: %s' % r)
if problems:
    print('\n'.join(problems), file=sys.stderr)
    sys.exit(1)
PY
echo "room_recording_under_xvfb: recorded, probed, side file complete, uploaded" \
  "($(grep -h '^ROOM_STOP_MS\|^ROOM_UPLOADED_MS' "$work/probe.out" | tr '\n' ' '))" >&2
