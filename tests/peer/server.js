'use strict';
// The local S3 peer: s3rver 3.7.1 behind our own HTTPS front end.
//
//   node server.js --dir DIR [--demo] [--keys FILE]
//
// DIR/tls/server.{key,pem} is the server certificate (made by peer.sh), DIR/data is s3rver's
// store. Every S3 request passes through `handleS3` first: SigV4 check (sigv4.js), key scope
// (keys.js), armed faults (faults.js), signed-payload check; then the requests we answer
// ourselves (listing.js, objects.js, multipart.js) or s3rver's Koa handler. Once both
// listeners are up the peer writes DIR/ready.env with its addresses and keys; peer.sh turns
// that into DIR/env.

const crypto = require('crypto');
const fs = require('fs');
const https = require('https');
const path = require('path');
const { Readable } = require('stream');

const S3rver = require('s3rver');
// Every key is stored inside its bucket's folder: the store's key paths go through our escapes.
const FilesystemStore = require('s3rver/lib/stores/filesystem');
const keyPath = require('./lib/keypath');
FilesystemStore.encodeKeyPath = keyPath.encodeKeyPath;
FilesystemStore.decodeKeyPath = keyPath.decodeKeyPath;
const AWSAccount = require('s3rver/lib/models/account');

const { authenticate, parseQuery } = require('./lib/sigv4');
const { loadKeys, checkAccess } = require('./lib/keys');
const { Faults, applyFault, requestStarted, requestFinished } = require('./lib/faults');
const { isListRequest, handleList } = require('./lib/listing');
const {
  handleDeleteObject, handleDeleteObjects, prepareCopySource, checkBucketName, checkObjectRead,
} = require('./lib/objects');
const { checkUploadPart, handleAbort, handleComplete, handleListParts, handleListUploads } =
  require('./lib/multipart');
const { createControlServer } = require('./lib/control');
const { seedDemo } = require('./lib/demo');
const { S3Error, sendError } = require('./lib/s3xml');

const LOG_LIMIT = 200000;

function parseArgs(argv) {
  const args = { dir: undefined, demo: false, keys: path.join(__dirname, 'keys.json') };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--dir') args.dir = argv[++i];
    else if (argv[i] === '--keys') args.keys = argv[++i];
    else if (argv[i] === '--demo') args.demo = true;
    else throw new Error(`unknown argument ${argv[i]}`);
  }
  if (!args.dir) throw new Error('usage: server.js --dir DIR [--demo] [--keys FILE]');
  args.dir = path.resolve(args.dir);
  return args;
}

// "/bucket/some/key" -> { bucket: "bucket", objectKey: "some/key" }, both decoded; objectKey is
// undefined for bucket-level requests ("/bucket" or "/bucket/").
function splitPath(rawPath) {
  if (!rawPath.startsWith('/')) throw new S3Error(400, 'InvalidURI', 'Couldn\'t parse the specified URI.');
  const slash = rawPath.indexOf('/', 1);
  const rawBucket = slash === -1 ? rawPath.slice(1) : rawPath.slice(1, slash);
  const rawKey = slash === -1 ? '' : rawPath.slice(slash + 1);
  try {
    return {
      bucket: rawBucket === '' ? undefined : decodeURIComponent(rawBucket),
      objectKey: rawKey === '' ? undefined : decodeURIComponent(rawKey),
    };
  } catch (_) {
    throw new S3Error(400, 'InvalidURI', 'Couldn\'t parse the specified URI.');
  }
}

// Query parameters that turn a GET on an object into something other than GetObject.
const OBJECT_SUBRESOURCES = new Set(['acl', 'tagging', 'torrent', 'legal-hold', 'retention', 'uploadId', 'attributes']);

// The handler of the requests the peer answers itself, or undefined for those s3rver answers.
// `passOn(c)` hands a request to s3rver after our own preparation.
function ownHandler(method, bucket, objectKey, query, headers, passOn) {
  if (!bucket) return undefined;
  const has = name => name in query;
  const plain = Object.keys(query).every(n => n === 'x-id' || n.startsWith('X-Amz-'));
  if (objectKey === undefined) {
    if (isListRequest(method, bucket, objectKey, query)) return handleList;
    if (method === 'GET' && has('uploads')) return handleListUploads;
    if (method === 'POST' && has('delete')) return handleDeleteObjects;
    if (method === 'PUT' && plain) {
      return async c => {
        checkBucketName(c.bucket);
        return passOn(c);
      };
    }
    return undefined;
  }
  if (has('uploadId')) {
    if (method === 'DELETE') return handleAbort;
    if (method === 'GET') return handleListParts;
    if (method === 'POST') return handleComplete;
    if (method === 'PUT') {
      return async c => {
        await checkUploadPart(c);
        return passOn(c);
      };
    }
    return undefined;
  }
  if (method === 'DELETE' && plain) return handleDeleteObject;
  if ((method === 'GET' || method === 'HEAD') && Object.keys(query).every(n => !OBJECT_SUBRESOURCES.has(n))) {
    return async c => {
      if (!(await checkObjectRead(c))) return passOn(c);
    };
  }
  if (method === 'PUT' && headers['x-amz-copy-source'] !== undefined) {
    return async c => {
      prepareCopySource(c.req);
      return passOn(c);
    };
  }
  return undefined;
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    req.on('data', c => chunks.push(c));
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
    req.on('close', () => {
      if (!req.complete) reject(new Error('client closed the connection mid-body'));
    });
  });
}

// A stand-in for an IncomingMessage whose body we already read: same headers, url and socket,
// the buffered body as its stream. s3rver reads it exactly as it would read the original.
function replayRequest(req, body) {
  const replay = new Readable({ read() {} });
  for (const field of ['headers', 'headersDistinct', 'rawHeaders', 'trailers', 'rawTrailers',
    'method', 'url', 'httpVersion', 'httpVersionMajor', 'httpVersionMinor', 'socket']) {
    replay[field] = req[field];
  }
  replay.connection = req.socket;
  replay.complete = true;
  replay.push(body);
  replay.push(null);
  return replay;
}

async function main() {
  const args = parseArgs(process.argv.slice(2));
  const keys = loadKeys(args.keys);
  const dataDir = path.join(args.dir, 'data');
  fs.mkdirSync(dataDir, { recursive: true });

  const s3rver = new S3rver({
    directory: dataDir,
    vhostBuckets: false,
    silent: true,
    // Not used for listening (we listen ourselves); kept harmless.
    address: '127.0.0.1',
    port: 0,
  });
  // s3rver knows only the key id S3RVER and does not check SigV4 signatures at all. We check
  // them before it runs, so our key ids are registered with it as plain aliases.
  for (const key of keys.values()) AWSAccount.DUMMY_ACCOUNT.createKeyPair(key.id, key.secret);
  // s3rver's own failures (5xx) go to our log; its expected S3 errors (4xx) are not noise-worthy.
  s3rver.on('error', (err, ctx) => {
    if (!err.status || err.status >= 500) {
      console.error(`s3rver error on ${ctx && ctx.method} ${ctx && ctx.url}:`, err);
    }
  });
  const s3rverHandler = s3rver.callback();

  // Buckets that the scoped keys may use exist from the start.
  for (const key of keys.values()) {
    for (const bucket of key.buckets || []) await s3rver.store.putBucket(bucket);
  }
  if (args.demo) {
    const n = await seedDemo(s3rver.store);
    console.log(`demo data set seeded: ${n} objects`);
  }

  const state = {
    stats: { connections: 0, requests: 0 },
    log: [],
    faults: new Faults(),
  };

  async function handleS3(req, res) {
    const started = Date.now();
    state.stats.requests++;
    const q = req.url.indexOf('?');
    const rawPath = q === -1 ? req.url : req.url.slice(0, q);
    const rawQuery = q === -1 ? '' : req.url.slice(q + 1);
    const entry = { method: req.method, path: rawPath, query: rawQuery, status: 0, keyId: null };
    if (req.headers.range !== undefined) entry.range = req.headers.range;
    if (req.headers['if-match'] !== undefined) entry.ifMatch = req.headers['if-match'];
    if (state.log.length < LOG_LIMIT) state.log.push(entry);
    const socket = req.socket;
    requestStarted(socket);
    res.on('close', () => requestFinished(socket));
    res.on('finish', () => {
      entry.status = res.statusCode;
      console.log(`${req.method} ${req.url} ${res.statusCode} ${entry.keyId || '-'} ${Date.now() - started}ms`);
    });

    try {
      const query = parseQuery(rawQuery);
      const { key, payloadHash } = await authenticate(req, rawPath, query, keys);
      entry.keyId = key.id;
      const { bucket, objectKey } = splitPath(rawPath);
      checkAccess(key, bucket, req.headers['x-amz-copy-source']);

      const fault = state.faults.take(req.method, rawPath, query, req.headers);
      if (fault) {
        console.log(`fault ${fault.action} on ${req.method} ${req.url}`);
        if (await applyFault(fault, req, res)) return;
      }

      // A signed payload is buffered and checked before anything is stored. Large transfers
      // use UNSIGNED-PAYLOAD and stream straight through.
      let s3req = req;
      if (payloadHash !== 'UNSIGNED-PAYLOAD') {
        const body = await readBody(req);
        const actual = crypto.createHash('sha256').update(body).digest('hex');
        if (actual !== payloadHash) {
          throw new S3Error(400, 'XAmzContentSHA256Mismatch',
            'The provided \'x-amz-content-sha256\' header does not match what was computed.',
            { ClientComputedContentSHA256: payloadHash, S3ComputedContentSHA256: actual });
        }
        s3req = replayRequest(req, body);
      }

      // s3rver's routes take a key as non-empty path segments; a key with an empty segment
      // ("a//b") reaches it as one encoded segment, which its router decodes back.
      if (objectKey !== undefined && objectKey.split('/').slice(0, -1).includes('')) {
        s3req.url = `/${encodeURIComponent(bucket)}/${encodeURIComponent(objectKey)}` +
          (rawQuery ? `?${rawQuery}` : '');
      }
      const passOn = c => s3rverHandler(c.req, c.res);
      const own = ownHandler(req.method, bucket, objectKey, query, req.headers, passOn);
      if (own) {
        return await own({ req: s3req, res, store: s3rver.store, dataDir, bucket, objectKey, query });
      }
      return s3rverHandler(s3req, res);
    } catch (err) {
      if (!(err instanceof S3Error)) {
        console.error(`internal error on ${req.method} ${req.url}:`, err);
        err = new S3Error(500, 'InternalError', 'We encountered an internal error. Please try again.');
      } else if (err.code === 'SignatureDoesNotMatch') {
        console.log(`signature mismatch; canonical request:\n${err.detail.CanonicalRequest}`);
      }
      if (res.headersSent) {
        res.destroy();
        return;
      }
      sendError(res, err.status, err.code, err.message, err.detail);
      // Let Node read and discard whatever body is still on its way.
      req.resume();
    }
  }

  const tlsDir = path.join(args.dir, 'tls');
  const server = https.createServer({
    key: fs.readFileSync(path.join(tlsDir, 'server.key')),
    cert: fs.readFileSync(path.join(tlsDir, 'server.pem')),
  }, handleS3);
  // Large uploads at benchmark sizes may take longer than Node's default 5 minutes.
  server.requestTimeout = 0;
  server.on('secureConnection', () => state.stats.connections++);
  server.on('tlsClientError', err => console.log(`TLS client error: ${err.message}`));

  const control = createControlServer(state);
  const listen = srv => new Promise((resolve, reject) => {
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => resolve(srv.address().port));
  });
  const port = await listen(server);
  const controlPort = await listen(control);

  const full = [...keys.values()].find(k => !k.buckets);
  const scoped = [...keys.values()].find(k => k.buckets);
  const lines = [
    `VANDREL_CONNECT_TO=::127.0.0.1:${port}`,
    `VANDREL_CA_FILE=${path.join(tlsDir, 'ca.pem')}`,
    `VANDREL_PEER_CONTROL=http://127.0.0.1:${controlPort}`,
    `VANDREL_PEER_KEY_ID=${full.id}`,
    `VANDREL_PEER_SECRET=${full.secret}`,
  ];
  if (scoped) {
    lines.push(
      `VANDREL_PEER_SCOPED_KEY_ID=${scoped.id}`,
      `VANDREL_PEER_SCOPED_SECRET=${scoped.secret}`,
      `VANDREL_PEER_SCOPED_BUCKETS=${scoped.buckets.join(',')}`);
  }
  lines.push(`VANDREL_PEER_PID=${process.pid}`);
  const readyFile = path.join(args.dir, 'ready.env');
  fs.writeFileSync(`${readyFile}.tmp`, lines.join('\n') + '\n');
  fs.renameSync(`${readyFile}.tmp`, readyFile);
  console.log(`peer ready: https://127.0.0.1:${port} control http://127.0.0.1:${controlPort} pid ${process.pid}`);

  const shutdown = signal => {
    console.log(`peer stopping on ${signal}`);
    process.exit(0);
  };
  process.on('SIGTERM', shutdown);
  process.on('SIGINT', shutdown);
}

// One failing request must not take the whole peer (and every test after it) down.
process.on('uncaughtException', err => console.error('uncaught exception:', err));
process.on('unhandledRejection', err => console.error('unhandled rejection:', err));

main().catch(err => {
  console.error('peer failed to start:', err);
  process.exit(1);
});
