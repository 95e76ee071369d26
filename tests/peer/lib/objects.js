'use strict';
// Bucket and object operations the peer answers (or checks) itself:
//  - CreateBucket: the bucket name must be valid for R2.
//  - GetObject / HeadObject: conditional headers and suffix ranges (see checkObjectRead).
//  - DeleteObject and DeleteObjects: s3rver removes emptied folders with a check-then-rmdir
//    that fails when two deletes in one folder race, and ignores Quiet; here folders are
//    removed race-free, deletes in one request run one after another, and Quiet is honoured.
//  - CopyObject's x-amz-copy-source: s3rver runs decodeURI on it, which leaves %2B, %26, %3D,
//    ... encoded, so keys with + & = : @ $ , ; ? # cannot be copied. We decode the header fully
//    and hand s3rver a form that decodeURI maps back to the same text.

const fs = require('fs');
const path = require('path');
const { S3Error, sendXml, el, xmlBlocks, xmlTexts, malformedXml } = require('./s3xml');

const XMLNS = 'http://s3.amazonaws.com/doc/2006-03-01/';
const MAX_DELETE_KEYS = 1000;

async function requireBucket(store, bucket) {
  if (!(await store.getBucket(bucket))) {
    throw new S3Error(404, 'NoSuchBucket', 'The specified bucket does not exist', { BucketName: bucket });
  }
}

function readText(stream) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    stream.on('data', c => chunks.push(c));
    stream.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    stream.on('error', reject);
  });
}

// Removes one object (a missing one is fine, as in S3) and then every folder it leaves empty.
async function removeObject(store, dataDir, bucket, key) {
  const bucketDir = path.join(dataDir, bucket);
  const objectPath = store.getResourcePath(bucket, key, 'object');
  // Escaped key paths (keypath.js) stay inside the bucket; this guards the folder clean-up.
  if (!objectPath.startsWith(bucketDir + path.sep)) return;
  for (const resource of ['object', 'object.md5', 'metadata.json', 'tagging.xml']) {
    await fs.promises.unlink(store.getResourcePath(bucket, key, resource)).catch(err => {
      if (err.code !== 'ENOENT') throw err;
    });
  }
  for (let dir = path.dirname(objectPath); dir.startsWith(bucketDir + path.sep); dir = path.dirname(dir)) {
    try {
      await fs.promises.rmdir(dir);
    } catch (err) {
      // ENOENT: a concurrent delete removed it already; keep climbing. Anything else (most
      // often ENOTEMPTY) means the folder still holds something.
      if (err.code !== 'ENOENT') break;
    }
  }
}

async function handleDeleteObject({ res, store, dataDir, bucket, objectKey }) {
  await requireBucket(store, bucket);
  await removeObject(store, dataDir, bucket, objectKey);
  res.writeHead(204);
  res.end();
}

async function handleDeleteObjects({ req, res, store, dataDir, bucket }) {
  await requireBucket(store, bucket);
  const xml = await readText(req);
  const del = xmlBlocks(xml, 'Delete');
  if (del.length !== 1) throw malformedXml();
  const objects = xmlBlocks(del[0], 'Object');
  if (objects.length === 0 || objects.length > MAX_DELETE_KEYS) throw malformedXml();
  const keys = objects.map(o => {
    const k = xmlTexts(o, 'Key');
    if (k.length !== 1 || k[0] === '') throw malformedXml();
    return k[0];
  });
  const quiet = (xmlTexts(del[0], 'Quiet')[0] || '').trim().toLowerCase() === 'true';
  for (const key of keys) await removeObject(store, dataDir, bucket, key);
  const deleted = quiet ? '' : keys.map(k => `<Deleted>${el('Key', k)}</Deleted>`).join('');
  sendXml(res, 200, `<DeleteResult xmlns="${XMLNS}">${deleted}</DeleteResult>`);
}

// Quoted ETags listed in an If-Match / If-None-Match header ("*" matches any).
function etagMatches(header, etag) {
  return header.split(',').map(t => t.trim().replace(/^W\//, '')).some(t => t === '*' || t === etag);
}

// GetObject / HeadObject preconditions and suffix ranges, before s3rver serves the object.
// s3rver knows no If-Match or If-Unmodified-Since, compares If-None-Match as a plain string, lets
// If-Modified-Since win over If-None-Match, and reads "Range: bytes=-N" as "bytes=0-N".
// Returns true when the request has been answered here (304 or 412).
async function checkObjectRead({ req, res, store, bucket, objectKey }) {
  const h = req.headers;
  const meta = await store.getMetadata(bucket, objectKey).catch(() => null);
  if (!meta) return false; // s3rver answers NoSuchKey / NoSuchBucket
  const etag = meta.etag;
  const modified = new Date(meta['last-modified']);
  const date = text => (text === undefined || isNaN(new Date(text)) ? undefined : new Date(text));
  const failed = h['if-match'] !== undefined ? !etagMatches(h['if-match'], etag)
    : date(h['if-unmodified-since']) !== undefined && modified > date(h['if-unmodified-since']);
  if (failed) {
    throw new S3Error(412, 'PreconditionFailed', 'At least one of the pre-conditions you specified did not hold',
      { Condition: h['if-match'] !== undefined ? 'If-Match' : 'If-Unmodified-Since' });
  }
  const notModified = h['if-none-match'] !== undefined ? etagMatches(h['if-none-match'], etag)
    : date(h['if-modified-since']) !== undefined && modified <= date(h['if-modified-since']);
  if (notModified) {
    res.writeHead(304, { ETag: etag, 'Last-Modified': meta['last-modified'] });
    res.end();
    return true;
  }
  // Decided here; s3rver must not decide again.
  delete h['if-none-match'];
  delete h['if-modified-since'];

  // S3 refuses any range of an empty object; s3rver would answer 206 with a missing byte.
  if (/^bytes=\d+-\d*$/.test((h.range || '').trim()) && Number(meta['content-length']) === 0) {
    throw new S3Error(416, 'InvalidRange', 'The requested range is not satisfiable',
      { RangeRequested: h.range, ActualObjectSize: 0 });
  }
  const suffix = /^bytes=-(\d+)$/.exec((h.range || '').trim());
  if (suffix) {
    const size = Number(meta['content-length']);
    const n = Number(suffix[1]);
    if (n === 0 || size === 0) {
      throw new S3Error(416, 'InvalidRange', 'The requested range is not satisfiable',
        { RangeRequested: h.range, ActualObjectSize: size });
    }
    h.range = `bytes=${Math.max(0, size - n)}-`;
  }
  return false;
}

// CreateBucket: s3rver takes any name; R2 wants 3-63 lowercase letters, digits and hyphens,
// starting and ending with a letter or digit.
function checkBucketName(bucket) {
  if (!/^[a-z0-9][a-z0-9-]{1,61}[a-z0-9]$/.test(bucket)) {
    throw new S3Error(400, 'InvalidBucketName', 'The specified bucket is not valid.', { BucketName: bucket });
  }
}

// Rewrites x-amz-copy-source ("/bucket/key" or "bucket/key", URL-encoded, optionally
// "?versionId=...") so that s3rver's decodeURI yields exactly the decoded "bucket/key".
function prepareCopySource(req) {
  const raw = req.headers['x-amz-copy-source'];
  if (raw === undefined) return;
  let decoded;
  try {
    decoded = decodeURIComponent(raw.split('?')[0]);
  } catch (_) {
    throw new S3Error(400, 'InvalidArgument', 'Invalid copy source encoding',
      { ArgumentName: 'x-amz-copy-source', ArgumentValue: raw });
  }
  req.headers['x-amz-copy-source'] = decoded.replace(/%/g, '%25');
}

module.exports = {
  handleDeleteObject, handleDeleteObjects, prepareCopySource, checkBucketName, checkObjectRead,
  requireBucket, readText,
};
