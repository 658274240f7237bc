#!/usr/bin/env bash
# torvexd on two simulated tuners, driven by clients nobody here wrote: the
# npm tuner-server client, curl and ffprobe. Usage: clients_test.sh TORVEXD SRCDIR
set -euo pipefail
torvexd=$1
src=$2
node_dir="${TORVEX_NODE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/torvex/node-clients}"
if [ ! -f "$node_dir/node_modules/mirakurun/package.json" ]; then
  echo "the npm client is missing: run scripts/setup" >&2
  exit 77
fi
export NODE_PATH="$node_dir/node_modules"

work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; echo "--- torvexd log" >&2; cat "$work/log" >&2; exit 1; }

cat > "$work/torvexd.ini" <<INI
[Server]
Address=127.0.0.1
Port=0
Socket=$work/torvexd.sock
GatherSeconds=3
ReleaseSeconds=1
ClientQueueKiB=512
[Recording]
Folder=$work/rec
Schedule=$work/schedule.ini
[Tuner1]
Device=sim
Channels=20,22
[Tuner2]
Device=sim
Channels=22,24
INI
mkdir "$work/rec"
"$torvexd" --config "$work/torvexd.ini" 2> "$work/log" &
pid=$!

# Waits (up to 60 s) until the log has a line matching the pattern.
wait_log() {
  timeout 60 bash -c 'until [ "$(grep -cF -- "$1" "$2")" -ge "$3" ]; do sleep 0.1; done' _ "$1" "$work/log" "${2:-1}" ||
    fail "no '$1' in the log"
}
wait_log "listening on http://"
port=$(grep -o '127\.0\.0\.1:[0-9]*' "$work/log" | head -1 | cut -d: -f2)
base="http://127.0.0.1:$port"
# Every channel visited once for its services and guide.
wait_log "visited GR/" 3

# The programmes of a .ts file that ffprobe finds streams in, one a line.
programs_of() {
  ffprobe -v error -show_entries program=program_id,nb_streams -of csv=p=0 "$1" | awk -F, '$2 > 0 { print $1 }'
}
code() { curl -s -o /dev/null -w '%{http_code}' "$@"; }
now_ms() { date +%s%3N; }
# Reserves SERVICE (network 32736 + service id) from START_MS for DURATION_MS.
reserve() {
  curl -s -X POST -w ' %{http_code}' -d "{\"networkId\":$1,\"serviceId\":$2,\"startAt\":$3,\"duration\":$4}" \
    "$base/api/torvex/reservations"
}

# --- a reservation added over HTTP; the runner prepares it 30 s ahead, so
# it is recorded while the other checks run
reply=$(reserve 32736 1025 $(($(now_ms) + 34000)) 12000)
[[ "$reply" == *' 201' && "$reply" == *'"state":"reserved"'* ]] || fail "reservation: $reply"
grep -q 'ServiceID\|EnableServiceID=1025' "$work/schedule.ini" || fail "the reservation is not in schedule.ini"
[[ "$(reserve 32736 1025 $(($(now_ms) + 36000)) 5000)" == *' 409' ]] || fail "an overlapping reservation was stored"
[[ "$(reserve 32736 9999 $(($(now_ms) + 90000)) 5000)" == *' 404' ]] || fail "a reservation for no service was stored"

# --- the npm client: lists, ids, a service stream
node "$src/clients.js" api "$port" "$work/service.ts" || fail "npm client"
# The service stream scans as that service alone: one programme with streams.
programs=$(programs_of "$work/service.ts")
[ "$programs" = "1025" ] || fail "service stream holds programmes '$programs'"
[ "$(node "$src/clients.js" cc "$work/service.ts")" = 0 ] || fail "continuity errors in the service stream"

# --- a service client that leaves takes nothing from another on the channel
curl -s --max-time 6 "$base/api/services/3273801056/stream" -o "$work/stay.ts" &
c6=$!
curl -s --max-time 2 "$base/api/services/3273801057/stream" -o "$work/leave.ts" || true
wait $c6 || true
stay=$(stat -c %s "$work/stay.ts"); leave=$(stat -c %s "$work/leave.ts")
[ "$leave" -gt 0 ] && [ "$stay" -gt $((leave * 2)) ] || fail "the staying stream stopped with the other: $stay vs $leave bytes"
[ "$(programs_of "$work/stay.ts")" = 1056 ] || fail "the staying stream holds '$(programs_of "$work/stay.ts")'"

# --- the Unix socket serves the same API
curl -sf --unix-socket "$work/torvexd.sock" http://localhost/api/version | grep -q '"current"' || fail "unix socket"

# --- bad requests: 400 / 404 / 405 with a JSON reason
while read -r want path; do
  got=$(code "$base$path")
  [ "$got" = "$want" ] || fail "$path: $got, wanted $want"
done <<CASES
400 /api/services/12ab
400 /api/programs?networkId=65536
400 /api/channels/GR/%2e%2e/stream
400 /api/channels/GR/20/stream?decode=yes
404 /api/channels/GR/26
404 /api/services/3273609999
404 /nothing
CASES
[ "$(code -X DELETE "$base/api/tuners")" = 405 ] || fail "DELETE is not refused"
curl -s "$base/api/services/x" | grep -q '"reason"' || fail "400 without a JSON reason"

# --- two clients on two channels of two tuners at once; a third channel gets 503
curl -s --max-time 8 "$base/api/channels/GR/20/stream" -o "$work/ch20.ts" &
c1=$!
curl -s --max-time 8 "$base/api/channels/GR/24/stream" -o "$work/ch24.ts" &
c2=$!
# A slow client beside the fast one on channel 20 loses packets of its own.
curl -s --max-time 8 --limit-rate 50k "$base/api/channels/GR/20/stream" -o "$work/slow.ts" &
c3=$!
timeout 20 bash -c "until [ -s '$work/ch20.ts' ] && [ -s '$work/ch24.ts' ]; do sleep 0.1; done" ||
  fail "the two streams did not start"
[ "$(code "$base/api/channels/GR/22/stream")" = 503 ] || fail "a third channel was not refused with 503"
curl -s "$base/api/channels/GR/22/stream" | grep -q 'no free tuner' || fail "503 without a clear reason"
sleep 5  # let the slow client fall behind its queue
curl -s "$base/api/tuners" > "$work/tuners.json"
wait $c1 $c2 $c3 || true
node -e '
const t = JSON.parse(require("fs").readFileSync(process.argv[1]));
const using = t.filter(x => x.isUsing).map(x => x.channel.channel).sort();
if (JSON.stringify(using) !== JSON.stringify(["20", "24"])) throw new Error("tuners in use: " + using);
const dropped = t.flatMap(x => x.users).map(u => u.droppedPackets);
if (!dropped.some(d => d > 0)) throw new Error("the slow client lost nothing: " + dropped);
' "$work/tuners.json" || fail "tuner figures"
for f in ch20 ch24; do
  [ "$(node "$src/clients.js" cc "$work/$f.ts")" = 0 ] || fail "continuity errors in $f beside a slow client"
  [ -n "$(programs_of "$work/$f.ts")" ] || fail "$f does not scan"
done

# --- playlist and guide: every playlist id is a guide channel
curl -sf "$base/api/iptv/playlist" > "$work/playlist.m3u"
curl -sf "$base/api/iptv/xmltv" > "$work/guide.xml"
head -1 "$work/playlist.m3u" | grep -q '^#EXTM3U' || fail "playlist header"
xmllint --noout "$work/guide.xml" || fail "the guide is not well-formed XML"
for id in $(grep -o 'tvg-id="[0-9]*"' "$work/playlist.m3u" | grep -o '[0-9]*'); do
  grep -q "<channel id=\"$id\">" "$work/guide.xml" || fail "playlist id $id is not in the guide"
done
[ "$(grep -c '^#EXTINF' "$work/playlist.m3u")" = 8 ] || fail "playlist entries"
grep -q '<programme ' "$work/guide.xml" || fail "the guide has no programmes"

# --- a stream of this server as the device of the CLI and of a second torvexd
cli=$(dirname "$torvexd")/../cli/torvex-cli
"$cli" scan --psi --no-status --seconds 3 --device "$base/api/services/3273801057/stream" > "$work/remote-scan.txt" ||
  fail "torvex-cli on a remote stream"
grep -q 'program 1057 ' "$work/remote-scan.txt" || fail "the remote service stream scans as: $(cat "$work/remote-scan.txt")"
! grep -q 'program 1056 ' "$work/remote-scan.txt" || fail "the remote service stream holds other services"
msg=$("$cli" scan --no-status --seconds 3 --device "$base/api/channels/GR/26/stream" 2>&1) && fail "a 404 stream started"
[[ "$msg" == *404* ]] || fail "the refused remote stream says: $msg"
cat > "$work/remote.ini" <<INI
[Server]
Address=127.0.0.1
Port=0
Socket=
GatherSeconds=3
[TunerRemote]
Name=remote
Device=$base/api/channels/GR/22/stream
Channels=22
INI
"$torvexd" --config "$work/remote.ini" 2> "$work/remote.log" &
pid2=$!
timeout 60 bash -c 'until grep -q "visited GR/22" "$1"; do sleep 0.1; done' _ "$work/remote.log" ||
  { kill $pid2; cat "$work/remote.log" >&2; fail "the second torvexd did not receive the remote tuner"; }
port2=$(grep -o '127\.0\.0\.1:[0-9]*' "$work/remote.log" | head -1 | cut -d: -f2)
services2=$(curl -s "http://127.0.0.1:$port2/api/services" | node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>console.log(JSON.parse(s).map(x=>x.serviceId).join(",")))')
kill -TERM $pid2
wait $pid2 || fail "the second torvexd did not stop cleanly"
[ "$services2" = "1040,1041" ] || { cat "$work/remote.log" >&2; fail "services through the remote tuner: $services2"; }

# --- the reservation records while a slow client reads the same tuner
wait_log "schedule: recording on tuner"
curl -s --max-time 60 --limit-rate 30k "$base/api/channels/GR/20/stream" -o /dev/null &
c5=$!
timeout 60 bash -c 'until curl -s "$1/api/torvex/recordings" | grep -q "\"state\":\"recorded\""; do sleep 0.2; done' _ "$base" ||
  fail "the reservation was not recorded: $(curl -s "$base/api/torvex/recordings")"
curl -s "$base/api/tuners" > "$work/tuners2.json"
kill $c5; wait $c5 || true
recording=$(ls "$work/rec"/*.ts | head -1)
[ "$(stat -c %s "$recording")" -gt 3000000 ] || fail "the recording is short: $(stat -c %s "$recording")"
[ "$(programs_of "$recording")" = 1025 ] || fail "the recording holds '$(programs_of "$recording")'"
[ "$(node "$src/clients.js" cc "$recording")" = 0 ] || fail "continuity errors in the recording beside a slow client"
grep -q '"droppedPackets":[1-9]' "$work/tuners2.json" || fail "the slow client beside the recording lost nothing"

# --- SIGTERM while a recording and a stream run stops cleanly, the file whole
reply=$(reserve 32738 1056 $(($(now_ms) + 31000)) 120000)
[[ "$reply" == *' 201' ]] || fail "second reservation: $reply"
wait_log "schedule: recording on tuner" 2
curl -s --max-time 20 "$base/api/services/3273601024/stream" -o "$work/term.ts" &
c4=$!
timeout 30 bash -c 'until [ "$(ls "$1"/*.ts | wc -l)" -ge 2 ]; do sleep 0.1; done' _ "$work/rec" ||
  fail "the second recording did not begin"
second=$(ls -t "$work/rec"/*.ts | head -1)
timeout 20 bash -c "until [ \$(stat -c %s '$second') -ge 2000000 ]; do sleep 0.1; done" || fail "second recording"
# A second of stream, so that the file holds every table.
timeout 20 bash -c "until [ \$(stat -c %s '$work/term.ts' 2>/dev/null || echo 0) -ge 2000000 ]; do sleep 0.1; done" ||
  fail "stream before SIGTERM"
kill -TERM "$pid"
wait "$pid" || fail "torvexd exited with $?"
grep -q '^<6>stopped' "$work/log" || fail "no clean stop"
pid=
wait $c4 || true
[[ "$(programs_of "$work/term.ts")" == *1024* ]] || fail "stream cut by SIGTERM does not scan"
[ "$(programs_of "$second")" = 1056 ] || fail "the recording stopped by SIGTERM holds '$(programs_of "$second")'"
[ "$(node "$src/clients.js" cc "$second")" = 0 ] || fail "continuity errors in the recording stopped by SIGTERM"
# Whole packets only: the last block was written out in full.
[ $(($(stat -c %s "$second") % 188)) = 0 ] || fail "the recording stopped by SIGTERM ends in a torn packet"
grep -q 'ScheduleNum=' "$work/schedule.ini" || fail "schedule.ini was not saved at the stop"
echo "ok"
