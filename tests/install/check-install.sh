#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR and compares the files there with
# the list a package of Torvex must hold, then checks the pieces that other
# programs read (udev, desktop menu, AppStream, man, bash).
set -euo pipefail
cmake=$1 build=$2 with_gui=$3 with_man=$4
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR=$dest "$cmake" --install "$build" --prefix /usr >/dev/null

expected=(
  usr/bin/torvex-cli
  usr/lib/udev/rules.d/70-torvex-fx2.rules
  usr/share/bash-completion/completions/torvex-cli
  usr/share/doc/torvex/changelog.gz
  usr/share/doc/torvex/copyright
)
if [ "$with_man" = 1 ]; then
  expected+=(usr/share/man/man1/torvex-cli.1.gz usr/share/man/man1/torvex.1.gz)
fi
if [ "$with_gui" = 1 ]; then
  expected+=(usr/bin/torvex usr/share/applications/torvex.desktop
             usr/share/metainfo/invalid.torvex.Torvex.metainfo.xml)
  for s in 16 22 24 32 48 64 128 256; do
    expected+=(usr/share/icons/hicolor/${s}x${s}/apps/torvex.png)
  done
fi
# torvexd's files, when the service is built, are its own test's business.
actual=$(cd "$dest" && find . -type f -o -type l | sed 's|^\./||' | grep -v 'torvexd' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
if [ "$actual" != "$wanted" ]; then
  echo "installed files differ from the package list:"
  diff <(echo "$wanted") <(echo "$actual") || true
  exit 1
fi

fail() { echo "$*"; exit 1; }
# The uaccess tag only works when set before 73-seat-late.rules reads it.
grep -q 'TAG+="uaccess"' "$dest/usr/lib/udev/rules.d/70-torvex-fx2.rules" || fail "udev rule lost its uaccess tag"
[ -x "$dest/usr/bin/torvex-cli" ] || fail "torvex-cli is not executable"
version=$("$dest/usr/bin/torvex-cli" --version)
grep -Eq '^torvex-cli [0-9]+\.[0-9]+\.[0-9]+$' <<<"$version" || fail "torvex-cli --version: $version"
if [ "$with_gui" = 1 ]; then
  for s in 16 22 24 32 48 64 128 256; do
    # A PNG's width and height are the big-endian words at bytes 16 and 20.
    size=$(od -An -tu1 -j16 -N8 "$dest/usr/share/icons/hicolor/${s}x${s}/apps/torvex.png" | tr -s ' ')
    word=" 0 0 $((s / 256)) $((s % 256))"
    [ "$size" = "$word$word" ] || fail "icon ${s}x${s} is$size"
  done
  grep -q '^Exec=torvex$' "$dest/usr/share/applications/torvex.desktop" || fail "desktop entry"
  if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$dest/usr/share/metainfo/invalid.torvex.Torvex.metainfo.xml" >/dev/null ||
      fail "AppStream metadata does not validate"
  fi
fi
if [ "$with_man" = 1 ]; then
  page=$(zcat "$dest/usr/share/man/man1/torvex-cli.1.gz")
  grep -q '^\.SH EXIT STATUS' <<<"$page" || fail "manual page without exit status"
fi
bash -n "$dest/usr/share/bash-completion/completions/torvex-cli" || fail "completion is not valid bash"
echo "install: ${#expected[@]} files as listed"
