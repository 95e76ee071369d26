#!/usr/bin/env bash
# Runs a command in a private D-Bus session bus with a throwaway HOME, so that tests never touch
# the user's keyring or preferences.
#
#   with_keyring.sh CMD [ARGS...]
#
# VANDREL_KEYRING_MODE picks what answers for the Secret Service (org.freedesktop.secrets):
#   keyring  (default) an unlocked gnome-keyring-daemon, started before CMD and stopped after it
#   none     nothing: the bus knows no such service and cannot start one
#   gated    the bus starts gnome-keyring-daemon on demand, but only while the file
#            $VANDREL_KEYRING_DIR/gate reads "open"; while it reads "hang" the started service
#            never appears; otherwise the start fails at once. The started daemon writes its
#            pid to $VANDREL_KEYRING_DIR/daemon.pid.
#
# CMD sees HOME, XDG_* and DBUS_SESSION_BUS_ADDRESS of the private session, QT_QPA_PLATFORM=offscreen,
# VANDREL_KEYRING_MODE and VANDREL_KEYRING_DIR. Works with no terminal and no stdin.
set -euo pipefail

mode="${VANDREL_KEYRING_MODE:-keyring}"
case "$mode" in keyring | none | gated) ;; *)
  echo "with_keyring.sh: unknown VANDREL_KEYRING_MODE \"$mode\"" >&2
  exit 2
  ;;
esac
[ $# -gt 0 ] || { echo "usage: $0 CMD [ARGS...]" >&2; exit 2; }

# Inside the private bus: start the keyring if asked for, run the command, stop the keyring.
if [ "${VANDREL_KEYRING_INNER:-}" = 1 ]; then
  unset VANDREL_KEYRING_INNER
  daemon=""
  if [ "$mode" = keyring ]; then
    gnome-keyring-daemon --foreground --unlock --components=secrets \
      <"$VANDREL_KEYRING_DIR/password" >/dev/null 2>"$VANDREL_KEYRING_DIR/daemon.log" &
    daemon=$!
    if ! gdbus wait --session --timeout 10 org.freedesktop.secrets; then
      echo "with_keyring.sh: the keyring did not start:" >&2
      cat "$VANDREL_KEYRING_DIR/daemon.log" >&2
      kill "$daemon" 2>/dev/null || true
      exit 1
    fi
  fi
  status=0
  "$@" </dev/null || status=$?
  if [ -n "$daemon" ]; then
    kill "$daemon" 2>/dev/null || true
    wait "$daemon" 2>/dev/null || true
  fi
  exit "$status"
fi

dir="$(mktemp -d "${TMPDIR:-/tmp}/vandrel-keyring.XXXXXX")"
cleanup() {
  # A daemon the bus started on demand outlives the bus: stop it by its pid.
  if [ -f "$dir/daemon.pid" ]; then
    pid="$(cat "$dir/daemon.pid")"
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -KILL "$pid" 2>/dev/null || true
    fi
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
chmod 700 "$dir"
mkdir -m 700 "$dir/home" "$dir/runtime" "$dir/services"
printf 'pw' >"$dir/password"

services=""
if [ "$mode" = gated ]; then
  cat >"$dir/activate.sh" <<ACTIVATE
#!/bin/sh
echo \$\$ >"$dir/daemon.pid"
case "\$(cat "$dir/gate" 2>/dev/null)" in
  open) exec gnome-keyring-daemon --foreground --unlock --components=secrets <"$dir/password" >/dev/null 2>>"$dir/daemon.log" ;;
  hang) exec sleep 600 ;;
  *) exit 1 ;;
esac
ACTIVATE
  chmod 755 "$dir/activate.sh"
  printf '[D-BUS Service]\nName=org.freedesktop.secrets\nExec=%s\n' "$dir/activate.sh" \
    >"$dir/services/org.freedesktop.secrets.service"
  services="<servicedir>$dir/services</servicedir>"
fi
# A session bus that starts only what this script offers (never the machine's own services).
cat >"$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$dir/runtime</listen>
  $services
  <limit name="service_start_timeout">120000</limit>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF

status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u XDG_CONFIG_DIRS -u XDG_DATA_DIRS \
  HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" XDG_CONFIG_HOME="$dir/home/.config" \
  XDG_DATA_HOME="$dir/home/.local/share" XDG_CACHE_HOME="$dir/home/.cache" \
  QT_QPA_PLATFORM=offscreen VANDREL_KEYRING_MODE="$mode" VANDREL_KEYRING_DIR="$dir" \
  VANDREL_KEYRING_INNER=1 \
  dbus-run-session --config-file="$dir/bus.conf" -- "$0" "$@" 2> >(grep -v 'Failed to set fd limit' >&2) ||
  status=$?
exit "$status"
