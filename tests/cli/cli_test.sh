#!/usr/bin/env bash
# vandrel-cli end to end against the local S3 peer: the commands as a user types them.
# Usage: cli_test.sh PATH/TO/vandrel-cli PEER_DIR
set -uo pipefail
CLI="$1"
PEER_DIR="$2"
set -a
# shellcheck disable=SC1091
. "$PEER_DIR/env"
set +a
export R2_ACCOUNT_ID=clitest R2_ACCESS_KEY_ID="$VANDREL_PEER_KEY_ID" R2_SECRET_ACCESS_KEY="$VANDREL_PEER_SECRET"
unset R2_JURISDICTION

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
expect_status() {  # expect_status CODE COMMAND...
  local want="$1"; shift
  "$@" >"$WORK/out" 2>"$WORK/err"
  local got=$?
  [ "$got" = "$want" ] || fail "$* exited $got, expected $want: $(cat "$WORK/err")"
}
control() { curl -sf -X "$1" "$VANDREL_PEER_CONTROL$2" ${3:+-H 'Content-Type: application/json' -d "$3"}; }

bucket="cli-$$"
expect_status 0 "$CLI" mb "$bucket"

# put: a folder (hidden entries skipped, its own name leads), a file and an empty file.
mkdir -p "$WORK/up/Photos/sub" "$WORK/up/Photos/.git"
echo a >"$WORK/up/Photos/a.jpg"
echo b >"$WORK/up/Photos/sub/b.png"
echo x >"$WORK/up/Photos/.DS_Store"
echo y >"$WORK/up/Photos/.git/config"
head -c 12000000 /dev/urandom >"$WORK/up/big.bin"
: >"$WORK/up/empty"
expect_status 0 "$CLI" put --part-size 5 "$WORK/up/Photos" "$WORK/up/big.bin" "$WORK/up/empty" "$bucket/inbox/"
"$CLI" ls --recursive "$bucket/" | awk '{print $NF}' >"$WORK/keys"
printf '%s\n' inbox/Photos/a.jpg inbox/Photos/sub/b.png inbox/big.bin inbox/empty | diff - "$WORK/keys" ||
  fail "put named the keys differently"
"$CLI" ls "$bucket/inbox/" >"$WORK/level"
head -1 "$WORK/level" | grep -q 'DIR  inbox/Photos/$' || fail "ls shows folders first: $(cat "$WORK/level")"
"$CLI" stat "$bucket/inbox/Photos/a.jpg" | grep -q 'Content-Type:  image/jpeg' || fail "stat content type"
# One file to an exact key.
expect_status 0 "$CLI" put "$WORK/up/Photos/a.jpg" "$bucket/renamed.jpg"
"$CLI" stat "$bucket/renamed.jpg" | grep -q 'Size:          2 ' || fail "exact key upload"

# put: a name that is not UTF-8 is refused with an error line (never uploaded under another
# name), a folder that cannot be read is skipped with a warning line, the rest goes up, and
# the exit code says something was left out.
mkdir -p "$WORK/odd/Mixed/locked"
echo ok >"$WORK/odd/Mixed/ok.txt"
echo 1 >"$WORK/odd/Mixed/bad$(printf '\377').txt"
echo 2 >"$WORK/odd/Mixed/locked/inside.txt"
chmod 000 "$WORK/odd/Mixed/locked"
expect_status 1 "$CLI" put "$WORK/odd/Mixed" "$bucket/odd/"
grep -q 'error: not uploading ".*/Mixed/bad\\xFF.txt": its name is not valid UTF-8' "$WORK/err" ||
  fail "no error line for a name that is not UTF-8: $(cat "$WORK/err")"
if ls "$WORK/odd/Mixed/locked" >/dev/null 2>&1; then
  expected=$'odd/Mixed/locked/inside.txt\nodd/Mixed/ok.txt'  # root reads it all the same
else
  grep -q 'warning: skipped ".*/Mixed/locked": cannot read it' "$WORK/err" ||
    fail "no warning line for an unreadable folder: $(cat "$WORK/err")"
  expected='odd/Mixed/ok.txt'
fi
[ "$("$CLI" ls --recursive "$bucket/odd/" | awk '{print $NF}')" = "$expected" ] ||
  fail "put of a folder with odd entries uploaded: $("$CLI" ls --recursive "$bucket/odd/")"
chmod 755 "$WORK/odd/Mixed/locked"
"$CLI" rm "$bucket/odd/" >/dev/null

# get: a prefix keeps its structure; a key into a folder or to a file name.
expect_status 0 "$CLI" get "$bucket/inbox/" "$WORK/down"
for f in Photos/a.jpg Photos/sub/b.png big.bin empty; do
  cmp -s "$WORK/up/$f" "$WORK/down/$f" || fail "get $f differs"
done
expect_status 0 "$CLI" get "$bucket/inbox/Photos/a.jpg" "$WORK/down"
cmp -s "$WORK/up/Photos/a.jpg" "$WORK/down/a.jpg" || fail "get into a folder"
expect_status 0 "$CLI" get "$bucket/inbox/Photos/a.jpg" "$WORK/down/other name.jpg"
cmp -s "$WORK/up/Photos/a.jpg" "$WORK/down/other name.jpg" || fail "get to a file name"
ls -A "$WORK/down" | grep -q '^\.' && fail "a temporary file was left behind"
expect_status 1 "$CLI" get "$bucket/missing.txt" "$WORK/down/missing.txt"
grep -q 'NoSuchKey' "$WORK/err" || fail "missing key text: $(cat "$WORK/err")"
[ -e "$WORK/down/missing.txt" ] && fail "a failed get left a file"

# presign: curl can fetch the link; a tampered one is refused.
url="$("$CLI" presign "$bucket/inbox/Photos/a.jpg" --expires 120)"
fetch() { curl -s --connect-to "$VANDREL_CONNECT_TO" --cacert "$VANDREL_CA_FILE" "$1"; }
[ "$(fetch "$url")" = a ] || fail "presigned link did not fetch the object"
fetch "${url/X-Amz-Expires=120/X-Amz-Expires=999}" | grep -q SignatureDoesNotMatch || fail "tampered link accepted"

# cp, mv, rm of keys and of a prefix, rb.
expect_status 0 "$CLI" cp "$bucket/inbox/Photos/a.jpg" "$bucket/copies/"
expect_status 0 "$CLI" mv "$bucket/copies/a.jpg" "$bucket/moved.jpg"
expect_status 0 "$CLI" rm "$bucket/inbox/"
"$CLI" ls --recursive "$bucket/" | awk '{print $NF}' >"$WORK/keys"
printf '%s\n' moved.jpg renamed.jpg | diff - "$WORK/keys" || fail "cp/mv/rm left the wrong keys"
expect_status 1 "$CLI" rb "$bucket"
grep -q BucketNotEmpty "$WORK/err" || fail "rb of a full bucket: $(cat "$WORK/err")"
expect_status 0 "$CLI" rm "$bucket/moved.jpg" "$bucket/renamed.jpg"

# Errors: usage (2), service errors with their text (1), no secret on screen.
expect_status 2 "$CLI" frobnicate
expect_status 2 "$CLI" put "$WORK/up/empty"
expect_status 2 "$CLI" ls --jobs
expect_status 2 env -u R2_SECRET_ACCESS_KEY "$CLI" ls
expect_status 1 env R2_SECRET_ACCESS_KEY=wrong "$CLI" ls
grep -q SignatureDoesNotMatch "$WORK/err" || fail "wrong secret text: $(cat "$WORK/err")"
expect_status 1 env "R2_ACCOUNT_ID=bad id" "$CLI" ls
grep -q 'not valid' "$WORK/err" || fail "bad account id text"
grep -q "$VANDREL_PEER_SECRET" "$WORK/out" "$WORK/err" && fail "the secret was printed"

# Ctrl-C: a stalled multipart upload is aborted, exit 130; a stalled download leaves nothing.
control DELETE /log >/dev/null
control POST /faults '{"method":"PUT","query":"partNumber","action":"stall","count":8}' >/dev/null
"$CLI" put --part-size 5 "$WORK/up/big.bin" "$bucket/stalled.bin" >/dev/null 2>&1 &
pid=$!
sleep 1.5
kill -INT "$pid"
wait "$pid"
[ $? = 130 ] || fail "interrupted put did not exit 130"
control GET /log | grep -q '"method":"DELETE","path":"/'"$bucket"'/stalled.bin","query":"uploadId=' ||
  fail "interrupted multipart upload was not aborted"
control DELETE /faults >/dev/null
"$CLI" put "$WORK/up/big.bin" "$bucket/whole.bin" >/dev/null 2>&1
control POST /faults '{"method":"GET","action":"stall","count":1}' >/dev/null
mkdir -p "$WORK/stalled"
"$CLI" get "$bucket/whole.bin" "$WORK/stalled/" >/dev/null 2>&1 &
pid=$!
sleep 1
kill -INT "$pid"
wait "$pid"
[ $? = 130 ] || fail "interrupted get did not exit 130"
[ -z "$(ls -A "$WORK/stalled")" ] || fail "interrupted get left $(ls -A "$WORK/stalled")"
control DELETE /faults >/dev/null
"$CLI" rm "$bucket/whole.bin" >/dev/null
expect_status 0 "$CLI" rb "$bucket"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all vandrel-cli checks passed"
