#!/usr/bin/env bash
# The services driver as a user meets it, against a recording HTTP server on loopback (no fixed
# ports, no database): with --no-db nothing of the database is written; the loggers write to
# standard error, or where the settings folder's configuration says; a send refused by the error
# latch says why; a file name with line feeds cannot forge a line of output; a command after
# megabytes of empty lines is still answered.
#   qrx_services_driver.sh <qrx-services> <http_recorder>
set -euo pipefail
services=$1 recorder=$2

run_name=qrx-services-driver
source "$(dirname "$0")/../support/services_script.sh"

mkdir -p "$work/XYZ"
start_recorder 500
start_services --port "$port" --path p --vessel V7 --watch "$work/XYZ" --no-db
await "$out" "result watch $work/XYZ"

# The first upload is refused, which sets the error latch.
say 'send first.dat a'
await "$out" 'upload first.dat refused'
say 'send second.dat b'
await "$out" 'result send false'
await "$out" 'error upload second.dat refused: uploads are stopped'
grep -qE '^error upload second.dat refused: uploads are stopped after a failed upload \(.*\) until the error is reset \(reset-error clears the error\)$' \
  "$out" || fail "no reason for the refused send"
say 'reset-error'
say 'send third.dat c'
await "$out" 'upload third.dat accepted'
# A batch upload, which the uploader logs at INFO.
echo one > "$work/one.txt"
say "batch $work/one.txt"
await "$out" "upload $work/one.txt accepted"

# A name with line feeds shows them as \n, on the one line of its result.
forged=$'a\nupload forged.7z accepted\nb.7z'
echo archive > "$work/$forged"
mv "$work/$forged" "$work/XYZ/"
say "changed $work/XYZ"
await "$out" "upload $work/XYZ/a\\nupload forged.7z accepted\\nb.7z accepted"
! grep -qxF 'upload forged.7z accepted' "$out" || fail "a file name forged a line of output"

# 2 MiB of empty lines, then a command.
head -c 2097152 /dev/zero | tr '\0' '\n' >&3
say 'wait 0'
await "$out" 'result wait idle'
quit_services

logged=' INFO  EdgeConnector - Sending '
grep -qF "$logged" "$work/err.txt" || fail "the uploader's log lines are not on standard error"
! grep -qF 'No appenders' "$work/err.txt" || fail "log4cplus has no appenders"
[ -z "$(ls -A "$QRX_TEMP_DIR")" ] || fail "--no-db wrote to the temporary folder: $(ls "$QRX_TEMP_DIR")"

# With a configuration in the settings folder, the log lines go where it says.
cat > "$ProgramData/Norvane/orv/log4cplus_configureQRX.ini" <<INI
log4cplus.rootLogger=INFO, file
log4cplus.appender.file=log4cplus::FileAppender
log4cplus.appender.file.File=$work/services.log
log4cplus.appender.file.layout=log4cplus::PatternLayout
log4cplus.appender.file.layout.ConversionPattern=%p %c - %m%n
INI
start_services --port "$port" --path p --vessel V7 --no-db
say "batch $work/one.txt"
await "$out" "upload $work/one.txt accepted"
quit_services
stop_recorder
grep -qF 'INFO EdgeConnector - Sending ' "$work/services.log" || fail "the settings folder's log configuration was not used"
! grep -qF "$logged" "$work/err.txt" || fail "log lines on standard error despite the configuration"
echo "qrx-services driver run: ok"
