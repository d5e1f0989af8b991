#!/usr/bin/env bash
# One scripted run of the land emulators through qrx-services against a recording HTTP server
# on loopback: a processing-unit emulator on its default ports (command 2012, telnet 3312) whose
# telnet session and "#P99" datagram are uploaded, and a suite emulator that forwards one text
# and holds back another.
#   qrx_services_emulators.sh <qrx-services> <http_recorder>
set -euo pipefail
services=$1 recorder=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/qrx-emulators-run.XXXXXX")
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
  echo "--- qrx-services output" >&2; cat "$work/out.txt" >&2 || true
  echo "--- requests" >&2; cat "$work/requests.txt" >&2 || true
  exit 1
}
await() {
  for _ in $(seq 600); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  fail "no \"$2\" in $(basename "$1")"
}
# Polls until the file holds the fixed text n times.
await_count() {
  for _ in $(seq 600); do
    [ "$(grep -cF -- "$2" "$1" 2>/dev/null || true)" -ge "$3" ] && return 0
    sleep 0.05
  done
  fail "fewer than $3 \"$2\" in $(basename "$1")"
}
say() { printf '%s\n' "$*" >&3; }

export ProgramData="$work/pd" QRX_TEMP_DIR="$work/tmp"
mkdir -p "$ProgramData/Norvane/orv" "$QRX_TEMP_DIR"

# <size> <type>, version 0, system id 3, model 611, then 14 zero bytes (time and reserved).
header() { printf "$1\\x00\\x00\\x00$2\\x00\\x03\\x63\\x02"; head -c 14 /dev/zero; }
# A 32-byte broadcast datagram whose command port at offset 24 is 0.
{ header '\x20' '#IBR'; printf 'x\x00\x20\x00\x00\x00'; } > "$work/broadcast.bin"
# A "#P99" command datagram with the text "abc".
{ header '\x22' '#P99'; printf 'abc\x00\x22\x00\x00\x00'; } > "$work/p99.bin"

"$recorder" "$work/requests.txt" > "$work/port.txt" &
recorder_pid=$!
await "$work/port.txt" "port "
port=$(awk '{print $2}' "$work/port.txt")

mkfifo "$work/in"
"$services" --enable --port "$port" --path p --vessel V7 --no-db \
  < "$work/in" > "$work/out.txt" 2> "$work/err.txt" &
services_pid=$!
exec 3> "$work/in"
out="$work/out.txt"

say 'pu PU1 '"$work/broadcast.bin"' 100'
await "$out" 'result pu PU1 command 2012 telnet 3312'

exec 4<>/dev/tcp/127.0.0.1/3312
await_count "$out" 'upload edgeLandTelnet_PU1.dat accepted' 1
exec 4>&-
await_count "$out" 'upload edgeLandTelnet_PU1.dat accepted' 2

exec 5<>/dev/tcp/127.0.0.1/2012
cat "$work/p99.bin" >&5
await "$out" 'upload edgeCopyParams_PU1.dat accepted'
head -c 40 <&5 > "$work/ack.bin"
exec 5>&-
[ "$(head -c 8 "$work/ack.bin" | tail -c 4)" = "#IAR" ] || fail "no acknowledgement"

say 'orv SB1 0 0'
await "$out" 'result orv SB1 inputs '
input=$(grep 'result orv SB1 inputs ' "$out" | awk '{print $5}')
printf '$VLORV,451,479,x' > "/dev/udp/127.0.0.1/$input"
printf '$VLORV,451,480,x' > "/dev/udp/127.0.0.1/$input"
await "$out" 'upload edgeTarvex_SB1.dat accepted'

say 'quit'
exec 3>&-
wait "$services_pid" || fail "qrx-services ended with $?"
services_pid=""
kill -TERM "$recorder_pid"
wait "$recorder_pid"
recorder_pid=""

requests="$work/requests.txt"
for line in 'topic= type=edgeLandTelnet_PU1.dat vessel=V7 payload=$VLORV,820,PU1' \
            'topic= type=edgeLandTelnet_PU1.dat vessel=V7 payload=$VLORV,819,PU1' \
            'topic=/V7/ORVBinary/HELMC_REMOTE_CMD type=edgeCopyParams_PU1.dat vessel=V7 payload=abc' \
            'topic=/V7/ORVBinary/ORV_REMOTE_CMD type=edgeTarvex_SB1.dat vessel=V7 payload=$VLORV,451,480,x'; do
  grep -qF -- "POST /p application/json $line" "$requests" || fail "not posted: $line"
done
[ "$(wc -l < "$requests")" = 4 ] || fail "unexpected uploads"
echo "qrx-services emulators run: ok"
