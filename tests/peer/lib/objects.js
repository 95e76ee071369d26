'use strict';
// Object operations the peer answers (or prepares) itself:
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
  // Keys with "." or ".." folders would resolve outside the bucket; the store holds none.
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

module.exports = { handleDeleteObject, handleDeleteObjects, prepareCopySource, requireBucket, readText };
