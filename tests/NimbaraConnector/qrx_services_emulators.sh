#!/usr/bin/env bash
# One scripted run of the land emulators through qrx-services against a recording HTTP server
# on loopback: a processing-unit emulator on its default ports (command 2012, telnet 3312) whose
# telnet session and "#P99" datagram are uploaded, the error lines of a broadcast too short and
# of refused descriptions, and a suite emulator that forwards one text and holds back another.
#   qrx_services_emulators.sh <qrx-services> <http_recorder>
set -euo pipefail
services=$1 recorder=$2

run_name=qrx-emulators-run
source "$(dirname "$0")/../support/services_script.sh"
take_host_lock system_ports

# <size> <type>, version 0, system id 3, model 611, then 14 zero bytes (time and reserved).
header() { printf "$1\\x00\\x00\\x00$2\\x00\\x03\\x63\\x02"; head -c 14 /dev/zero; }
# A 32-byte broadcast datagram whose command port at offset 24 is 0.
{ header '\x20' '#IBR'; printf 'x\x00\x20\x00\x00\x00'; } > "$work/broadcast.bin"
# A "#P99" command datagram with the text "abc".
{ header '\x22' '#P99'; printf 'abc\x00\x22\x00\x00\x00'; } > "$work/p99.bin"

start_recorder
start_services --enable --port "$port" --path p --vessel V7 --no-db

say 'pu PU1 '"$work/broadcast.bin"' 100'
await "$out" 'result pu PU1 command 2012 telnet 3312'

exec 4<>/dev/tcp/127.0.0.1/3312
await "$out" 'upload edgeLandTelnet_PU1.dat accepted' 1
exec 4>&-
await "$out" 'upload edgeLandTelnet_PU1.dat accepted' 2

exec 5<>/dev/tcp/127.0.0.1/2012
cat "$work/p99.bin" >&5
await "$out" 'upload edgeCopyParams_PU1.dat accepted'
head -c 40 <&5 > "$work/ack.bin"
exec 5>&-
[ "$(head -c 8 "$work/ack.bin" | tail -c 4)" = "#IAR" ] || fail "no acknowledgement"

# A broadcast too short for its command port creates nothing; refused descriptions say why and where.
head -c 10 /dev/zero > "$work/short.bin"
say "pu S1 $work/short.bin"
await "$out" 'error pu S1: the broadcast file holds 10 bytes, too short for its command port (2 bytes at offset 24)'
printf '<U><TOKEN><ID>a</ID></TOKEN></U>' > "$work/unit.xml"
printf '<U>\n<TOKEN><ID></ID></TOKEN></U>' > "$work/noid.xml"
printf '<a>%.0s' $(seq 200) > "$work/deep.xml"
say "pu-xml PU1 $work/unit.xml"
say "pu-update PU1 $work/noid.xml"
await "$out" 'error pu-update PU1 refused: token in xml has no ID line: 2 Col: '
say "pu-xml PU1 $work/deep.xml"
await "$out" 'error pu-xml PU1 refused: elements nested deeper than 128 levels line: 1 Col: 387'

say 'orv SB1 0 0'
await "$out" 'result orv SB1 inputs '
input=$(grep 'result orv SB1 inputs ' "$out" | awk '{print $5}')
printf '$VLORV,451,479,x' > "/dev/udp/127.0.0.1/$input"
printf '$VLORV,451,480,x' > "/dev/udp/127.0.0.1/$input"
await "$out" 'upload edgeTarvex_SB1.dat accepted'

quit_services
stop_recorder

for line in 'topic= type=edgeLandTelnet_PU1.dat vessel=V7 payload=$VLORV,820,PU1' \
            'topic= type=edgeLandTelnet_PU1.dat vessel=V7 payload=$VLORV,819,PU1' \
            'topic=/V7/ORVBinary/HELMC_REMOTE_CMD type=edgeCopyParams_PU1.dat vessel=V7 payload=abc' \
            'topic=/V7/ORVBinary/ORV_REMOTE_CMD type=edgeTarvex_SB1.dat vessel=V7 payload=$VLORV,451,480,x'; do
  grep -qF -- "POST /p application/json $line" "$requests" || fail "not posted: $line"
done
[ "$(wc -l < "$requests")" = 4 ] || fail "unexpected uploads"
[ "$(count "$out" 'result pu S1')" = 0 ] || fail "an emulator was made of a broadcast too short"
echo "qrx-services emulators run: ok"
