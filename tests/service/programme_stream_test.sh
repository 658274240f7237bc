#!/usr/bin/env bash
# A programme's stream on the simulated clock: torvexd on a simulated tuner
# whose clock runs 30 times as fast, the npm client asks for the stream of a
# programme that has yet to start; nothing comes before the programme's
# start and the stream ends at its end, on the service's clock.
# Usage: programme_stream_test.sh TORVEXD SRCDIR
. "$(dirname "$0")/service_test_setup.sh"

cat > "$work/torvexd.ini" <<INI
[Server]
Address=127.0.0.1
Port=0
Socket=
GatherSeconds=2
ReleaseSeconds=1
[Tuner1]
Device=sim
Channels=20
SimSpeed=30
SimStart=2026-12-24 05:50:00
INI
"$torvexd" --config "$work/torvexd.ini" 2> "$work/log" &
pid=$!
timeout 60 bash -c 'until grep -q "visited GR/20" "$1"; do sleep 0.1; done' _ "$work/log" || fail "the channel was not visited"
grep -q "simulated tuner's clock" "$work/log" || fail "the service is not on the simulated clock"
port=$(grep -o '127\.0\.0\.1:[0-9]*' "$work/log" | head -1 | cut -d: -f2)

# The service's clock is the simulated one: 2026-12-24 05:50 JST and on.
time=$(curl -s "http://127.0.0.1:$port/api/status" | node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>console.log(JSON.parse(s).time))')
# 2026-12-23T20:50:00Z and five real minutes at 30 times, by hand.
[ "$time" -ge 1798059000000 ] && [ "$time" -lt $((1798059000000 + 9000000)) ] || fail "the service's time is $time"

read -r sid start end first last < <(timeout 240 node "$src/clients.js" programme "$port" "$work/programme.ts") ||
  fail "the programme's stream"
# One real second is 30 s of the simulated clock; the checks allow for that
# and for the 0.1 s steps of the simulated tuner's pieces.
slack=45000
[ "$first" -ge $((start - slack)) ] || fail "the stream began at $first, before the programme's start $start"
[ "$first" -le $((start + slack)) ] || fail "the stream began at $first, long after the programme's start $start"
[ "$last" -ge $((end - slack)) ] && [ "$last" -le $((end + slack)) ] || fail "the stream ended at $last; the programme at $end"
programs=$(ffprobe -v error -show_entries program=program_id,nb_streams -of csv=p=0 "$work/programme.ts" | awk -F, '$2 > 0 { print $1 }')
[ "$programs" = "$sid" ] || fail "the programme's stream holds programmes '$programs', not $sid"
kill -TERM "$pid"
wait "$pid" || fail "torvexd did not stop cleanly"
pid=
echo "ok: programme $start..$end, stream $first..$last"
