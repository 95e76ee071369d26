'use strict';
// A listing server for the search benchmark: ListObjectsV2 (prefix, delimiter, max-keys,
// continuation-token, start-after, encoding-type=url) over generated keys held in memory, every
// answer held back DELAY_MS as a wide-area link would. Signatures are not checked; any other
// request gets 404. Buckets:
//   tree  100,000 keys in 1,000 folders of 100 ("d0000/file-000000.dat" …)
//   flat  100,000 keys in one level ("file-000000.dat" …)
// Every 1,000th key is named "needle-N.dat" instead, so a search for "needle" matches 100.
//
//   node listing_server.js CERT KEY PORT [DELAY_MS] [COUNT]
const fs = require('fs');
const https = require('https');

const [cert, key, port, delayArg, countArg] = process.argv.slice(2);
const DELAY_MS = Number(delayArg || 100);
const COUNT = Number(countArg || 100000);

function name(i) {
  const n = String(i).padStart(6, '0');
  return i % 1000 === 500 ? `needle-${n}.dat` : `file-${n}.dat`;
}
const buckets = {
  tree: Array.from({ length: COUNT }, (_, i) => `d${String(Math.floor(i / 100)).padStart(4, '0')}/${name(i)}`),
  flat: Array.from({ length: COUNT }, (_, i) => name(i)),
};
for (const keys of Object.values(buckets)) keys.sort();
const MODIFIED = new Date('2026-01-01T00:00:00Z').toISOString();

// The first index whose key is greater than `after`.
function firstAfter(keys, after) {
  let lo = 0, hi = keys.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (keys[mid] <= after) lo = mid + 1; else hi = mid;
  }
  return lo;
}

function firstAtOrAfter(keys, text) {
  let lo = 0, hi = keys.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (keys[mid] < text) lo = mid + 1; else hi = mid;
  }
  return lo;
}

const esc = t => t.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

function list(keys, q) {
  const prefix = q.get('prefix') || '';
  const delimiter = q.get('delimiter') || '';
  const maxKeys = Math.min(1000, Number(q.get('max-keys') || 1000));
  const token = q.get('continuation-token');
  const after = token !== null ? Buffer.from(token, 'base64').toString() : q.get('start-after') || '';
  const url = q.get('encoding-type') === 'url';
  const enc = t => esc(url ? encodeURIComponent(t) : t);
  // The first key at or after the prefix, and after `after`.
  let i = firstAtOrAfter(keys, prefix);
  if (after) i = Math.max(i, firstAfter(keys, after));
  const items = [];
  let last = null;
  while (i < keys.length && keys[i].startsWith(prefix) && items.length < maxKeys) {
    const k = keys[i];
    const cut = delimiter ? k.indexOf(delimiter, prefix.length) : -1;
    if (cut >= 0) {
      const common = k.slice(0, cut + delimiter.length);
      items.push(`<CommonPrefixes><Prefix>${enc(common)}</Prefix></CommonPrefixes>`);
      // Past every key of this common prefix.
      last = common + '\uffff';
      i = firstAfter(keys, last);
    } else {
      items.push(`<Contents><Key>${enc(k)}</Key><LastModified>${MODIFIED}</LastModified>` +
        `<ETag>"0123456789abcdef0123456789abcdef"</ETag><Size>1024</Size>` +
        `<StorageClass>STANDARD</StorageClass></Contents>`);
      last = k;
      i += 1;
    }
  }
  const truncated = i < keys.length && keys[i].startsWith(prefix);
  return '<?xml version="1.0" encoding="UTF-8"?>' +
    '<ListBucketResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/">' +
    `<Name>bench</Name><Prefix>${enc(prefix)}</Prefix><KeyCount>${items.length}</KeyCount>` +
    `<MaxKeys>${maxKeys}</MaxKeys>${delimiter ? `<Delimiter>${enc(delimiter)}</Delimiter>` : ''}` +
    (url ? '<EncodingType>url</EncodingType>' : '') +
    `<IsTruncated>${truncated}</IsTruncated>` +
    (truncated ? `<NextContinuationToken>${Buffer.from(last).toString('base64')}</NextContinuationToken>` : '') +
    items.join('') + '</ListBucketResult>';
}

const server = https.createServer({ cert: fs.readFileSync(cert), key: fs.readFileSync(key) }, (req, res) => {
  const url = new URL(req.url, 'https://x');
  if (process.env.LISTING_LOG) console.log(`${Date.now() % 100000} ${req.method} ${decodeURIComponent(req.url)}`);
  const bucket = decodeURIComponent(url.pathname.split('/')[1] || '');
  const rest = url.pathname.split('/').slice(2).join('/');
  let status = 404, body = '<Error><Code>NoSuchKey</Code></Error>';
  if (req.method === 'GET' && buckets[bucket] && !rest && url.searchParams.get('list-type') === '2') {
    status = 200;
    body = list(buckets[bucket], url.searchParams);
  } else if ((req.method === 'HEAD' || req.method === 'GET') && buckets[bucket] && !rest) {
    status = 200;
    body = '';
  }
  setTimeout(() => {
    res.writeHead(status, { 'Content-Type': 'application/xml', 'Content-Length': Buffer.byteLength(body) });
    res.end(req.method === 'HEAD' ? undefined : body);
  }, DELAY_MS);
});
server.keepAliveTimeout = 60000;
server.listen(Number(port), '127.0.0.1', () => console.log(`listening on ${port}`));
