#!/usr/bin/env bash
# Runs one core service check of the program against a fresh local test
# service and judges it by its lines and exit status.
#   core_check.sh PROGRAM SERVICE FLAG [options]
# Options:
#   --service-arg ARG     passed to the test service (repeatable)
#   --env NAME=VALUE      set for the program (repeatable)
#   --fault JSON          a fault switch posted to /_test/faults before the run
#   --seed-pdf-view JSON  a shared PDF view posted to /_test/pdf-views first
#   --marker TEXT         standard output must hold a line beginning with TEXT
#                         (repeatable); the status must be 0
#   --failure LINE        standard error must hold exactly LINE; the status
#                         must be 1
set -uo pipefail
program=$1 service=$2 flag=$3
shift 3
service_args=() environment=() faults=() markers=() failure="" views=()
while (($#)); do
  case $1 in
    --service-arg) service_args+=("$2") ;;
    --env) environment+=("$2") ;;
    --fault) faults+=("$2") ;;
    --seed-pdf-view) views+=("$2") ;;
    --marker) markers+=("$2") ;;
    --failure) failure=$2 ;;
    *) echo "core_check: unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done

work=$(mktemp -d)
service_pid=""
cleanup() {
  [[ -n $service_pid ]] && { kill "$service_pid" 2>/dev/null; wait "$service_pid" 2>/dev/null; }
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "core_check $flag: $*" >&2
  echo "--- standard output" >&2; cat "$work/out" >&2 2>/dev/null
  echo "--- standard error" >&2; cat "$work/err" >&2 2>/dev/null
  exit 1
}

"$service" "${service_args[@]}" >"$work/announce" 2>"$work/service.log" &
service_pid=$!
for _ in $(seq 300); do
  read -r marker address <"$work/announce" 2>/dev/null && [[ -n ${address:-} ]] && break
  kill -0 "$service_pid" 2>/dev/null || break
  sleep 0.1
done
[[ ${marker:-} == QURO_TEST_SERVICE && -n ${address:-} ]] || fail "the test service did not start: $(cat "$work/service.log")"

for view in "${views[@]}"; do
  curl --silent --show-error --fail --noproxy '*' -X POST -H 'Content-Type: application/json' \
    --data "$view" "${address}_test/pdf-views" >/dev/null || fail "view not accepted: $view"
done
for fault in "${faults[@]}"; do
  curl --silent --show-error --fail --noproxy '*' -X POST -H 'Content-Type: application/json' \
    --data "$fault" "${address}_test/faults" >/dev/null || fail "fault not accepted: $fault"
done

mkdir -m 700 "$work/home"
env HOME="$work/home" KELU_LOG_DIR="$work/logs" KELU_CLASSROOM_URL="$address" "${environment[@]}" \
  timeout 240 "$program" "$flag" >"$work/out" 2>"$work/err"
status=$?

if [[ -n $failure ]]; then
  [[ $status -eq 1 ]] || fail "exited with $status, wanted 1"
  grep -Fxq -- "$failure" "$work/err" || fail "no line \"$failure\" on standard error"
else
  [[ $status -eq 0 ]] || fail "exited with $status, wanted 0"
  for wanted in "${markers[@]}"; do
    grep -q -- "^$wanted" "$work/out" || fail "no line beginning \"$wanted\" on standard output"
  done
fi
exit 0
