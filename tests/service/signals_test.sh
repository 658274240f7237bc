#!/bin/bash
# torvexd and its signals, as a service manager sends them: HUP reloads the
# configuration and the service runs on (even when started under nohup,
# which ignores HUP), INT and TERM stop it cleanly with exit status 0.
set -euo pipefail
torvexd=$1
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; echo "--- torvexd log" >&2; cat "$work/log" >&2; exit 1; }

cat > "$work/torvexd.ini" <<INI
[Server]
Address=127.0.0.1
Port=0
Socket=
[Tuner1]
Device=sim
INI

# Until the log holds text the given number of times (the service says
# each step there), or 30 s have gone.
await() {
  local text=$1 count=$2
  timeout 30 bash -c "until [ \$(grep -c '$text' '$work/log') -ge $count ]; do sleep 0.05; done" ||
    fail "no '$text' (x$count) in the log"
}

for stop in INT TERM; do
  for start in plain nohup; do
    : > "$work/log"
    if [ $start = nohup ]; then
      nohup "$torvexd" --config "$work/torvexd.ini" 2> "$work/log" > /dev/null &
    else
      "$torvexd" --config "$work/torvexd.ini" 2> "$work/log" &
    fi
    pid=$!
    await '127\.0\.0\.1:[0-9]' 1
    kill -HUP $pid
    await 'reloading' 1
    kill -HUP $pid
    await 'reloading' 2
    kill -0 $pid || fail "HUP ended the service ($start)"
    kill -$stop $pid
    status=0
    wait $pid || status=$?
    pid=
    [ $status = 0 ] || fail "exit status $status after $stop ($start)"
    grep -q 'stopped' "$work/log" || fail "no clean stop after $stop ($start)"
  done
done
echo ok
