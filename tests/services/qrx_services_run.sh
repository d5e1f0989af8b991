#!/usr/bin/env bash
# One scripted run of qrx-services against a suite database, a recording HTTP server on
# loopback and a watched folder: alerts and their answer (a disabled pop-up stored), the
# processing unit's messages in both forms, the database pass on "$VLORV,32", an upload with
# sendData, an archive under "XYZ" refused once (left as it was, the reason printed) and then
# accepted (renamed), a send refused by the error latch with its reason, and a batch of what is
# no file.
#   qrx_services_run.sh <qrx-services> <http_recorder> <qrx-suitedb>
set -euo pipefail
services=$1 recorder=$2 suitedb=$3

run_name=qrx-services-run
source "$(dirname "$0")/../support/services_script.sh"
take_host_lock system_ports

# Settings folder, suite database with a catalogue message of our own.
mkdir -p "$work/XYZ"
printf '[RUNTIME]\nActiveSounder=SB1\n' > "$ProgramData/Norvane/orv/gui.ini"
eval "$("$suitedb" "$work/db" | grep '^export ')"
sqlite3 "$work/db/orv.db" "INSERT INTO messages(number, lang, mess, type, typeLogging) VALUES (9001, 3, 'Pump', 5, 5);"

# Uploads in order: four alerts, the database's alert, sendData, then the archive (refused
# once), then the archive again.
start_recorder ok,ok,ok,ok,ok,ok,500
start_services --enable --port "$port" --path p --vessel V7 --watch "$work/XYZ"
await "$out" "result database connected"
await "$out" "result watch $work/XYZ"

say 'alert 4|Pump|Pump failed|517'
await "$out" 'alert $VLORV,470,517,'
await "$out" ',4,Pump,Pump failed\n\r'
say 'answer id=517 value=7 flag=1'
await "$out" 'callback 517 7'
say 'gate 517'
await "$out" 'result gate none'
[ "$(sqlite3 "$work/db/orv.db" 'SELECT type, number FROM disabled_popup_mess;')" = "4|517" ] || fail "no disabled pop-up"

say 'alert 3||abc'
await "$out" 'alert $VLORV,470,900150983cd24fb0d6963f7d28e17f72,'
await "$out" ',3,ORV Message,abc\n\r'

say '$VLORV,499,VX,TIME=1700000000001,LEVEL=0,MSG=Hi'
await "$out" 'alert $VLORV,470,43454c6d58df943084ac4631354dd9c7,1700000000001,1,ORV Message,(Helmcon) Hi\n\r'
say '$VLORV,499,1700000000123.9,5,Depth alarm,Sonar,88'
await "$out" 'alert $VLORV,470,88,1700000000123,5,Sonar,Depth alarm\n\r'

# A message that arrived now: raised by the next pass, and only once.
now_ms=$(date -u +%s%3N)
sleep_until=$((now_ms + 5))
while [ "$(date -u +%s%3N)" -le "$sleep_until" ]; do :; done
day=$(date -u -d "@$((now_ms / 1000))" +%Y%m%d)
ms=$((now_ms % 86400000 + 3))
sqlite3 "$work/db/orv.db" "INSERT INTO arrivedMessages VALUES ($day, $ms, 9001);
  INSERT INTO arrivedMessagesString VALUES ($day, $ms, 3, 'Pump failed');"
say '$VLORV,32'
await "$out" ',5,ORV Message,Pump failed (9001)\n\r'
say '$VLORV,32'
say 'gate 9001'
await "$out" 'result gate $VLORV,470,9001,'
[ "$(count "$out" 'Pump failed (9001)')" = 2 ] || fail "the database message was raised more than once"

say 'send edgeMainApp_SB1.dat hello'
await "$out" 'result send true'
say 'wait'
await "$out" 'result wait idle'

# The archive appears in the watched folder whole (moved in).
echo archive > "$work/line.b.7z"
mv "$work/line.b.7z" "$work/XYZ/line.b.7z"
await "$out" "upload $work/XYZ/line.b.7z refused"
await "$out" "error upload $work/XYZ/line.b.7z refused: Error transferring"
[ -f "$work/XYZ/line.b.7z" ] && [ ! -e "$work/XYZ/line_sent.7z" ] || fail "a refused archive was renamed"
# Latched: a send says why it is refused, and what clears it.
say 'send edgeMainApp_SB1.dat latched'
await "$out" 'error upload edgeMainApp_SB1.dat refused: uploads are stopped after a failed upload ('
await "$out" ') until the error is reset (reset-error clears the error)'
await "$out" 'result send false'
say 'reset-error'
say 'batch /dev/zero'
await "$out" 'error upload /dev/zero refused: not a regular file'
await "$out" 'result batch 0'
say "changed $work/XYZ"
await "$out" "upload $work/XYZ/line.b.7z accepted"
say 'wait'
await "$out" 'result wait idle'
[ ! -e "$work/XYZ/line.b.7z" ] && [ -f "$work/XYZ/line_sent.7z" ] || fail "the accepted archive was not renamed"

quit_services
stop_recorder

golden='POST /p application/json topic=/ORVBinary/ORV_Status type=edgeMainApp_SB1.dat vessel=V7 payload=hello'
[ "$(count "$requests" "$golden")" = 1 ] || fail "sendData was not posted as expected"
[ "$(count "$requests" "topic=/ORVBinary/XYZ7z type=$work/XYZ/line.b.7z vessel=V7 payload=archive")" = 2 ] ||
  fail "the archive was not posted twice"
[ "$(count "$requests" 'type=edgeMainApp_SB1.dat vessel=V7 payload=$VLORV,470,')" = 5 ] ||
  fail "not every alert was uploaded"
[ "$(wc -l < "$requests")" = 8 ] || fail "unexpected uploads: $(cat "$requests")"
echo "qrx-services run: ok"
