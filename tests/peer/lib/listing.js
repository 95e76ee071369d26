'use strict';
// ListObjects (V1) and ListObjectsV2, answered by the peer itself from s3rver's data directory.
//
// s3rver's own listing walks its folders in directory order, which drops a folder holding only
// subfolders from CommonPrefixes and mis-orders keys such as "a.txt" / "a/b". Here every key
// under the prefix is collected, sorted by UTF-8 bytes as S3 does, rolled up at the delimiter
// and paged; max-keys counts keys and common prefixes together.

const fs = require('fs');
const path = require('path');
const { S3Error, sendXml, el } = require('./s3xml');
const { encodeSegment, decodeSegment } = require('./keypath');

// s3rver stores key "a/b" as the file <bucket>/a/b._S3rver_object (segments escaped as
// keypath.js says).
const OBJECT_SUFFIX = '._S3rver_object';
const UPLOADS_DIR = '._S3rver_uploads';
const XMLNS = 'http://s3.amazonaws.com/doc/2006-03-01/';
const OWNER = { ID: '123456789000', DisplayName: 'peer' };

// Query parameters a listing may carry; anything else (location, uploads, versions, ...) is
// another bucket operation and goes to s3rver.
const LIST_PARAMS = new Set(['list-type', 'prefix', 'delimiter', 'max-keys', 'marker',
  'continuation-token', 'start-after', 'fetch-owner', 'encoding-type', 'x-id']);

function isListRequest(method, bucket, objectKey, query) {
  if (method !== 'GET' || !bucket || objectKey !== undefined) return false;
  return Object.keys(query).every(name => LIST_PARAMS.has(name) || name.startsWith('X-Amz-'));
}

const cmp = (a, b) => Buffer.compare(Buffer.from(a, 'utf8'), Buffer.from(b, 'utf8'));

// Every key of `bucketDir` that starts with `prefix`, sorted by UTF-8 bytes.
async function collectKeys(bucketDir, prefix) {
  const cut = prefix.lastIndexOf('/') + 1;
  const dirPart = prefix.slice(0, cut);
  const namePart = prefix.slice(cut);
  const folders = dirPart.split('/').slice(0, -1).map(encodeSegment);

  const keys = [];
  async function walk(dir, rel, topLevel) {
    let entries;
    try {
      entries = await fs.promises.readdir(dir, { withFileTypes: true });
    } catch (err) {
      if (err.code === 'ENOENT' || err.code === 'ENOTDIR') return;
      throw err;
    }
    for (const e of entries) {
      if (e.isDirectory()) {
        if (rel === '' && e.name === UPLOADS_DIR) continue;
        const name = decodeSegment(e.name);
        if (topLevel && !name.startsWith(namePart)) continue;
        await walk(path.join(dir, e.name), `${rel}${name}/`, false);
      } else if (e.name.endsWith(OBJECT_SUFFIX)) {
        const key = rel + decodeSegment(e.name.slice(0, -OBJECT_SUFFIX.length));
        if (key.startsWith(prefix)) keys.push(key);
      }
    }
  }
  await walk(path.join(bucketDir, ...folders), dirPart, true);
  return keys
    .map(k => [Buffer.from(k, 'utf8'), k])
    .sort((a, b) => Buffer.compare(a[0], b[0]))
    .map(([, k]) => k);
}

// S3's encoding-type=url form: unreserved characters and '/' stay, a space becomes '+'.
function urlEncode(text) {
  return encodeURIComponent(text)
    .replace(/%2F/g, '/')
    .replace(/%20/g, '+')
    .replace(/[!'()*]/g, ch => '%' + ch.charCodeAt(0).toString(16).toUpperCase());
}

function encodeToken(marker) {
  return Buffer.from(`v1\n${marker}`, 'utf8').toString('base64url');
}

function decodeToken(token) {
  const text = Buffer.from(token, 'base64url').toString('utf8');
  if (!text.startsWith('v1\n')) {
    throw new S3Error(400, 'InvalidArgument', 'The continuation token provided is incorrect',
      { ArgumentName: 'continuation-token' });
  }
  return text.slice(3);
}

// Pages the sorted keys: skips keys up to `marker` (and the common prefix equal to it, so a page
// that ended on a common prefix resumes after it), rolls keys up at the delimiter and stops after
// maxKeys entries.
function page(keys, { prefix, delimiter, marker, maxKeys }) {
  const items = [];
  if (maxKeys === 0) return { items, truncated: false };
  let truncated = false;
  for (const key of keys) {
    if (marker !== undefined && cmp(key, marker) <= 0) continue;
    let item = key;
    let isPrefix = false;
    if (delimiter) {
      const idx = key.indexOf(delimiter, prefix.length);
      if (idx !== -1) {
        item = key.slice(0, idx + delimiter.length);
        isPrefix = true;
      }
    }
    if (isPrefix && item === marker) continue;
    const last = items[items.length - 1];
    if (isPrefix && last && last.isPrefix && last.item === item) continue;
    if (items.length >= maxKeys) {
      truncated = true;
      break;
    }
    items.push({ item, isPrefix });
  }
  return { items, truncated };
}

function one(value) {
  return Array.isArray(value) ? value[0] : value;
}

async function handleList({ res, store, dataDir, bucket, query }) {
  if (!(await store.getBucket(bucket))) {
    throw new S3Error(404, 'NoSuchBucket', 'The specified bucket does not exist',
      { BucketName: bucket });
  }
  const v2 = one(query['list-type']) === '2';
  const prefix = one(query.prefix) || '';
  const delimiter = one(query.delimiter) || '';
  const encodingType = one(query['encoding-type']);
  if (encodingType !== undefined && encodingType !== 'url') {
    throw new S3Error(400, 'InvalidArgument', 'Invalid Encoding Method specified in Request',
      { ArgumentName: 'encoding-type', ArgumentValue: encodingType });
  }
  let maxKeys = 1000;
  const maxKeysText = one(query['max-keys']);
  if (maxKeysText !== undefined) {
    if (!/^\d+$/.test(maxKeysText) || Number(maxKeysText) > 2147483647) {
      throw new S3Error(400, 'InvalidArgument',
        'Provided max-keys not an integer or within integer range',
        { ArgumentName: 'max-keys', ArgumentValue: maxKeysText });
    }
    maxKeys = Math.min(1000, Number(maxKeysText));
  }

  const token = one(query['continuation-token']);
  const startAfter = one(query['start-after']);
  const markerParam = one(query.marker);
  let marker;
  if (v2) {
    if (markerParam !== undefined) {
      throw new S3Error(400, 'InvalidArgument',
        'Marker unsupported with REST.GET.BUCKET in list-type=2', { ArgumentName: 'marker' });
    }
    marker = token !== undefined ? decodeToken(token) : startAfter || undefined;
  } else {
    if (token !== undefined || startAfter !== undefined) {
      throw new S3Error(400, 'InvalidArgument',
        'continuation-token and start-after are only supported with list-type=2');
    }
    marker = markerParam || undefined;
  }

  const keys = await collectKeys(path.join(dataDir, bucket), prefix);
  const { items, truncated } = page(keys, { prefix, delimiter, marker, maxKeys });

  const enc = text => (encodingType === 'url' ? urlEncode(text) : text);
  const withOwner = !v2 || one(query['fetch-owner']) === 'true';
  const keyItems = items.filter(i => !i.isPrefix).map(i => i.item);
  const metas = await Promise.all(keyItems.map(k => store.getMetadata(bucket, k).catch(() => null)));
  const contents = [];
  for (const [i, item] of keyItems.entries()) {
    const meta = metas[i];
    // Deleted between the walk and now.
    if (!meta) continue;
    contents.push(
      '<Contents>' +
        el('Key', enc(item)) +
        el('LastModified', new Date(meta['last-modified']).toISOString()) +
        el('ETag', meta.etag) +
        el('Size', meta['content-length']) +
        (withOwner ? `<Owner>${el('ID', OWNER.ID)}${el('DisplayName', OWNER.DisplayName)}</Owner>` : '') +
        el('StorageClass', 'STANDARD') +
        '</Contents>');
  }
  const prefixes = items
    .filter(i => i.isPrefix)
    .map(i => `<CommonPrefixes>${el('Prefix', enc(i.item))}</CommonPrefixes>`);
  const lastItem = items.length ? items[items.length - 1].item : undefined;

  let xml = `<ListBucketResult xmlns="${XMLNS}">` + el('Name', bucket) + el('Prefix', enc(prefix));
  if (v2) {
    xml +=
      (token !== undefined ? el('ContinuationToken', token) : el('StartAfter', startAfter && enc(startAfter))) +
      el('KeyCount', items.length) +
      el('MaxKeys', maxKeys) +
      (delimiter ? el('Delimiter', enc(delimiter)) : '') +
      el('IsTruncated', truncated) +
      (truncated ? el('NextContinuationToken', encodeToken(lastItem)) : '');
  } else {
    xml +=
      el('Marker', enc(markerParam || '')) +
      (truncated && delimiter ? el('NextMarker', enc(lastItem)) : '') +
      el('MaxKeys', maxKeys) +
      (delimiter ? el('Delimiter', enc(delimiter)) : '') +
      el('IsTruncated', truncated);
  }
  if (encodingType) xml += el('EncodingType', encodingType);
  xml += contents.join('') + prefixes.join('') + '</ListBucketResult>';
  sendXml(res, 200, xml);
}

module.exports = { isListRequest, handleList, collectKeys };
