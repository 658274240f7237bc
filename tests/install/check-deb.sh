#!/usr/bin/env bash
# Builds the .deb with CPack into a scratch folder and runs lintian on it:
# no errors allowed. Skipped (77) where dpkg-deb or lintian is missing.
set -euo pipefail
build=$1
command -v lintian >/dev/null && command -v dpkg-deb >/dev/null || { echo "lintian or dpkg-deb missing"; exit 77; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb=$(ls "$out"/*.deb)
contents=$(dpkg-deb -c "$deb")
grep -q '\./usr/bin/torvex-cli$' <<<"$contents" || { echo "torvex-cli is not in the package"; exit 1; }
report=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges' || true)
echo "$report"
if echo "$report" | grep -q '^E:'; then
  exit 1
fi
