# Sourced by the service's end-to-end tests: the npm client (or exit 77 to
# skip), a work folder removed at the end with the service stopped, and
# fail, which shows the service's log. Sets torvexd, src, work and pid.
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
