'use strict';
// Faults armed through the control endpoint and applied to the next matching S3 requests.
//
// A fault: { method?, path?, query?, range?, action, status?, code?, message?, ms?, count? }
//   method  HTTP method to match (any when absent)
//   path    prefix of the raw request path as sent (any when absent)
//   query   name of a query parameter that must be present (e.g. "partNumber"), or
//           "name=text" for one whose value starts with text (e.g. "start-after=docs/")
//   range   prefix of the Range header, which must be present (e.g. "bytes=10485760-")
//   action  status   answer `status` with an S3 error document, after reading the body
//           reset    read part of the body, then destroy the connection
//           stall    read the request, then never answer (until the client closes)
//           omitETag pass the request on, strip the ETag header from the answer
//           chunked  pass the request on, strip Content-Length so the body goes out chunked
//           dropIdle answer normally, then destroy the connection once it has been idle for
//                    ~50 ms, without announcing it (no Connection: close)
//           delay    wait `ms` milliseconds (default 1000), then handle the request normally
//           ignoreRange  answer as if no Range header had been sent (200, the whole body)
//           wrongETag    pass the request on, answer with a well-formed ETag of other bytes
//           corruptBody  pass the request on, flip the bits of the answer's first body byte
//   count   how many matching requests it hits (default 1)

const { codeForStatus, sendError } = require('./s3xml');

const ACTIONS = new Set(['status', 'reset', 'stall', 'omitETag', 'chunked', 'dropIdle', 'delay',
  'ignoreRange', 'wrongETag', 'corruptBody']);
const WRONG_ETAG = '"0123456789abcdef0123456789abcdef"';
const DROP_IDLE_DELAY_MS = 50;

// Requests in progress on a socket, and whether a dropIdle fault waits for it to fall idle.
const BUSY = Symbol('requestsInProgress');
const DROP = Symbol('dropWhenIdle');

// Destroys the socket once it has been idle for DROP_IDLE_DELAY_MS: a request that arrives in
// the meantime is answered first, so only an idle connection is ever dropped.
function dropWhenIdle(socket) {
  socket[DROP] = true;
  setTimeout(() => {
    if (!socket[BUSY]) socket.destroy();
  }, DROP_IDLE_DELAY_MS).unref();
}

// The server calls these around every request.
function requestStarted(socket) {
  socket[BUSY] = (socket[BUSY] || 0) + 1;
}

function requestFinished(socket) {
  socket[BUSY] -= 1;
  if (!socket[BUSY] && socket[DROP]) dropWhenIdle(socket);
}

// Whether the parsed query has the parameter `wanted` names ("name" or "name=value prefix").
function queryMatches(wanted, query) {
  const equals = wanted.indexOf('=');
  if (equals < 0) return wanted in query;
  const name = wanted.slice(0, equals);
  if (!(name in query)) return false;
  const values = [].concat(query[name]);
  return values.some(v => String(v).startsWith(wanted.slice(equals + 1)));
}

class Faults {
  constructor() {
    this.armed = [];
    this.nextId = 1;
  }

  // Validates and arms a fault; returns it, or throws an Error with a message for the caller.
  arm(fields) {
    if (!fields || typeof fields !== 'object') throw new Error('expected a JSON object');
    if (!ACTIONS.has(fields.action)) {
      throw new Error(`action must be one of ${[...ACTIONS].join(', ')}`);
    }
    const count = fields.count === undefined ? 1 : Number(fields.count);
    if (!Number.isInteger(count) || count < 1) throw new Error('count must be a positive integer');
    const status = fields.status === undefined ? 500 : Number(fields.status);
    if (!Number.isInteger(status) || status < 100 || status > 599) {
      throw new Error('status must be an HTTP status code');
    }
    const ms = fields.ms === undefined ? 1000 : Number(fields.ms);
    if (!Number.isInteger(ms) || ms < 0) throw new Error('ms must be a non-negative integer');
    for (const field of ['method', 'path', 'query', 'range', 'code', 'message']) {
      if (fields[field] !== undefined && typeof fields[field] !== 'string') {
        throw new Error(`${field} must be a string`);
      }
    }
    const fault = {
      id: this.nextId++,
      method: fields.method ? fields.method.toUpperCase() : undefined,
      path: fields.path,
      query: fields.query,
      range: fields.range,
      ms,
      action: fields.action,
      status,
      code: fields.code,
      message: fields.message,
      count,
    };
    this.armed.push(fault);
    return fault;
  }

  clear() {
    this.armed = [];
  }

  // Takes one hit of the first fault that matches the request, or returns undefined.
  take(method, rawPath, query, headers = {}) {
    const fault = this.armed.find(f =>
      (!f.method || f.method === method) &&
      (f.path === undefined || rawPath.startsWith(f.path)) &&
      (f.query === undefined || queryMatches(f.query, query)) &&
      (f.range === undefined || (headers.range || '').startsWith(f.range)));
    if (!fault) return undefined;
    fault.count -= 1;
    if (fault.count <= 0) this.armed = this.armed.filter(f => f !== fault);
    return fault;
  }
}

function hasBody(req) {
  return Number(req.headers['content-length'] || 0) > 0 || req.headers['transfer-encoding'] !== undefined;
}

// Removes a header from the answer, however the handler sets it.
function stripHeader(res, header) {
  const writeHead = res.writeHead;
  res.writeHead = function (...args) {
    this.removeHeader(header);
    for (const a of args) {
      if (a && typeof a === 'object' && !Array.isArray(a)) {
        for (const name of Object.keys(a)) if (name.toLowerCase() === header) delete a[name];
      }
    }
    return writeHead.apply(this, args);
  };
}

// Replaces the ETag of the answer, however the handler sets it.
function replaceETag(res) {
  const writeHead = res.writeHead;
  res.writeHead = function (...args) {
    if (this.getHeader('etag') !== undefined) this.setHeader('ETag', WRONG_ETAG);
    for (const a of args) {
      if (a && typeof a === 'object' && !Array.isArray(a)) {
        for (const name of Object.keys(a)) if (name.toLowerCase() === 'etag') a[name] = WRONG_ETAG;
      }
    }
    return writeHead.apply(this, args);
  };
}

// Flips the first byte of the answer's body on its way out.
function corruptFirstByte(res) {
  let done = false;
  const flip = chunk => {
    if (done || chunk === undefined || chunk === null || typeof chunk === 'function') return chunk;
    const bytes = Buffer.from(chunk);
    if (bytes.length === 0) return chunk;
    done = true;
    bytes[0] ^= 0xff;
    return bytes;
  };
  const write = res.write;
  const end = res.end;
  res.write = function (chunk, ...rest) { return write.call(this, flip(chunk), ...rest); };
  res.end = function (chunk, ...rest) { return end.call(this, flip(chunk), ...rest); };
}

// Applies the part of a fault that replaces the normal answer. Returns true when the request
// is fully handled by the fault (status, reset, stall); a promise for delay.
function applyFault(fault, req, res) {
  switch (fault.action) {
    case 'status': {
      const answer = () => sendError(res, fault.status, fault.code || codeForStatus(fault.status),
        fault.message || `Injected fault: HTTP ${fault.status}`);
      req.on('end', answer);
      req.resume();
      return true;
    }
    case 'reset': {
      const kill = () => req.socket.destroy();
      if (hasBody(req)) {
        req.once('data', kill);
        req.once('end', kill);
      } else {
        kill();
      }
      return true;
    }
    case 'stall':
      // Read everything the client sends, answer nothing; the socket lives until the
      // client gives up and closes it.
      req.resume();
      return true;
    case 'omitETag':
      stripHeader(res, 'etag');
      return false;
    case 'chunked':
      stripHeader(res, 'content-length');
      return false;
    case 'delay':
      return new Promise(resolve => setTimeout(() => resolve(false), fault.ms));
    case 'ignoreRange':
      delete req.headers.range;
      return false;
    case 'wrongETag':
      replaceETag(res);
      return false;
    case 'corruptBody':
      corruptFirstByte(res);
      return false;
    case 'dropIdle': {
      const socket = req.socket;
      res.on('finish', () => dropWhenIdle(socket));
      return false;
    }
    default:
      return false;
  }
}

module.exports = { Faults, applyFault, requestStarted, requestFinished };
