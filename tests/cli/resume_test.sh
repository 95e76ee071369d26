#!/usr/bin/env bash
# vandrel-cli put continues a multipart upload that a killed process left, against the local
# S3 peer: only the missing parts go up (the peer's log says so), and the object is identical.
# A file changed since, an upload gone from the service and --no-resume start over.
# vandrel-cli get continues a download in ranges the same way: only the missing ranges are
# asked for, with the recorded ETag in If-Match; an object replaced since and --no-resume start
# over.
# Usage: resume_test.sh PATH/TO/vandrel-cli PEER_DIR
set -uo pipefail
CLI="$1"
PEER_DIR="$2"
set -a
# shellcheck disable=SC1091
. "$PEER_DIR/env"
set +a
export R2_ACCOUNT_ID=resumetest R2_ACCESS_KEY_ID="$VANDREL_PEER_KEY_ID" R2_SECRET_ACCESS_KEY="$VANDREL_PEER_SECRET"
unset R2_JURISDICTION

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
export XDG_CONFIG_HOME="$WORK/config"
LIST="$XDG_CONFIG_HOME/Vandrel/unfinished-transfers"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
control() { curl -sf -X "$1" "$VANDREL_PEER_CONTROL$2" ${3:+-H 'Content-Type: application/json' -d "$3"}; }
s3() {
  local path="$1"; shift
  curl -sf --aws-sigv4 aws:amz:auto:s3 --user "$R2_ACCESS_KEY_ID:$R2_SECRET_ACCESS_KEY" \
    -H 'x-amz-content-sha256: UNSIGNED-PAYLOAD' --connect-to "$VANDREL_CONNECT_TO" \
    --cacert "$VANDREL_CA_FILE" "$@" "https://$R2_ACCOUNT_ID.r2.cloudflarestorage.com/$path"
}
# count METHOD QUERY-SUBSTRING [STATUS]: requests of the peer's log since the last clearing.
count() {
  control GET /log | python3 -c '
import json, sys
method, needle, status = sys.argv[1], sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else None
print(sum(1 for r in json.load(sys.stdin) if r["method"] == method and needle in r["query"]
          and (status is None or str(r["status"]) == status)))' "$@"
}
# The upload id recorded for the key, or nothing.
recorded() { awk -F'\t' -v key="$1" '$1 == "upload" && $5 == key { print $10 }' "$LIST" 2>/dev/null; }

bucket="resume-$$"
"$CLI" mb "$bucket" >/dev/null || { echo "cannot make the bucket" >&2; exit 1; }
PARTS=12
head -c $((PARTS * 5 * 1048576 - 1000)) /dev/urandom >"$WORK/big.bin"

# Starts an upload at 4 MiB/s, one part at a time, and kills it (SIGKILL: no clean-up at all)
# once the service holds at least $1 parts.
start_and_kill() {
  control DELETE /log >/dev/null
  "$CLI" put -q --part-size 5 --concurrency 1 --limit-rate-up 4M "$WORK/big.bin" "$bucket/$2" &
  local pid=$!
  for _ in $(seq 1 300); do
    [ "$(count PUT partNumber= 200)" -ge "$1" ] && break
    kill -0 "$pid" 2>/dev/null || { fail "the upload to $2 ended before it was killed"; break; }
    sleep 0.1
  done
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null
}
held_parts() { s3 "$bucket/$1?uploadId=$2" | grep -o '<PartNumber>' | wc -l; }

# 1. Killed after 4 parts, continued by a new process: only the missing parts are sent.
start_and_kill 4 big.bin
id=$(recorded big.bin)
[ -n "$id" ] || fail "the killed upload was not recorded: $(cat "$LIST" 2>&1)"
held=$(held_parts big.bin "$id")
[ "$held" -ge 4 ] || fail "the service holds $held parts, expected at least 4"
control DELETE /log >/dev/null
"$CLI" put -q --part-size 5 "$WORK/big.bin" "$bucket/big.bin" || fail "the continued upload failed"
[ "$(count POST uploads)" = 0 ] || fail "a new upload was opened instead of continuing"
[ "$(count PUT partNumber=)" = $((PARTS - held)) ] ||
  fail "sent $(count PUT partNumber=) parts, expected the $((PARTS - held)) missing ones"
[ "$(count POST "uploadId=$id")" = 1 ] || fail "the recorded upload was not completed"
"$CLI" get -q "$bucket/big.bin" "$WORK/back.bin" && cmp -s "$WORK/big.bin" "$WORK/back.bin" ||
  fail "the continued upload is not byte-identical"
[ -z "$(recorded big.bin)" ] || fail "the finished upload is still recorded"

# 2. A part changed in place, the modification time put back: that part is sent again with
#    the missing ones, the rest kept.
start_and_kill 4 same-time.bin
id=$(recorded same-time.bin)
held=$(held_parts same-time.bin "$id")
cp -p "$WORK/big.bin" "$WORK/stamp"
printf 'changed' | dd of="$WORK/big.bin" bs=1 seek=$((5 * 1048576 + 10)) conv=notrunc status=none
touch -r "$WORK/stamp" "$WORK/big.bin"
control DELETE /log >/dev/null
"$CLI" put -q --part-size 5 "$WORK/big.bin" "$bucket/same-time.bin" || fail "upload after an in-place change failed"
[ "$(count PUT partNumber=)" = $((PARTS - held + 1)) ] ||
  fail "after an in-place change sent $(count PUT partNumber=) parts, expected $((PARTS - held + 1))"
[ "$(count PUT partNumber=2)" -ge 1 ] || fail "the changed part 2 was not sent again"
"$CLI" get -q "$bucket/same-time.bin" "$WORK/back.bin" && cmp -s "$WORK/big.bin" "$WORK/back.bin" ||
  fail "the upload after an in-place change is not byte-identical"

# 3. The file changed (a new modification time): started over, the old upload aborted.
start_and_kill 3 changed.bin
id=$(recorded changed.bin)
printf 'again' | dd of="$WORK/big.bin" bs=1 seek=10 conv=notrunc status=none
touch -d '+1 minute' "$WORK/big.bin"
control DELETE /log >/dev/null
"$CLI" put -q --part-size 5 "$WORK/big.bin" "$bucket/changed.bin" || fail "upload of a changed file failed"
[ "$(count DELETE "uploadId=$id")" = 1 ] || fail "the old upload of a changed file was not aborted"
[ "$(count POST uploads)" = 1 ] && [ "$(count PUT partNumber=)" = "$PARTS" ] ||
  fail "a changed file did not start over"
"$CLI" get -q "$bucket/changed.bin" "$WORK/back.bin" && cmp -s "$WORK/big.bin" "$WORK/back.bin" ||
  fail "the changed file's upload is not byte-identical"

# 4. The upload vanished from the service: started over.
start_and_kill 3 vanished.bin
id=$(recorded vanished.bin)
s3 "$bucket/vanished.bin?uploadId=$id" -X DELETE >/dev/null || fail "could not abort by hand"
control DELETE /log >/dev/null
"$CLI" put -q --part-size 5 "$WORK/big.bin" "$bucket/vanished.bin" || fail "upload after a vanished id failed"
[ "$(count POST uploads)" = 1 ] && [ "$(count PUT partNumber=)" = "$PARTS" ] ||
  fail "a vanished upload did not start over"
[ -z "$(recorded vanished.bin)" ] || fail "the vanished upload is still recorded"

# 5. --no-resume starts over and aborts what was left.
start_and_kill 3 fresh.bin
id=$(recorded fresh.bin)
control DELETE /log >/dev/null
"$CLI" put -q --no-resume --part-size 5 "$WORK/big.bin" "$bucket/fresh.bin" || fail "put --no-resume failed"
[ "$(count DELETE "uploadId=$id")" = 1 ] && [ "$(count PUT partNumber=)" = "$PARTS" ] ||
  fail "--no-resume did not start over"
[ ! -s "$LIST" ] || ! grep -q '^upload' "$LIST" || fail "uploads left recorded: $(cat "$LIST")"

# 6. A part that fails on the network at all three tries: the put fails, the upload stays open
#    and recorded, and the same put again sends only what the service lacks.
control DELETE /log >/dev/null
control POST /faults '{"method":"PUT","query":"partNumber=3","action":"reset","count":3}' >/dev/null
"$CLI" put -q --part-size 5 --concurrency 1 "$WORK/big.bin" "$bucket/network.bin" 2>/dev/null &&
  fail "a put whose part failed three times succeeded"
control DELETE /faults >/dev/null
id=$(recorded network.bin)
[ -n "$id" ] || fail "the upload that failed on the network was not recorded"
[ "$(count DELETE uploadId=)" = 0 ] || fail "the upload that failed on the network was aborted"
control DELETE /log >/dev/null
"$CLI" put -q --part-size 5 "$WORK/big.bin" "$bucket/network.bin" || fail "the put after a network failure failed"
[ "$(count POST uploads)" = 0 ] && [ "$(count PUT partNumber=)" = $((PARTS - 2)) ] ||
  fail "after a network failure sent $(count PUT partNumber=) parts, expected $((PARTS - 2))"
"$CLI" get -q "$bucket/network.bin" "$WORK/back.bin" && cmp -s "$WORK/big.bin" "$WORK/back.bin" ||
  fail "the upload continued after a network failure is not byte-identical"

# Downloads. The object arrives as 0-10 MiB, then ranges of 5 MiB: 11 requests.
"$CLI" put -q --part-size 5 "$WORK/big.bin" "$bucket/dl.bin" || fail "cannot upload the object to download"
# FIELD of the download recorded for the destination FILE: 7 temporary, 8 ETag, 10 done ranges.
recorded_download() {
  awk -F'\t' -v dest="$1" -v field="$2" '$1 == "download" && $6 == dest { print $field }' "$LIST" 2>/dev/null
}
# Starts a get of dl.bin to FILE at 4 MiB/s, one range at a time, and kills it (SIGKILL) once
# the list records at least $1 ranges written (the first is 10 MiB, the others 5; the list keeps
# ranges that touch as one run).
get_and_kill() {
  "$CLI" get -q --part-size 5 --concurrency 1 --limit-rate-down 4M "$bucket/dl.bin" "$2" &
  local pid=$!
  local want=$(((5 + 5 * $1) * 1048576))
  for _ in $(seq 1 300); do
    [ "$(recorded_download "$2" 10 | tr ',' '\n' | awk -F+ '{ s += $2 } END { print s + 0 }')" -ge "$want" ] && break
    kill -0 "$pid" 2>/dev/null || { fail "the get to $2 ended before it was killed"; break; }
    sleep 0.1
  done
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null
}
# The GETs of dl.bin in the peer's log, one line each: RANGE IF-MATCH STATUS.
gets() {
  control GET /log | python3 -c '
import json, sys
for r in json.load(sys.stdin):
    if r["method"] == "GET" and r["path"].endswith("/dl.bin") and not r["query"]:
        print(r.get("range", "-"), r.get("ifMatch", "-"), r["status"])'
}
# Nothing left behind: no temporary file in the work folder, no download recorded.
clean() {
  [ -z "$(find "$WORK" -maxdepth 1 -name '.vandrel-*.part')" ] || fail "$1: a temporary file is left"
  ! grep -q '^download' "$LIST" 2>/dev/null || fail "$1: downloads left recorded: $(cat "$LIST")"
}
size=$(stat -c %s "$WORK/big.bin")

# 7. Killed after 3 ranges, continued by a new process: only the missing ranges are asked
#    for, each tied to the recorded ETag.
get_and_kill 3 "$WORK/down.bin"
kept=$(recorded_download "$WORK/down.bin" 10)
temp=$(recorded_download "$WORK/down.bin" 7)
etag=$(recorded_download "$WORK/down.bin" 8)
[ -n "$kept" ] || fail "the killed get was not recorded: $(cat "$LIST" 2>&1)"
[ -f "$temp" ] && [ "$(stat -c %s "$temp")" = "$size" ] ||
  fail "the temporary file $temp was not kept at the object's size"
[ ! -e "$WORK/down.bin" ] || fail "the killed get left a file at the destination"
control DELETE /log >/dev/null
"$CLI" get -q --part-size 5 "$bucket/dl.bin" "$WORK/down.bin" || fail "the continued get failed"
cmp -s "$WORK/big.bin" "$WORK/down.bin" || fail "the continued get is not byte-identical"
expected=$(python3 -c '
import sys
kept, total, etag = sys.argv[1], int(sys.argv[2]), sys.argv[3]
part = 5 * 1048576
runs = [(int(a), int(a) + int(n)) for a, n in (r.split("+") for r in kept.split(","))]
for o in [0] + list(range(2 * part, total, part)):
    end = min(o + (2 * part if o == 0 else part), total)
    if not any(a <= o and end <= b for a, b in runs):
        print(f"bytes={o}-{end - 1} {etag} 206")' \
  "$kept" "$size" "$etag" | sort)
[ "$(gets | sort)" = "$expected" ] ||
  fail "the continued get asked for $(gets | tr '\n' ';'), expected the missing ranges $(echo "$expected" | tr '\n' ';')"
[ "$(echo "$expected" | grep -c .)" -le 8 ] || fail "fewer than 3 ranges were kept: $kept"
clean "continued get"

# 8. --no-resume starts over and deletes the old temporary file.
get_and_kill 3 "$WORK/fresh.bin"
temp=$(recorded_download "$WORK/fresh.bin" 7)
[ -f "$temp" ] || fail "the second killed get kept no temporary file"
control DELETE /log >/dev/null
"$CLI" get -q --no-resume --part-size 5 "$bucket/dl.bin" "$WORK/fresh.bin" || fail "get --no-resume failed"
cmp -s "$WORK/big.bin" "$WORK/fresh.bin" || fail "get --no-resume is not byte-identical"
log=$(gets)
[ "$(grep -c . <<<"$log")" = 11 ] && grep -q '^bytes=0-10485759 - 206$' <<<"$log" ||
  fail "get --no-resume did not start over: $(tr '\n' ';' <<<"$log")"
[ ! -e "$temp" ] || fail "get --no-resume left the old temporary file"
clean "get --no-resume"

# 9. The object replaced between the runs: the If-Match fails (412) and the get starts over
#    with the new object.
get_and_kill 3 "$WORK/replaced.bin"
temp=$(recorded_download "$WORK/replaced.bin" 7)
etag=$(recorded_download "$WORK/replaced.bin" 8)
head -c $((23 * 1048576 + 7)) /dev/urandom >"$WORK/new.bin"
"$CLI" put -q --part-size 5 "$WORK/new.bin" "$bucket/dl.bin" || fail "cannot replace the object"
control DELETE /log >/dev/null
"$CLI" get -q --part-size 5 "$bucket/dl.bin" "$WORK/replaced.bin" || fail "get of a replaced object failed"
cmp -s "$WORK/new.bin" "$WORK/replaced.bin" || fail "the get of a replaced object is not the new object"
log=$(gets)
grep -qF " $etag 412" <<<"$log" && grep -q '^bytes=0-10485759 - 206$' <<<"$log" ||
  fail "a replaced object did not start over after a 412: $(tr '\n' ';' <<<"$log")"
[ ! -e "$temp" ] || fail "the replaced object's old temporary file is left"
clean "replaced object"

for key in big changed dl fresh network same-time vanished; do
  "$CLI" rm -q "$bucket/$key.bin" >/dev/null
done
"$CLI" rb -q "$bucket" >/dev/null || fail "the bucket was not left empty: $("$CLI" ls -r "$bucket" 2>&1)"
if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all resume checks passed"
