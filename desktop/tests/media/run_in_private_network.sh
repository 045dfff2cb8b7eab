#!/usr/bin/env bash
# Runs a command inside a private network namespace that holds a veth pair
# with 127.0.0.2/32, so the media server and the test's clients talk over an
# address Janus gathers ICE candidates on while no packet can leave the
# namespace. As root it uses `unshare --net`; otherwise it maps the user to
# root in a new user namespace. Where neither works the command runs with
# no media address and the live-call test skips itself.
set -euo pipefail

if [[ ${1-} == --inside ]]; then
  shift
  ip link set lo up
  ip link add qm0 type veth peer name qm1
  ip addr add 127.0.0.2/32 dev qm0
  ip link set qm0 up
  ip link set qm1 up
  sysctl -qw net.ipv6.conf.all.disable_ipv6=1 2>/dev/null || true
  export KELU_MEDIA_ADDRESS=127.0.0.2 KELU_MEDIA_INTERFACE=qm0
  # GStreamer's plugin registry is kept beside the test's files.
  export GST_REGISTRY="${GST_REGISTRY:-${TMPDIR:-/tmp}/quro-gst-registry.bin}"
  exec "$@"
fi

self=$(readlink -f "$0")
if [[ $(id -u) -eq 0 ]] && unshare --net true 2>/dev/null; then
  exec unshare --net "$self" --inside "$@"
elif unshare --net --map-root-user true 2>/dev/null; then
  exec unshare --net --map-root-user "$self" --inside "$@"
fi
echo "run_in_private_network: no private network namespace here; live media is not tried" >&2
exec "$@"
