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
# The list of unfinished uploads lives under the configuration folder: one of the test's own.
export XDG_CONFIG_HOME="$WORK/config"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
expect_status() {  # expect_status CODE COMMAND...
  local want="$1"; shift
  "$@" >"$WORK/out" 2>"$WORK/err"
  local got=$?
  [ "$got" = "$want" ] || fail "$* exited $got, expected $want: $(cat "$WORK/err")"
}
control() { curl -sf -X "$1" "$VANDREL_PEER_CONTROL$2" ${3:+-H 'Content-Type: application/json' -d "$3"}; }
# A signed request of curl's own, for what the CLI cannot send (headers, odd keys).
s3() {
  local path="$1"; shift
  curl -sf --aws-sigv4 aws:amz:auto:s3 --user "$R2_ACCESS_KEY_ID:$R2_SECRET_ACCESS_KEY" \
    -H 'x-amz-content-sha256: UNSIGNED-PAYLOAD' --connect-to "$VANDREL_CONNECT_TO" \
    --cacert "$VANDREL_CA_FILE" "$@" "https://$R2_ACCOUNT_ID.r2.cloudflarestorage.com/$path"
}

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
# Links and pipes inside a folder are skipped, each reported; stdout keeps a line per file.
ln -s a.jpg "$WORK/up/Photos/link.jpg"
mkfifo "$WORK/up/Photos/pipe"
expect_status 0 "$CLI" put --part-size 5 "$WORK/up/Photos" "$WORK/up/big.bin" "$WORK/up/empty" "$bucket/inbox/"
[ "$(grep -c '^uploaded .* to '"$bucket"'/inbox/' "$WORK/out")" = 4 ] || fail "put lines: $(cat "$WORK/out")"
grep -q 'not verified' "$WORK/err" && fail "the peer's MD5 ETags were not compared: $(cat "$WORK/err")"
grep -q 'skipped .*/Photos/link.jpg: a symbolic link' "$WORK/err" &&
  grep -q 'skipped .*/Photos/pipe: a named pipe' "$WORK/err" || fail "skipped entries: $(cat "$WORK/err")"
rm "$WORK/up/Photos/link.jpg" "$WORK/up/Photos/pipe"
"$CLI" ls --recursive "$bucket/" | awk '{print $NF}' >"$WORK/keys"
printf '%s\n' inbox/Photos/a.jpg inbox/Photos/sub/b.png inbox/big.bin inbox/empty | diff - "$WORK/keys" ||
  fail "put named the keys differently"
"$CLI" ls "$bucket/inbox/" >"$WORK/level"
head -1 "$WORK/level" | grep -q 'DIR  inbox/Photos/$' || fail "ls shows folders first: $(cat "$WORK/level")"
"$CLI" stat "$bucket/inbox/Photos/a.jpg" | grep -q 'Content-Type:  image/jpeg' || fail "stat content type"
# One file to an exact key; -q prints nothing.
expect_status 0 "$CLI" put -q "$WORK/up/Photos/a.jpg" "$bucket/renamed.jpg"
[ -s "$WORK/out" ] || [ -s "$WORK/err" ] && fail "put -q printed: $(cat "$WORK/out" "$WORK/err")"
"$CLI" stat "$bucket/renamed.jpg" | grep -q 'Size:          2 ' || fail "exact key upload"

# find: matches at every depth as they come, folders by their own name, case and accents
# ignored, globs over the whole name; -l; 0 found, 1 nothing found or a range lost, 2 usage.
fb="cli-find-$$"
expect_status 0 "$CLI" mb "$fb"
for key in "Café Menu.txt" "docs/menu-2024.PDF" "docs/old/Menus/list.txt" "docs/old/x.jpg" "pics/a.JPG"; do
  expect_status 0 "$CLI" put -q "$WORK/up/Photos/a.jpg" "$fb/$key"
done
expect_status 0 "$CLI" find "$fb" "cafe menu"
[ "$(cat "$WORK/out")" = "Café Menu.txt" ] || fail "find across accents: $(cat "$WORK/out")"
"$CLI" find "$fb" MENU | sort >"$WORK/found"
printf '%s\n' "Café Menu.txt" docs/menu-2024.PDF docs/old/Menus/ | diff - "$WORK/found" || fail "find MENU"
expect_status 0 "$CLI" find "$fb/docs/" "*.jpg"
[ "$(cat "$WORK/out")" = docs/old/x.jpg ] || fail "find a glob below a prefix: $(cat "$WORK/out")"
expect_status 0 "$CLI" find -l --utc "$fb" "?.jpg"
sort "$WORK/out" | grep -Eq '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} +2  docs/old/x.jpg$' ||
  fail "find -l: $(cat "$WORK/out")"
expect_status 1 "$CLI" find "$fb" nothing-like-this
[ -s "$WORK/out" ] && fail "find printed without a match: $(cat "$WORK/out")"
expect_status 2 "$CLI" find "$fb"
expect_status 2 "$CLI" find "$fb" ""
# Every listing of docs/ fails: what the level listing found still prints, the loss is said.
control POST /faults '{"method":"GET","query":"prefix=docs/","action":"status","status":500,"count":1000}' >/dev/null
expect_status 1 "$CLI" find "$fb" menu
control DELETE /faults >/dev/null
[ "$(cat "$WORK/out")" = "Café Menu.txt" ] || fail "find kept the level's match: $(cat "$WORK/out")"
grep -q 'could not list the keys in "docs/" from the start: ' "$WORK/err" ||
  fail "find failure text: $(cat "$WORK/err")"

# put: a name that is not UTF-8 is refused with an error line (never uploaded under another
# name), a folder that cannot be read is skipped with a warning line, the rest goes up, and
# the exit code says something was left out.
mkdir -p "$WORK/odd/Mixed/locked"
echo ok >"$WORK/odd/Mixed/ok.txt"
echo 1 >"$WORK/odd/Mixed/bad$(printf '\377').txt"
echo 2 >"$WORK/odd/Mixed/locked/inside.txt"
mkdir -p "$WORK/odd/Mixed/zz"
ln -s ../ok.txt "$WORK/odd/Mixed/zz/link.txt"
chmod 000 "$WORK/odd/Mixed/locked"
expect_status 1 "$CLI" put "$WORK/odd/Mixed" "$bucket/odd/"
grep -q 'skipped .*/Mixed/zz/link.txt: a symbolic link' "$WORK/err" ||
  fail "a link beside an unreadable folder was not reported: $(cat "$WORK/err")"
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

# get: a prefix keeps its structure; a key into a folder or to a file name. Files get the
# object's modification time (the upload is a second old by then).
sleep 1
expect_status 0 "$CLI" get "$bucket/inbox/" "$WORK/down"
for f in Photos/a.jpg Photos/sub/b.png big.bin empty; do
  cmp -s "$WORK/up/$f" "$WORK/down/$f" || fail "get $f differs"
done
[ "$(grep -c '^downloaded '"$bucket"'/inbox/.* to ' "$WORK/out")" = 4 ] || fail "get lines: $(cat "$WORK/out")"
# The peer does not tell a multipart object's parts: big.bin is checked by its size only.
grep -qx 'vandrel-cli: note: 1 of 4 downloads were checked by size only: .*' "$WORK/err" ||
  fail "the download checked by size was not counted: $(cat "$WORK/err")"
modified="$("$CLI" stat --utc "$bucket/inbox/Photos/a.jpg" | sed -n 's/^Last-Modified: //p')"
[ "$(date -u -d "$modified" +%s)" = "$(stat -c %Y "$WORK/down/Photos/a.jpg")" ] ||
  fail "modification time $(stat -c %y "$WORK/down/Photos/a.jpg"), object $modified"
# A destination ending in "/" is a folder, created when missing.
expect_status 0 "$CLI" get "$bucket/inbox/Photos/a.jpg" "$WORK/new folder/"
cmp -s "$WORK/up/Photos/a.jpg" "$WORK/new folder/a.jpg" || fail "get into a new folder: $(cat "$WORK/err")"
expect_status 0 "$CLI" get "$bucket/inbox/Photos/a.jpg" "$WORK/down"
cmp -s "$WORK/up/Photos/a.jpg" "$WORK/down/a.jpg" || fail "get into a folder"
expect_status 0 "$CLI" get "$bucket/inbox/Photos/a.jpg" "$WORK/down/other name.jpg"
cmp -s "$WORK/up/Photos/a.jpg" "$WORK/down/other name.jpg" || fail "get to a file name"
ls -A "$WORK/down" | grep -q '^\.' && fail "a temporary file was left behind"
expect_status 1 "$CLI" get "$bucket/missing.txt" "$WORK/down/missing.txt"
grep -q 'NoSuchKey' "$WORK/err" || fail "missing key text: $(cat "$WORK/err")"
[ -e "$WORK/down/missing.txt" ] && fail "a failed get left a file"

# A prefix that lists nothing says so.
expect_status 1 "$CLI" get "$bucket/no-such-prefix/" "$WORK/none"
grep -q "nothing below $bucket/no-such-prefix/" "$WORK/err" || fail "empty prefix: $(cat "$WORK/err")"
# A link to a folder inside the destination is not followed: that object fails and says so,
# the file the link leads to stays, the other objects land.
mkdir -p "$WORK/linked/dest" "$WORK/linked/outside"
echo precious >"$WORK/linked/outside/b.png"
ln -s ../outside "$WORK/linked/dest/sub"
expect_status 1 "$CLI" get "$bucket/inbox/Photos/" "$WORK/linked/dest"
grep -q 'dest/sub" is a symbolic link' "$WORK/err" || fail "no word of the link: $(cat "$WORK/err")"
[ "$(cat "$WORK/linked/outside/b.png")" = precious ] || fail "get wrote through a link"
[ -z "$(ls -A "$WORK/linked/outside" | grep -v '^b.png$')" ] || fail "get left $(ls -A "$WORK/linked/outside")"
cmp -s "$WORK/up/Photos/a.jpg" "$WORK/linked/dest/a.jpg" || fail "the object beside the link"

# Local time as TZ says, or UTC with --utc, in ls and stat.
TZ=UTC0 "$CLI" ls -r "$bucket/inbox/Photos/" | grep a.jpg >"$WORK/utc"
TZ=JST-9 "$CLI" ls -r "$bucket/inbox/Photos/" | grep a.jpg >"$WORK/tokyo"
TZ=JST-9 "$CLI" ls -r --utc "$bucket/inbox/Photos/" | grep a.jpg | diff -q - "$WORK/utc" >/dev/null ||
  fail "ls --utc differs from UTC"
utc_seconds="$(date -u -d "$(awk '{print $1" "$2}' "$WORK/utc")" +%s)"
[ "$(date -u -d "@$((utc_seconds + 9 * 3600))" '+%F %T')" = "$(awk '{print $1" "$2}' "$WORK/tokyo")" ] ||
  fail "ls ignores TZ: $(cat "$WORK/utc" "$WORK/tokyo")"
TZ=JST-9 "$CLI" stat "$bucket/inbox/Photos/a.jpg" | grep -q '^Last-Modified: .* +0900$' || fail "stat ignores TZ"

# Standard input and output: multipart above two parts; a full disk says so.
control DELETE /log >/dev/null
cat "$WORK/up/big.bin" | "$CLI" put --part-size 5 - "$bucket/stream.bin" >/dev/null || fail "put - failed"
control GET /log | grep -q '"method":"POST","path":"/'"$bucket"'/stream.bin","query":"uploads' ||
  fail "put - of three parts was not a multipart upload"
"$CLI" get --part-size 5 "$bucket/stream.bin" - | cmp -s - "$WORK/up/big.bin" || fail "get - differs"
echo hello | "$CLI" put - "$bucket/hello.txt" >/dev/null
[ "$("$CLI" get "$bucket/hello.txt" -)" = hello ] || fail "small put -/get - round trip"
expect_status 1 sh -c '"$1" get "$2" - >/dev/full' sh "$CLI" "$bucket/stream.bin"
grep -q 'No space left on device' "$WORK/err" || fail "get - to a full disk: $(cat "$WORK/err")"
if unshare -m true 2>/dev/null; then  # a small file system of our own, where allowed
  mkdir "$WORK/full"
  expect_status 1 unshare -m sh -c 'mount -t tmpfs -o size=1m tmpfs "$1" && exec "$2" get "$3" "$1/"' \
    sh "$WORK/full" "$CLI" "$bucket/stream.bin"
  grep -q 'No space left on device' "$WORK/err" && ! grep -qi 'network error\|server' "$WORK/err" ||
    fail "get to a full disk: $(cat "$WORK/err")"
fi
"$CLI" rm -q "$bucket/stream.bin" "$bucket/hello.txt"

# Refused before anything is sent: two sources for one key, mv onto itself, a file the part
# size would send as one PUT above 5 GiB.
mkdir -p "$WORK/dup/a" "$WORK/dup/b"
echo 1 >"$WORK/dup/a/x.txt"
echo 2 >"$WORK/dup/b/x.txt"
control DELETE /log >/dev/null
expect_status 2 "$CLI" put "$WORK/dup/a/x.txt" "$WORK/dup/b/x.txt" "$bucket/dst/"
grep -q 'would both be uploaded to '"$bucket"'/dst/x.txt' "$WORK/err" || fail "clash text: $(cat "$WORK/err")"
expect_status 2 "$CLI" mv "$bucket/renamed.jpg" "$bucket/"
grep -q 'onto itself' "$WORK/err" || fail "mv onto itself text: $(cat "$WORK/err")"
truncate -s 6G "$WORK/sparse.bin"
# (Should the upload start after all, the peer cuts it short.)
control POST /faults '{"method":"PUT","path":"/'"$bucket"'/sparse.bin","action":"reset"}' >/dev/null
expect_status 2 "$CLI" put --part-size 5000 "$WORK/sparse.bin" "$bucket/sparse.bin"
control DELETE /faults >/dev/null
grep -q 'at most 3072' "$WORK/err" || fail "single PUT limit text: $(cat "$WORK/err")"
rm "$WORK/sparse.bin"
control GET /log | grep -q '"method":"\(PUT\|POST\|DELETE\)"' && fail "a refused command sent $(control GET /log)"
"$CLI" stat "$bucket/renamed.jpg" >/dev/null || fail "mv onto itself lost the object"

# A named pipe is refused, not opened (opening it would wait for a writer).
mkfifo "$WORK/fifo"
expect_status 1 timeout -k 5 20 "$CLI" put "$WORK/fifo" "$bucket/"
grep -q 'named pipe' "$WORK/err" || fail "put of a pipe: $(cat "$WORK/err")"

# Headers in stat; a key ending in "/" that holds data is reported by get (exit 1).
s3 "$bucket/odd/page.html" -X PUT --data-binary hi -H 'Cache-Control: max-age=60' \
  -H 'Content-Disposition: attachment; filename="p.html"' -H 'Content-Encoding: identity' || fail "curl PUT"
s3 "$bucket/odd/folder/" -X PUT --data-binary data || fail "curl PUT"
"$CLI" stat "$bucket/odd/page.html" >"$WORK/stat"
for h in 'Cache-Control: max-age=60' 'Content-Disposition: attachment; filename="p.html"' \
  'Content-Encoding: identity'; do
  grep -qF "$h" "$WORK/stat" || fail "stat lacks $h: $(cat "$WORK/stat")"
done
expect_status 1 "$CLI" get "$bucket/odd/" "$WORK/odd"
grep -q 'skipped "odd/folder/"' "$WORK/err" || fail "data under a folder key: $(cat "$WORK/err")"
cmp -s <(printf hi) "$WORK/odd/page.html" || fail "the rest of odd/ was not downloaded"

# rm tries every argument and every prefix, reports each failure, exits 1.
"$CLI" put -q "$WORK/up/Photos" "$bucket/p1/"
"$CLI" put -q "$WORK/up/Photos" "$bucket/p2/"
control POST /faults '{"method":"DELETE","path":"/'"$bucket"'/odd/page.html","action":"status","code":"InternalError"}' >/dev/null
expect_status 1 "$CLI" rm "$bucket/odd/page.html" "$bucket/odd/folder/"
grep -q "could not delete $bucket/odd/page.html" "$WORK/err" || fail "rm failure text: $(cat "$WORK/err")"
control POST /faults '{"method":"POST","query":"delete","action":"status","code":"InternalError"}' >/dev/null
expect_status 1 "$CLI" rm "$bucket/p1/" "$bucket/p2/"
grep -q "could not delete $bucket/p1/Photos/a.jpg: InternalError" "$WORK/err" &&
  grep -q "deleted 0 of 2 objects below $bucket/p1/" "$WORK/out" || fail "batch failure text: $(cat "$WORK/err")"
control DELETE /faults >/dev/null
"$CLI" ls -r "$bucket/" | awk '{print $NF}' | grep '^\(odd\|p1\|p2\)/' >"$WORK/keys"
printf '%s\n' odd/page.html p1/Photos/a.jpg p1/Photos/sub/b.png | diff - "$WORK/keys" ||
  fail "rm stopped at a failure"
"$CLI" rm -q "$bucket/odd/" "$bucket/p1/"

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
for bad in "--part-size 4" "--part-size 5121" "--concurrency 0" "--jobs x" "--bogus"; do
  # shellcheck disable=SC2086
  expect_status 2 "$CLI" put $bad "$WORK/up/empty" "$bucket/"
  grep -q 'vandrel-cli put --help' "$WORK/err" || fail "put $bad: $(cat "$WORK/err")"
done
expect_status 2 "$CLI" presign --expires 604801 "$bucket/a"
# Each command has its own help; --version, help and "--".
expect_status 0 "$CLI" --version
grep -qx 'vandrel-cli [0-9.]*' "$WORK/out" || fail "--version: $(cat "$WORK/out")"
expect_status 0 "$CLI" help get
grep -q '^Usage: vandrel-cli get' "$WORK/out" && grep -q -- '--concurrency' "$WORK/out" || fail "help get"
expect_status 0 "$CLI" rm --help
grep -q '^Usage: vandrel-cli rm' "$WORK/out" || fail "rm --help"
echo dash >"$WORK/-dash.txt"
expect_status 0 sh -c 'cd "$1" && exec "$2" put -- -dash.txt "$3"' sh "$WORK" "$CLI" "$bucket/"
expect_status 0 "$CLI" rm -- "$bucket/-dash.txt"
expect_status 0 "$CLI" mb "$bucket-2/"
expect_status 0 "$CLI" rb "$bucket-2/"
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
# SIGHUP (the terminal closed) cleans up the same way and exits 129.
control DELETE /log >/dev/null
"$CLI" put --part-size 5 "$WORK/up/big.bin" "$bucket/stalled.bin" >/dev/null 2>&1 &
pid=$!
sleep 1.5
kill -HUP "$pid"
wait "$pid"
[ $? = 129 ] || fail "put ended by SIGHUP did not exit 129"
control GET /log | grep -q '"method":"DELETE","path":"/'"$bucket"'/stalled.bin","query":"uploadId=' ||
  fail "multipart upload ended by SIGHUP was not aborted"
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
control POST /faults '{"method":"GET","action":"stall","count":1}' >/dev/null
"$CLI" get "$bucket/whole.bin" "$WORK/stalled/" >/dev/null 2>&1 &
pid=$!
sleep 1
kill -TERM "$pid"
wait "$pid"
[ $? = 143 ] || fail "get ended by SIGTERM did not exit 143"
[ -z "$(ls -A "$WORK/stalled")" ] || fail "get ended by SIGTERM left $(ls -A "$WORK/stalled")"
control DELETE /faults >/dev/null
# Two signals at once (timeout(1) sends two) are one request: the clean-up still runs.
control POST /faults '{"method":"PUT","query":"partNumber","action":"stall","count":8}' >/dev/null
control DELETE /log >/dev/null
"$CLI" put --part-size 5 "$WORK/up/big.bin" "$bucket/twice.bin" >/dev/null 2>&1 &
pid=$!
sleep 1.5
kill -INT "$pid"; sleep 0.1; kill -INT "$pid"
wait "$pid"
[ $? = 130 ] || fail "put stopped by two signals did not exit 130"
control GET /log | grep -q '"method":"DELETE","path":"/'"$bucket"'/twice.bin","query":"uploadId=' ||
  fail "put stopped by two signals was not aborted"
control DELETE /faults >/dev/null
control POST /faults '{"method":"GET","action":"stall","count":1}' >/dev/null
"$CLI" get "$bucket/whole.bin" "$WORK/stalled/" >/dev/null 2>&1 &
pid=$!
sleep 1
kill -TERM "$pid"; sleep 0.1; kill -TERM "$pid"
wait "$pid"
[ $? = 143 ] || fail "get stopped by two signals did not exit 143"
[ -z "$(ls -A "$WORK/stalled")" ] || fail "get stopped by two signals left $(ls -A "$WORK/stalled")"
control DELETE /faults >/dev/null
# A stop that comes while the completion is on its way is too late to stop anything: the
# upload is reported and the exit code is 0.
control POST /faults '{"method":"POST","query":"uploadId","action":"delay","ms":2500}' >/dev/null
"$CLI" put --part-size 5 "$WORK/up/big.bin" "$bucket/late.bin" >"$WORK/late" 2>&1 &
pid=$!
for _ in $(seq 100); do
  control GET /log | grep -q '"method":"POST","path":"/'"$bucket"'/late.bin","query":"uploadId=' && break
  sleep 0.1
done
kill -INT "$pid"
wait "$pid"
status=$?
[ "$status" = 0 ] || fail "put finished despite a late Ctrl-C exited $status: $(cat "$WORK/late")"
grep -q "^uploaded .*late.bin" "$WORK/late" || fail "no uploaded line: $(cat "$WORK/late")"
cmp -s "$WORK/up/big.bin" <("$CLI" get "$bucket/late.bin" - 2>/dev/null) || fail "late.bin differs"
control DELETE /faults >/dev/null
"$CLI" rm -q "$bucket/late.bin"
# Ctrl-C ends a program that waits for input too.
exec 7<>"$WORK/fifo"
"$CLI" put - "$bucket/never.txt" <"$WORK/fifo" >/dev/null 2>&1 &
pid=$!
sleep 1
kill -INT "$pid"
wait "$pid"
[ $? = 130 ] || fail "put - waiting for input did not end with Ctrl-C"
exec 7>&-

# Progress lines fit the terminal, also after it narrows (script(1) gives a terminal).
long="a-folder-name-far-too-long-for-a-narrow-terminal/and-a-file-name-just-as-long-as-that.bin"
script -qfec "stty cols 60; (sleep 1.5; stty cols 30 </dev/tty) & sleep 3 | '$CLI' put - '$bucket/$long'" \
  /dev/null | tr '\r' '\n' | sed 's/\x1b\[[0-9]*[AJ]//g; s/…/./g' | grep -v '^uploaded \|^$' >"$WORK/rows"
[ -s "$WORK/rows" ] || fail "no progress line on a terminal"
awk 'length > 59' "$WORK/rows" | grep -q . && fail "progress wider than the terminal: $(cat "$WORK/rows")"
tail -1 "$WORK/rows" | awk 'length > 29' | grep -q . && fail "progress ignores the resize: $(tail -1 "$WORK/rows")"
"$CLI" rm -q "$bucket/$long"
"$CLI" rm "$bucket/whole.bin" >/dev/null
expect_status 0 "$CLI" rb "$bucket"

# A network failure reads as what happened, with curl's words after it: nothing listens on
# port 1 of the loopback address.
expect_status 1 env VANDREL_CONNECT_TO="::127.0.0.1:1" "$CLI" ls "$bucket/"
grep -q '^vandrel-cli: The server refused the connection\. (.\+)$' "$WORK/err" ||
  fail "refused connection: $(cat "$WORK/err")"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all vandrel-cli checks passed"
