'use strict';
// Quick check of a running peer's own behaviour (not of Vandrel):
//
//   tests/peer/peer.sh start DIR --demo && node tests/peer/selfcheck.js DIR
//
// Signs its requests with @smithy/signature-v4, talks TLS to 127.0.0.1 under an R2 host name
// and prints "N passed, N failed".

const crypto = require('crypto');
const fs = require('fs');
const https = require('https');
const path = require('path');
const { SignatureV4 } = require('@smithy/signature-v4');
const { Hash } = require('@smithy/hash-node');

const dir = path.resolve(process.argv[2] || '');
const env = Object.fromEntries(fs.readFileSync(path.join(dir, 'env'), 'utf8').trim().split('\n')
  .map(l => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]));
const PORT = Number(env.VANDREL_CONNECT_TO.split(':').pop());
const CA = fs.readFileSync(env.VANDREL_CA_FILE);
const HOST = 'testacct.r2.cloudflarestorage.com';
const FULL = { id: env.VANDREL_PEER_KEY_ID, secret: env.VANDREL_PEER_SECRET };
const SCOPED = { id: env.VANDREL_PEER_SCOPED_KEY_ID, secret: env.VANDREL_PEER_SCOPED_SECRET };
const SCOPED_BUCKET = env.VANDREL_PEER_SCOPED_BUCKETS.split(',')[0];

class Sha256 extends Hash {
  constructor(secret) { super('sha256', secret); }
}
const sha256hex = b => crypto.createHash('sha256').update(b).digest('hex');
// S3 path encoding of an object key: every byte but unreserved characters and '/'.
const encodeKey = k => encodeURIComponent(k).replace(/%2F/g, '/')
  .replace(/[!'()*]/g, c => '%' + c.charCodeAt(0).toString(16).toUpperCase());

function signer(key) {
  return new SignatureV4({ credentials: { accessKeyId: key.id, secretAccessKey: key.secret },
    region: 'auto', service: 's3', sha256: Sha256, uriEscapePath: false, applyChecksum: false });
}

// One request. opts: method, path (raw), query (object), body, key (null: anonymous),
// payload ('unsigned' | 'signed' | explicit hash), date, host, presign (seconds), agent, timeout.
async function request(opts) {
  const body = opts.body === undefined ? Buffer.alloc(0) : Buffer.from(opts.body);
  const host = opts.host || HOST;
  const query = opts.query || {};
  let headers = { host, ...(opts.headers || {}) };
  let qs = query;
  const key = opts.key === undefined ? FULL : opts.key;
  if (key && opts.presign) {
    const signed = await signer(key).presign({ method: opts.method || 'GET', protocol: 'https:',
      hostname: host, path: opts.path, query, headers: { host, 'x-amz-content-sha256': 'UNSIGNED-PAYLOAD' } },
    { signingDate: opts.date || new Date(), expiresIn: opts.presign,
      // A presigned URL always covers an unsigned payload; the header itself is not sent.
      unsignableHeaders: new Set(['x-amz-content-sha256']),
      unhoistableHeaders: new Set(['x-amz-content-sha256']) });
    qs = signed.query;
  } else if (key) {
    const payload = opts.payload === 'signed' ? sha256hex(body)
      : opts.payload && opts.payload !== 'unsigned' ? opts.payload : 'UNSIGNED-PAYLOAD';
    headers['x-amz-content-sha256'] = payload;
    const signed = await signer(key).sign({ method: opts.method || 'GET', protocol: 'https:',
      hostname: host, path: opts.path, query, headers },
    { signingDate: opts.date || new Date() });
    headers = signed.headers;
  }
  const rawQuery = Object.entries(qs).map(([k, v]) => `${encodeKey(k)}=${encodeKey(v).replace(/\//g, '%2F')}`).join('&');
  return new Promise((resolve, reject) => {
    const req = https.request({ host: '127.0.0.1', port: PORT, servername: HOST, ca: CA,
      method: opts.method || 'GET', path: opts.path + (rawQuery ? `?${rawQuery}` : ''),
      headers: { ...headers, 'content-length': body.length }, agent: opts.agent || false,
      timeout: opts.timeout }, res => {
      const socket = res.socket;
      const chunks = [];
      res.on('data', c => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers,
        body: Buffer.concat(chunks).toString('utf8'), socket }));
      res.on('error', reject);
    });
    req.on('timeout', () => req.destroy(new Error('timeout')));
    req.on('error', reject);
    req.end(body);
  });
}

async function control(method, route, json) {
  const res = await fetch(env.VANDREL_PEER_CONTROL + route,
    { method, body: json && JSON.stringify(json) });
  return res.json();
}

const code = r => (/<Code>([^<]*)<\/Code>/.exec(r.body) || [])[1];
const unescape = t => t.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"')
  .replace(/&apos;/g, "'").replace(/&amp;/g, '&');
const tags = (xml, tag) => [...xml.matchAll(new RegExp(`<${tag}>([^<]*)</${tag}>`, 'g'))].map(m => unescape(m[1]));
const byBytes = (a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b));

let passed = 0;
let failed = 0;
async function check(name, fn) {
  try {
    await fn();
    passed++;
    console.log(`ok   ${name}`);
  } catch (err) {
    failed++;
    console.log(`FAIL ${name}: ${err.message}`);
  }
}
function expect(cond, what) {
  if (!cond) throw new Error(what);
}

// Lists with the given page size and returns every key and common prefix, in order.
async function listAll(bucket, params, pageSize, v1) {
  const out = [];
  let token;
  for (let pages = 0; pages < 5000; pages++) {
    const query = { ...params, 'max-keys': String(pageSize) };
    if (!v1) query['list-type'] = '2';
    if (token) query[v1 ? 'marker' : 'continuation-token'] = token;
    const r = await request({ path: `/${bucket}`, query });
    expect(r.status === 200, `list status ${r.status} ${r.body}`);
    // Keys and common prefixes, back in listing order (the first <Prefix> is the request's own).
    const items = [...r.body.matchAll(/<(Key|Prefix)>([^<]*)<\/\1>/g)]
      .map(m => unescape(m[2])).slice(1).sort(byBytes);
    expect(items.length <= pageSize, `page of ${items.length} > ${pageSize}`);
    if (!v1) expect(tags(r.body, 'KeyCount')[0] === String(items.length), 'KeyCount');
    out.push(...items);
    if (tags(r.body, 'IsTruncated')[0] !== 'true') return out;
    token = v1 ? tags(r.body, 'NextMarker')[0] || items[items.length - 1] : tags(r.body, 'NextContinuationToken')[0];
  }
  throw new Error('too many pages');
}

async function main() {
  await control('DELETE', '/faults');
  await check('ListBuckets with the full key', async () => {
    const r = await request({ path: '/' });
    expect(r.status === 200 && tags(r.body, 'Name').includes('photos'), `${r.status} ${r.body}`);
  });
  await check('Host with :port is signed as sent', async () => {
    const r = await request({ path: '/', host: `localhost:${PORT}` });
    expect(r.status === 200, `${r.status} ${code(r)}`);
  });
  await check('wrong secret -> 403 SignatureDoesNotMatch', async () => {
    const r = await request({ path: '/', key: { id: FULL.id, secret: 'nope' } });
    expect(r.status === 403 && code(r) === 'SignatureDoesNotMatch', `${r.status} ${code(r)}`);
  });
  await check('unknown key id -> 403 InvalidAccessKeyId', async () => {
    const r = await request({ path: '/', key: { id: 'AKIDUNKNOWN', secret: 'x' } });
    expect(r.status === 403 && code(r) === 'InvalidAccessKeyId', `${r.status} ${code(r)}`);
  });
  await check('anonymous -> 403 AccessDenied', async () => {
    const r = await request({ path: '/photos', key: null });
    expect(r.status === 403 && code(r) === 'AccessDenied', `${r.status} ${code(r)}`);
  });
  await check('skewed clock -> 403 RequestTimeTooSkewed', async () => {
    const r = await request({ path: '/', date: new Date(Date.now() - 20 * 60 * 1000) });
    expect(r.status === 403 && code(r) === 'RequestTimeTooSkewed', `${r.status} ${code(r)}`);
  });
  await check('path encoded differently than signed -> SignatureDoesNotMatch', async () => {
    const r = await request({ path: '/photos/profile%2Epng', headers: {} });
    // Signed over "%2E" and sent as "%2E" passes; re-sign over "." but send "%2E":
    const s = await signer(FULL).sign({ method: 'GET', protocol: 'https:', hostname: HOST,
      path: '/photos/profile.png', query: {}, headers: { host: HOST, 'x-amz-content-sha256': 'UNSIGNED-PAYLOAD' } },
    { signingDate: new Date() });
    const bad = await new Promise((resolve, reject) => {
      https.request({ host: '127.0.0.1', port: PORT, servername: HOST, ca: CA, path: '/photos/profile%2Epng',
        headers: s.headers, agent: false }, res => { res.resume(); resolve(res.statusCode); })
        .on('error', reject).end();
    });
    expect(r.status === 200 && bad === 403, `as-signed ${r.status}, re-encoded ${bad}`);
  });
  await check('signed payload: good hash stored, bad hash -> 400 XAmzContentSHA256Mismatch', async () => {
    const ok = await request({ method: 'PUT', path: '/photos/selfcheck/signed.txt', body: 'abc', payload: 'signed' });
    const bad = await request({ method: 'PUT', path: '/photos/selfcheck/signed.txt', body: 'abd', payload: sha256hex('abc') });
    const get = await request({ path: '/photos/selfcheck/signed.txt' });
    expect(ok.status === 200 && bad.status === 400 && code(bad) === 'XAmzContentSHA256Mismatch' && get.body === 'abc',
      `${ok.status} ${bad.status} ${code(bad)} ${get.body}`);
  });
  await check('presigned GET works; expired -> 403 Request has expired', async () => {
    const ok = await request({ path: '/photos/profile.png', presign: 60 });
    const old = await request({ path: '/photos/profile.png', presign: 60, date: new Date(Date.now() - 120000) });
    expect(ok.status === 200 && old.status === 403 && /Request has expired/.test(old.body),
      `${ok.status} ${old.status} ${old.body}`);
  });
  await check('scoped key: GET / denied, other bucket denied, own bucket allowed', async () => {
    const root = await request({ path: '/', key: SCOPED });
    const other = await request({ path: '/photos', query: { 'list-type': '2' }, key: SCOPED });
    const own = await request({ path: `/${SCOPED_BUCKET}`, query: { 'list-type': '2' }, key: SCOPED });
    expect(code(root) === 'AccessDenied' && code(other) === 'AccessDenied' && own.status === 200,
      `${root.status} ${other.status} ${own.status}`);
  });
  const odd = ['selfcheck/odd/a+b & c=d ~e 100%.txt', 'selfcheck/odd/Überblick – 日本語.txt',
    'selfcheck/odd/a.txt', 'selfcheck/odd/a/b.txt', 'selfcheck/odd/only/sub/deep.txt'];
  await check('odd keys round-trip and list', async () => {
    for (const k of odd) {
      const put = await request({ method: 'PUT', path: `/photos/${encodeKey(k)}`, body: k });
      expect(put.status === 200, `put ${k}: ${put.status} ${put.body}`);
      const get = await request({ path: `/photos/${encodeKey(k)}` });
      expect(get.body === k, `get ${k}: ${get.status}`);
    }
    const items = await listAll('photos', { prefix: 'selfcheck/odd/', delimiter: '/' }, 1000);
    const want = ['selfcheck/odd/a+b & c=d ~e 100%.txt', 'selfcheck/odd/a.txt', 'selfcheck/odd/a/',
      'selfcheck/odd/only/', 'selfcheck/odd/Überblick – 日本語.txt'].sort(byBytes);
    expect(JSON.stringify(items) === JSON.stringify(want), JSON.stringify(items));
  });
  await check('delimiter listing shows a folder holding only subfolders', async () => {
    const items = await listAll('photos', { delimiter: '/' }, 1000);
    expect(items.includes('archive/') && items.includes('2024/'), JSON.stringify(items));
  });
  await check('paging: every page size gives the same listing (V2 and V1)', async () => {
    for (const params of [{ delimiter: '/' }, {}, { prefix: 'selfcheck/', delimiter: '/' },
      { prefix: '2024/', delimiter: '/' }, { prefix: 'selfcheck/odd/' }]) {
      const all = await listAll('photos', params, 1000);
      for (const size of [1, 2, 3, 5]) {
        for (const v1 of [false, true]) {
          const paged = await listAll('photos', params, size, v1);
          expect(JSON.stringify(paged) === JSON.stringify(all),
            `${JSON.stringify(params)} size ${size} v1 ${v1}: ${JSON.stringify(paged)} != ${JSON.stringify(all)}`);
        }
      }
    }
  });
  await check('1,250 keys page at max-keys 1000', async () => {
    const r = await request({ path: '/backups', query: { 'list-type': '2', prefix: 'logs/2024/' } });
    const all = await listAll('backups', { prefix: 'logs/2024/' }, 1000);
    expect(tags(r.body, 'KeyCount')[0] === '1000' && tags(r.body, 'IsTruncated')[0] === 'true' &&
      all.length === 1250, `${tags(r.body, 'KeyCount')} ${all.length}`);
  });
  await check('fault status 503', async () => {
    await control('POST', '/faults', { method: 'GET', path: '/photos/profile', action: 'status', status: 503 });
    const r = await request({ path: '/photos/profile.png' });
    const again = await request({ path: '/photos/profile.png' });
    expect(r.status === 503 && code(r) === 'ServiceUnavailable' && again.status === 200, `${r.status} ${again.status}`);
  });
  await check('fault reset', async () => {
    await control('POST', '/faults', { method: 'PUT', action: 'reset' });
    const err = await request({ method: 'PUT', path: '/photos/selfcheck/reset.bin', body: Buffer.alloc(1 << 20) })
      .then(() => null, e => e);
    expect(err, 'request succeeded');
  });
  await check('fault stall', async () => {
    await control('POST', '/faults', { path: '/photos/profile', action: 'stall' });
    const err = await request({ path: '/photos/profile.png', timeout: 700 }).then(() => null, e => e);
    expect(err && err.message === 'timeout', String(err));
  });
  await check('fault omitETag', async () => {
    await control('POST', '/faults', { method: 'PUT', action: 'omitETag' });
    const r = await request({ method: 'PUT', path: '/photos/selfcheck/noetag.txt', body: 'x' });
    expect(r.status === 200 && r.headers.etag === undefined, JSON.stringify(r.headers));
  });
  await check('fault dropIdle closes the kept-alive connection', async () => {
    await control('POST', '/faults', { path: '/photos/profile', action: 'dropIdle' });
    const agent = new https.Agent({ keepAlive: true, maxSockets: 1 });
    const r = await request({ path: '/photos/profile.png', agent });
    const closed = await new Promise(resolve => {
      r.socket.once('close', () => resolve(true));
      setTimeout(() => resolve(false), 1000);
    });
    agent.destroy();
    expect(r.status === 200 && r.headers.connection !== 'close' && closed, `${r.status} ${closed}`);
  });
  await check('stats and log', async () => {
    await control('POST', '/stats/reset');
    await control('DELETE', '/log');
    await request({ path: '/photos/profile.png', query: { 'x-id': 'GetObject' } });
    const stats = await control('GET', '/stats');
    const log = await control('GET', '/log');
    expect(stats.requests === 1 && stats.connections === 1 && log.length === 1 &&
      log[0].path === '/photos/profile.png' && log[0].query === 'x-id=GetObject' &&
      log[0].status === 200 && log[0].keyId === FULL.id, JSON.stringify({ stats, log }));
  });
  await check('multipart: NoSuchUpload, InvalidPart, ETag form, abort', async () => {
    const key = '/photos/selfcheck/mp%2Bx.bin';
    const init = await request({ method: 'POST', path: key, query: { uploads: '' } });
    const uploadId = tags(init.body, 'UploadId')[0];
    expect(init.status === 200 && uploadId, `initiate ${init.status} ${init.body}`);
    const etags = [];
    for (const n of [1, 2]) {
      const r = await request({ method: 'PUT', path: key, query: { partNumber: String(n), uploadId }, body: `part${n}` });
      expect(r.status === 200, `part ${n}: ${r.status} ${r.body}`);
      etags.push(r.headers.etag);
    }
    const bogus = await request({ method: 'PUT', path: key, query: { partNumber: '1', uploadId: '0'.repeat(32) }, body: 'x' });
    expect(bogus.status === 404 && code(bogus) === 'NoSuchUpload', `unknown upload: ${bogus.status}`);
    const list = await request({ path: key, query: { uploadId } });
    expect(tags(list.body, 'PartNumber').join() === '1,2', `list parts ${list.body}`);
    const doc = parts => `<CompleteMultipartUpload>${parts.map(([n, e]) =>
      `<Part><PartNumber>${n}</PartNumber><ETag>${e}</ETag></Part>`).join('')}</CompleteMultipartUpload>`;
    const missing = await request({ method: 'POST', path: key, query: { uploadId }, body: doc([[1, etags[0]], [3, etags[1]]]) });
    expect(missing.status === 400 && code(missing) === 'InvalidPart', `missing part: ${missing.status} ${code(missing)}`);
    const done = await request({ method: 'POST', path: key, query: { uploadId }, body: doc([[1, etags[0]], [2, etags[1]]]), payload: 'signed' });
    const want = crypto.createHash('md5').update(Buffer.concat(etags.map(e => Buffer.from(JSON.parse(e), 'hex'))))
      .digest('hex') + '-2';
    expect(done.status === 200 && tags(done.body, 'ETag')[0] === `"${want}"`, `complete: ${done.status} ${done.body}`);
    const get = await request({ path: key });
    expect(get.body === 'part1part2' && get.headers.etag === `"${want}"`, `get: ${get.body} ${get.headers.etag}`);
    const again = await request({ method: 'POST', path: key, query: { uploads: '' } });
    const id2 = tags(again.body, 'UploadId')[0];
    const abort = await request({ method: 'DELETE', path: key, query: { uploadId: id2 } });
    const abort2 = await request({ method: 'DELETE', path: key, query: { uploadId: id2 } });
    expect(abort.status === 204 && abort2.status === 404 && code(abort2) === 'NoSuchUpload',
      `abort ${abort.status} ${abort2.status}`);
  });
  await check('copy source with + & = : @ $ , ; ? # and non-ASCII', async () => {
    const src = 'selfcheck/copy/a+b&c=d:e@f$g,h;i?j#k ü.txt';
    await request({ method: 'PUT', path: `/photos/${encodeKey(src)}`, body: 'copied' });
    const r = await request({ method: 'PUT', path: '/photos/selfcheck/copy/dest.txt',
      headers: { 'x-amz-copy-source': `/photos/${encodeKey(src)}` } });
    const get = await request({ path: '/photos/selfcheck/copy/dest.txt' });
    expect(r.status === 200 && get.body === 'copied', `${r.status} ${r.body} ${get.body}`);
  });
  await check('DeleteObjects honours Quiet', async () => {
    const doc = quiet => `<Delete><Quiet>${quiet}</Quiet><Object><Key>selfcheck/copy/dest.txt</Key></Object>` +
      '<Object><Key>selfcheck/never-there</Key></Object></Delete>';
    const loud = await request({ method: 'POST', path: '/photos', query: { delete: '' }, body: doc(false), payload: 'signed' });
    const quiet = await request({ method: 'POST', path: '/photos', query: { delete: '' }, body: doc(true), payload: 'signed' });
    expect(tags(loud.body, 'Key').length === 2 && quiet.status === 200 && !/<Deleted>/.test(quiet.body),
      `${loud.body} ${quiet.body}`);
  });
  await check('If-Match / If-None-Match and suffix ranges', async () => {
    const head = await request({ method: 'HEAD', path: '/photos/profile.png' });
    const etag = head.headers.etag;
    const match = await request({ path: '/photos/profile.png', headers: { 'if-match': etag } });
    const miss = await request({ path: '/photos/profile.png', headers: { 'if-match': '"0"' } });
    const same = await request({ path: '/photos/profile.png', headers: { 'if-none-match': etag } });
    const tail = await request({ path: '/photos/profile.png', headers: { range: 'bytes=-4' } });
    expect(match.status === 200 && miss.status === 412 && same.status === 304 &&
      tail.status === 206 && tail.body === 'png\n', `${match.status} ${miss.status} ${same.status} ${tail.status}`);
  });
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}

main().catch(err => {
  console.error(err);
  process.exit(1);
});
