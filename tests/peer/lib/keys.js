'use strict';
// Access keys of the peer, read from keys.json, and what each key may touch.
//
// keys.json: { "keys": [ { "name", "id", "secret", "buckets"? } ] }. A key without
// "buckets" has full access; a key with "buckets" may not list buckets (GET /) and may only
// address the buckets named there.

const fs = require('fs');
const { S3Error } = require('./s3xml');

function loadKeys(file) {
  const doc = JSON.parse(fs.readFileSync(file, 'utf8'));
  const byId = new Map();
  for (const k of doc.keys) {
    if (!k.id || !k.secret) throw new Error(`${file}: every key needs "id" and "secret"`);
    byId.set(k.id, {
      name: k.name || k.id,
      id: k.id,
      secret: k.secret,
      buckets: Array.isArray(k.buckets) ? k.buckets.slice() : null,
    });
  }
  return byId;
}

const denied = () => new S3Error(403, 'AccessDenied', 'Access Denied');

// Throws AccessDenied when `key` may not perform a request on `bucket` (undefined for the
// service-level GET /). `copySource` is the raw x-amz-copy-source header, if any.
function checkAccess(key, bucket, copySource) {
  if (!key.buckets) return;
  if (!bucket) throw denied();
  if (!key.buckets.includes(bucket)) throw denied();
  if (copySource !== undefined) {
    let src = copySource;
    try {
      src = decodeURIComponent(src);
    } catch (_) {
      // An undecodable source names no bucket of ours; the bucket check below refuses it.
    }
    const srcBucket = src.replace(/^\//, '').split('/')[0];
    if (!key.buckets.includes(srcBucket)) throw denied();
  }
}

module.exports = { loadKeys, checkAccess };
