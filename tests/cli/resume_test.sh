#!/usr/bin/env bash
# vandrel-cli put continues a multipart upload that a killed process left, against the local
# S3 peer: only the missing parts go up (the peer's log says so), and the object is identical.
# A file changed since, an upload gone from the service and --no-resume start over.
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

"$CLI" rm -q "$bucket/" >/dev/null
"$CLI" rb "$bucket" >/dev/null
if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all resume checks passed"
