'use strict';
// Multipart uploads, on top of s3rver's upload store (<bucket>/._S3rver_uploads/<uploadId>/
// holding "key", "metadata" and one file "<n>" plus "<n>.md5" per part).
//
// s3rver answers AbortMultipartUpload and ListParts with 405, does not list uploads, accepts
// unknown upload ids (creating them on the fly), crashes when a completion names a part that
// was never uploaded, and gives the finished object a plain MD5 ETag. Here:
//   UploadPart      unknown upload id -> 404 NoSuchUpload; partNumber must be 1..10000; the
//                   part itself is still stored by s3rver
//   Complete        NoSuchUpload / InvalidPart / InvalidPartOrder / MalformedXML checks, then
//                   the listed parts are joined; ETag "<md5 of the binary part MD5s>-<count>"
//   Abort           204, or 404 NoSuchUpload
//   ListParts       GET /bucket/key?uploadId=...
//   ListMultipartUploads  GET /bucket?uploads (no paging: at most max-uploads entries)

const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const { Readable } = require('stream');
const S3Object = require('s3rver/lib/models/object');
const { S3Error, sendXml, el, xmlBlocks, xmlTexts, malformedXml } = require('./s3xml');
const { requireBucket, readText } = require('./objects');

const XMLNS = 'http://s3.amazonaws.com/doc/2006-03-01/';
const UPLOADS_DIR = '._S3rver_uploads';
const MAX_PART_NUMBER = 10000;

const one = v => (Array.isArray(v) ? v[0] : v);

function uploadsDir(dataDir, bucket) {
  return path.join(dataDir, bucket, UPLOADS_DIR);
}

const noSuchUpload = uploadId => new S3Error(404, 'NoSuchUpload',
  'The specified multipart upload does not exist. The upload ID may be invalid, or the upload ' +
    'may have been aborted or completed.', { UploadId: uploadId });

// The folder of an upload of `objectKey`, or NoSuchUpload.
async function openUpload(dataDir, bucket, objectKey, uploadId) {
  // s3rver's ids are 32 hex digits; anything else names no upload (and no path).
  if (!/^[0-9a-f]{32}$/.test(uploadId || '')) throw noSuchUpload(uploadId);
  const dir = path.join(uploadsDir(dataDir, bucket), uploadId);
  const key = await fs.promises.readFile(path.join(dir, 'key'), 'utf8').catch(() => undefined);
  if (key === undefined || key !== objectKey) throw noSuchUpload(uploadId);
  return dir;
}

// The uploaded parts of an upload folder: [{ number, size, md5, mtime }], by part number.
async function readParts(dir) {
  const names = await fs.promises.readdir(dir);
  const parts = [];
  for (const name of names) {
    if (!/^\d+$/.test(name)) continue;
    const md5 = await fs.promises.readFile(path.join(dir, `${name}.md5`), 'utf8').catch(() => undefined);
    if (md5 === undefined) continue; // still being written
    const stat = await fs.promises.stat(path.join(dir, name));
    parts.push({ number: Number(name), size: stat.size, md5, mtime: stat.mtime });
  }
  return parts.sort((a, b) => a.number - b.number);
}

// Checks an UploadPart before s3rver stores it.
async function checkUploadPart({ dataDir, bucket, objectKey, query }) {
  const text = one(query.partNumber);
  const number = Number(text);
  if (!/^\d+$/.test(text || '') || number < 1 || number > MAX_PART_NUMBER) {
    throw new S3Error(400, 'InvalidArgument', 'Part number must be an integer between 1 and 10000, inclusive',
      { ArgumentName: 'partNumber', ArgumentValue: text });
  }
  await openUpload(dataDir, bucket, objectKey, one(query.uploadId));
}

async function handleAbort({ res, store, dataDir, bucket, objectKey, query }) {
  await requireBucket(store, bucket);
  const dir = await openUpload(dataDir, bucket, objectKey, one(query.uploadId));
  await fs.promises.rm(dir, { recursive: true, force: true });
  res.writeHead(204);
  res.end();
}

async function handleComplete({ req, res, store, dataDir, bucket, objectKey, query }) {
  await requireBucket(store, bucket);
  const uploadId = one(query.uploadId);
  const dir = await openUpload(dataDir, bucket, objectKey, uploadId);
  const xml = await readText(req);
  const doc = xmlBlocks(xml, 'CompleteMultipartUpload');
  if (doc.length !== 1) throw malformedXml();
  const wanted = xmlBlocks(doc[0], 'Part').map(p => {
    const number = xmlTexts(p, 'PartNumber')[0];
    const etag = xmlTexts(p, 'ETag')[0];
    if (!/^\s*\d+\s*$/.test(number || '') || etag === undefined) throw malformedXml();
    return { number: Number(number), etag: etag.trim().replace(/"/g, '') };
  });
  if (wanted.length === 0) throw malformedXml();
  for (let i = 1; i < wanted.length; i++) {
    if (wanted[i].number <= wanted[i - 1].number) {
      throw new S3Error(400, 'InvalidPartOrder',
        'The list of parts was not in ascending order. The parts list must be specified in order by part number.');
    }
  }
  const stored = new Map((await readParts(dir)).map(p => [p.number, p]));
  for (const w of wanted) {
    const part = stored.get(w.number);
    if (!part || part.md5 !== w.etag) {
      throw new S3Error(400, 'InvalidPart',
        'One or more of the specified parts could not be found. The part may not have been ' +
          'uploaded, or the specified entity tag may not match the part\'s entity tag.',
        { UploadId: uploadId, PartNumber: w.number, ETag: w.etag });
    }
  }

  const metadata = JSON.parse(await fs.promises.readFile(path.join(dir, 'metadata'), 'utf8'));
  const files = wanted.map(w => path.join(dir, String(w.number)));
  const content = Readable.from((async function* join() {
    for (const file of files) yield* fs.createReadStream(file);
  })());
  await store.putObject(new S3Object(bucket, objectKey, content, metadata));

  const etag = crypto.createHash('md5')
    .update(Buffer.concat(wanted.map(w => Buffer.from(w.etag, 'hex'))))
    .digest('hex') + `-${wanted.length}`;
  // s3rver reads an object's ETag from its ".md5" file.
  await fs.promises.writeFile(`${store.getResourcePath(bucket, objectKey, 'object')}.md5`, etag);
  await fs.promises.rm(dir, { recursive: true, force: true });

  const host = req.headers.host || 'localhost';
  sendXml(res, 200,
    `<CompleteMultipartUploadResult xmlns="${XMLNS}">` +
      el('Location', `https://${host}/${bucket}/${objectKey}`) +
      el('Bucket', bucket) + el('Key', objectKey) + el('ETag', JSON.stringify(etag)) +
      '</CompleteMultipartUploadResult>');
}

async function handleListParts({ res, store, dataDir, bucket, objectKey, query }) {
  await requireBucket(store, bucket);
  const uploadId = one(query.uploadId);
  const dir = await openUpload(dataDir, bucket, objectKey, uploadId);
  const maxParts = Math.min(1000, Number(one(query['max-parts']) || 1000));
  const marker = Number(one(query['part-number-marker']) || 0);
  const all = (await readParts(dir)).filter(p => p.number > marker);
  const parts = all.slice(0, maxParts);
  const truncated = all.length > parts.length;
  sendXml(res, 200,
    `<ListPartsResult xmlns="${XMLNS}">` +
      el('Bucket', bucket) + el('Key', objectKey) + el('UploadId', uploadId) +
      el('PartNumberMarker', marker) +
      (truncated ? el('NextPartNumberMarker', parts[parts.length - 1].number) : '') +
      el('MaxParts', maxParts) + el('IsTruncated', truncated) + el('StorageClass', 'STANDARD') +
      parts.map(p => '<Part>' + el('PartNumber', p.number) + el('LastModified', p.mtime.toISOString()) +
        el('ETag', JSON.stringify(p.md5)) + el('Size', p.size) + '</Part>').join('') +
      '</ListPartsResult>');
}

async function handleListUploads({ res, store, dataDir, bucket, query }) {
  await requireBucket(store, bucket);
  const prefix = one(query.prefix) || '';
  const maxUploads = Math.min(1000, Number(one(query['max-uploads']) || 1000));
  const root = uploadsDir(dataDir, bucket);
  const ids = await fs.promises.readdir(root).catch(() => []);
  const uploads = [];
  for (const id of ids) {
    const dir = path.join(root, id);
    const key = await fs.promises.readFile(path.join(dir, 'key'), 'utf8').catch(() => undefined);
    if (key === undefined || !key.startsWith(prefix)) continue;
    const stat = await fs.promises.stat(dir);
    uploads.push({ key, id, initiated: stat.birthtime.getTime() ? stat.birthtime : stat.mtime });
  }
  uploads.sort((a, b) => Buffer.compare(Buffer.from(a.key), Buffer.from(b.key)) || a.initiated - b.initiated);
  const shown = uploads.slice(0, maxUploads);
  sendXml(res, 200,
    `<ListMultipartUploadsResult xmlns="${XMLNS}">` +
      el('Bucket', bucket) + el('KeyMarker', '') + el('UploadIdMarker', '') + el('Prefix', prefix) +
      el('MaxUploads', maxUploads) + el('IsTruncated', uploads.length > shown.length) +
      shown.map(u => '<Upload>' + el('Key', u.key) + el('UploadId', u.id) +
        el('Initiated', u.initiated.toISOString()) + el('StorageClass', 'STANDARD') + '</Upload>').join('') +
      '</ListMultipartUploadsResult>');
}

module.exports = { checkUploadPart, handleAbort, handleComplete, handleListParts, handleListUploads };
