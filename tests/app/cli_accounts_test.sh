#!/usr/bin/env bash
# vandrel-cli with accounts stored the way the desktop app stores them, against the local S3
# peer. Runs under with_keyring.sh (private keyring and preferences).
#
#   cli_accounts_test.sh VANDREL_CLI ACCOUNT_TOOL      (VANDREL_PEER_DIR: the running peer)
set -euo pipefail
cli="$1"
tool="$2"
[ "${VANDREL_KEYRING_MODE:-}" = keyring ] || { echo "run under with_keyring.sh" >&2; exit 1; }

set -a
# shellcheck disable=SC1091
. "${VANDREL_PEER_DIR:?}/env"
set +a
unset R2_ACCOUNT_ID R2_ACCESS_KEY_ID R2_SECRET_ACCESS_KEY R2_JURISDICTION
unset no_proxy NO_PROXY http_proxy https_proxy HTTPS_PROXY all_proxy ALL_PROXY

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# check DESCRIPTION EXPECTED_STATUS COMMAND...: runs COMMAND, leaves its output in $out.
check() {
  local what="$1" want="$2" status=0
  shift 2
  out="$("$@" 2>&1)" || status=$?
  [ "$status" = "$want" ] || fail "$what: exit $status, wanted $want; output: $out"
}

# No accounts yet.
check "accounts on an empty store" 0 "$cli" accounts
[ -z "$out" ] || fail "accounts on an empty store printed: $out"

full_id="$(printf '%s' "$VANDREL_PEER_SECRET" |
  "$tool" add "Peer Full" testacct "$VANDREL_PEER_KEY_ID" team-alpha team-beta)"
scoped_id="$(printf '%s' "$VANDREL_PEER_SCOPED_SECRET" |
  "$tool" add "Peer Scoped" testacct "$VANDREL_PEER_SCOPED_KEY_ID" team-beta)"
"$tool" add "No Secret" testacct "$VANDREL_PEER_KEY_ID" </dev/null >/dev/null

check "accounts" 0 "$cli" accounts
expected="$(printf 'Peer Full\ttestacct\tdefault\tteam-alpha,team-beta\t%s\nPeer Scoped\ttestacct\tdefault\tteam-beta\t%s' \
  "$full_id" "$scoped_id")"
[ "$(printf '%s\n' "$out" | head -n 2)" = "$expected" ] || fail "accounts printed: $out"
[ "$(printf '%s\n' "$out" | wc -l)" = 3 ] || fail "accounts printed: $out"
case "$out" in *"$VANDREL_PEER_SECRET"* | *"$VANDREL_PEER_SCOPED_SECRET"*)
  fail "accounts printed a secret" ;;
esac

check "ls by name" 0 "$cli" --account "Peer Full" ls
grep -q ' team-alpha$' <<<"$out" || fail "ls by name: $out"
check "ls by UUID, lower case" 0 "$cli" --account "${full_id,,}" ls
grep -q ' team-beta$' <<<"$out" || fail "ls by UUID: $out"
check "ls by name in other case" 0 "$cli" --account "peer full" ls team-alpha
check "scoped account in its bucket" 0 "$cli" --account "Peer Scoped" ls team-beta
check "scoped account listing buckets" 1 "$cli" --account "Peer Scoped" ls
grep -q 'AccessDenied' <<<"$out" || fail "scoped ls: $out"
check "unknown account" 2 "$cli" --account "Nobody" ls
grep -q 'No stored account is named "Nobody"' <<<"$out" || fail "unknown account: $out"
check "account without a secret" 2 "$cli" --account "No Secret" ls
grep -q 'secret access key of "No Secret" is missing' <<<"$out" || fail "no secret: $out"

# The preferences decide the proxy; --proxy overrides them.
"$tool" set useSystemProxy true
export https_proxy=http://127.0.0.1:9
check "useSystemProxy through a dead proxy" 1 "$cli" --account "Peer Full" ls
check "--proxy direct overrides useSystemProxy" 0 "$cli" --account "Peer Full" --proxy direct ls
unset https_proxy
"$tool" set useSystemProxy false

# The preferences decide the part size; --part-size overrides them. A 40 MiB file is three
# parts of 16 MiB, or two of 20 MiB.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
head -c $((40 * 1048576)) /dev/zero >"$work/big.bin"
parts() { # number of UploadPart requests in the peer's log since the last clear
  curl -s --noproxy '*' "$VANDREL_PEER_CONTROL/log" |
    grep -o '"method":"PUT","path":"[^"]*","query":"[^"]*partNumber=' | wc -l
}
"$tool" set partSizeMiB 16
curl -s --noproxy '*' -X DELETE "$VANDREL_PEER_CONTROL/log" >/dev/null
check "put with partSizeMiB 16" 0 "$cli" --account "Peer Full" put "$work/big.bin" team-alpha/cli-accounts/
[ "$(parts)" = 3 ] || fail "partSizeMiB 16 sent $(parts) parts"
curl -s --noproxy '*' -X DELETE "$VANDREL_PEER_CONTROL/log" >/dev/null
check "put with --part-size 20" 0 "$cli" --account "Peer Full" --part-size 20 put "$work/big.bin" team-alpha/cli-accounts/
[ "$(parts)" = 2 ] || fail "--part-size 20 sent $(parts) parts"
# A put killed mid-parts is recorded under the account's UUID, as the desktop app records its
# own transfers, so either continues it; the next put sends only the missing parts.
list="$XDG_CONFIG_HOME/Vandrel/unfinished-transfers"
curl -s --noproxy '*' -X DELETE "$VANDREL_PEER_CONTROL/log" >/dev/null
"$cli" --account "Peer Full" put -q --part-size 5 --concurrency 1 --limit-rate-up 4M \
  "$work/big.bin" team-alpha/cli-accounts/resumed.bin &
pid=$!
for _ in $(seq 1 300); do
  [ "$(parts)" -ge 2 ] && break
  sleep 0.1
done
kill -KILL "$pid"
wait "$pid" 2>/dev/null || true
owner="$(awk -F'\t' '$1 == "upload" { print $3 }' "$list" 2>/dev/null || true)"
[ "$owner" = "${full_id,,}" ] || fail "the killed put was recorded under \"$owner\", not ${full_id,,}"
curl -s --noproxy '*' -X DELETE "$VANDREL_PEER_CONTROL/log" >/dev/null
check "put continues the killed one" 0 "$cli" --account "Peer Full" --part-size 5 put \
  "$work/big.bin" team-alpha/cli-accounts/resumed.bin
sent="$(parts)"
[ "$sent" -lt 8 ] || fail "the continued put sent all $sent parts of 8"
check "clean up" 0 "$cli" --account "Peer Full" rm team-alpha/cli-accounts/

# An undecodable account list is reported and left alone.
conf="$XDG_CONFIG_HOME/Vandrel/Vandrel.conf"
"$tool" set accounts 'not json'
before="$(cat "$conf")"
check "accounts with an unreadable list" 0 "$cli" accounts
grep -q 'cannot be read' <<<"$out" || fail "unreadable list: $out"
[ "$(cat "$conf")" = "$before" ] || fail "the unreadable list was changed"

[ "$failures" = 0 ] && echo "cli accounts: all checks passed"
exit "$failures"
