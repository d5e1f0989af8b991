# Shared by the shell-script runs of qrx-services (sourced, not run): a work folder removed at
# exit with the programs ended, in it the settings folder ($ProgramData) and the temporary
# folder of the programs ($TMPDIR, $QRX_TEMP_DIR: the database error logs land there, not in
# /tmp), waits on what a file holds, the recording HTTP server, and the driver started on a
# fifo whose writing end is fd 3.
#   Before sourcing: set -euo pipefail; run_name=<folder prefix>; services=<qrx-services>;
#   recorder=<http_recorder>.

work=$(mktemp -d "${TMPDIR:-/tmp}/$run_name.XXXXXX")
export ProgramData="$work/pd" TMPDIR="$work/tmp" QRX_TEMP_DIR="$work/tmp"
mkdir -p "$ProgramData/Norvane/orv" "$QRX_TEMP_DIR"
out="$work/out.txt"
requests="$work/requests.txt"
services_pid="" recorder_pid=""
cleanup() {
  exec 3>&- 2>/dev/null || true
  [ -n "$services_pid" ] && kill "$services_pid" 2>/dev/null
  [ -n "$recorder_pid" ] && kill "$recorder_pid" 2>/dev/null
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "--- qrx-services output" >&2; cat "$out" >&2 || true
  echo "--- qrx-services errors" >&2; tail -20 "$work/err.txt" >&2 || true
  exit 1
}
count() { grep -cF -- "$2" "$1" || true; }
# take_host_lock <name>: the test lock of that name host-wide, as the test binaries take it, held
# until the script ends (runs that use the system's fixed ports: system_ports).
take_host_lock() {
  exec 9> "/tmp/qrx-test-lock-$1"
  flock 9
}
# Polls until the file holds the fixed text at least n times (default 1; 30 s at most).
await() {
  local times=${3:-1}
  for _ in $(seq 600); do
    [ "$(count "$1" "$2" 2>/dev/null)" -ge "$times" ] 2>/dev/null && return 0
    sleep 0.05
  done
  fail "fewer than $times \"$2\" in $(basename "$1")"
}
say() { printf '%s\n' "$*" >&3; }

# start_recorder [answers]: the recording server on a free port of its own; sets $port.
start_recorder() {
  "$recorder" "$requests" "$@" > "$work/port.txt" &
  recorder_pid=$!
  await "$work/port.txt" "port "
  port=$(awk '{print $2}' "$work/port.txt")
}
# stop_recorder: ends the server, which then writes what it recorded to $requests.
stop_recorder() {
  kill -TERM "$recorder_pid"
  wait "$recorder_pid"
  recorder_pid=""
}
# start_services <option>...: qrx-services reading fd 3.
start_services() {
  rm -f "$work/in"
  mkfifo "$work/in"
  "$services" "$@" < "$work/in" > "$out" 2> "$work/err.txt" &
  services_pid=$!
  exec 3> "$work/in"
}
# quit_services: "quit", then its exit status must be 0.
quit_services() {
  say 'quit'
  exec 3>&-
  wait "$services_pid" || fail "qrx-services ended with $?"
  services_pid=""
}
