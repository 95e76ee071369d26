#!/usr/bin/env bash
# Builds the Debian package from a built tree, checks its name, fields and Depends, unpacks it
# into a scratch root with dpkg -x, validates the desktop entry and the AppStream file there,
# and starts the installed programs offscreen with --version.
#
#   deb_test.sh BUILD_DIR VERSION
set -euo pipefail

build="$1"
version="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/vandrel-deb.XXXXXX")"
trap 'rm -rf "$work"' EXIT

status=0
fail() {
  echo "$*" >&2
  status=1
}

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  exit 1
fi
deb="$work/out/vandrel_${version}_amd64.deb"
if [ ! -f "$deb" ]; then
  fail "no vandrel_${version}_amd64.deb; cpack made: $(cd "$work/out" && ls ./*.deb 2>/dev/null)"
  exit 1
fi

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vandrel ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = amd64 ] || fail "Architecture: $(field Architecture)"
depends="$(field Depends)"
# What the programs link against, found by dpkg-shlibdeps, and what they load at run time.
for package in libqt6widgets6 libqt6gui6 libqt6core6 libqt6svg6 libqt6dbus6 libqt6network6 \
  libsecret-1-0 libcurl4 libssl3 libexpat1 libc6 hicolor-icon-theme; do
  grep -Eq "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends lacks $package: $depends"
done

root="$work/root"
dpkg -x "$deb" "$root"
for file in usr/bin/vandrel usr/bin/vandrel-cli \
  usr/share/applications/vandrel.desktop \
  usr/share/metainfo/app.vandrel.Vandrel.metainfo.xml \
  usr/share/icons/hicolor/scalable/apps/vandrel.svg; do
  [ -e "$root/$file" ] || fail "missing from the package: $file"
done
# Nothing outside /usr.
extra="$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr)"
[ -z "$extra" ] || fail "outside /usr: $extra"

# "Open With Vandrel" for files and folders.
grep -qx 'MimeType=application/octet-stream;inode/directory;' \
  "$root/usr/share/applications/vandrel.desktop" || fail "unexpected MimeType line"
desktop-file-validate "$root/usr/share/applications/vandrel.desktop" || status=1
# --no-net: the screenshots' addresses are checked for form, never fetched.
appstreamcli validate --no-net --pedantic \
  "$root/usr/share/metainfo/app.vandrel.Vandrel.metainfo.xml" >"$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log" >&2; status=1; }

# The installed programs start (offscreen: no display needed) and know their version.
got="$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/vandrel" --version)" || fail "vandrel --version failed"
[ "$got" = "vandrel $version" ] || fail "vandrel --version: $got"
got="$("$root/usr/bin/vandrel-cli" --version)" || fail "vandrel-cli --version failed"
[ "$got" = "vandrel-cli $version" ] || fail "vandrel-cli --version: $got"
exit "$status"
