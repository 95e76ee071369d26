#!/usr/bin/env bash
# Installs the build into a throwaway prefix and checks what lands where, and that the desktop
# entry is valid.
#
#   install_test.sh BUILD_DIR DESKTOP_FILE_VALIDATE_OR_EMPTY
set -euo pipefail

build="$1"
validate="${2:-}"
prefix="$(mktemp -d "${TMPDIR:-/tmp}/vandrel-install.XXXXXX")"
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

status=0
expect() {
  if [ ! -e "$prefix/$1" ]; then
    echo "missing after install: $1" >&2
    status=1
  fi
}
expect bin/vandrel-cli
expect share/applications/vandrel.desktop
expect share/icons/hicolor/scalable/apps/vandrel.svg
# The desktop application is installed once its target exists in the tree.
if [ -n "${VANDREL_EXPECT_APP:-}" ]; then expect bin/vandrel; fi
[ -x "$prefix/bin/vandrel-cli" ] || { echo "bin/vandrel-cli is not executable" >&2; status=1; }

desktop="$prefix/share/applications/vandrel.desktop"
if [ -f "$desktop" ]; then
  grep -qx 'Exec=vandrel %U' "$desktop" || { echo "unexpected Exec line" >&2; status=1; }
  grep -qx 'Icon=vandrel' "$desktop" || { echo "unexpected Icon line" >&2; status=1; }
  if [ -n "$validate" ]; then
    "$validate" "$desktop" || status=1
  else
    echo "desktop-file-validate not found; the entry was not validated" >&2
  fi
fi
exit "$status"
