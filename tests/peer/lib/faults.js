'use strict';
// Faults armed through the control endpoint and applied to the next matching S3 requests.
//
// A fault: { method?, path?, query?, action, status?, code?, message?, count? }
//   method  HTTP method to match (any when absent)
//   path    prefix of the raw request path as sent (any when absent)
//   query   name of a query parameter that must be present (e.g. "partNumber")
//   action  status   answer `status` with an S3 error document, after reading the body
//           reset    read part of the body, then destroy the connection
//           stall    read the request, then never answer (until the client closes)
//           omitETag pass the request on, strip the ETag header from the answer
//           dropIdle answer normally, then destroy the connection ~50 ms later without
//                    announcing it (no Connection: close)
//   count   how many matching requests it hits (default 1)

const { codeForStatus, sendError } = require('./s3xml');

const ACTIONS = new Set(['status', 'reset', 'stall', 'omitETag', 'dropIdle']);
const DROP_IDLE_DELAY_MS = 50;

class Faults {
  constructor() {
    this.armed = [];
    this.nextId = 1;
  }

  // Validates and arms a fault; returns it, or throws an Error with a message for the caller.
  arm(spec) {
    if (!spec || typeof spec !== 'object') throw new Error('expected a JSON object');
    if (!ACTIONS.has(spec.action)) {
      throw new Error(`action must be one of ${[...ACTIONS].join(', ')}`);
    }
    const count = spec.count === undefined ? 1 : Number(spec.count);
    if (!Number.isInteger(count) || count < 1) throw new Error('count must be a positive integer');
    const status = spec.status === undefined ? 500 : Number(spec.status);
    if (!Number.isInteger(status) || status < 100 || status > 599) {
      throw new Error('status must be an HTTP status code');
    }
    for (const field of ['method', 'path', 'query', 'code', 'message']) {
      if (spec[field] !== undefined && typeof spec[field] !== 'string') {
        throw new Error(`${field} must be a string`);
      }
    }
    const fault = {
      id: this.nextId++,
      method: spec.method ? spec.method.toUpperCase() : undefined,
      path: spec.path,
      query: spec.query,
      action: spec.action,
      status,
      code: spec.code,
      message: spec.message,
      count,
    };
    this.armed.push(fault);
    return fault;
  }

  clear() {
    this.armed = [];
  }

  // Takes one hit of the first fault that matches the request, or returns undefined.
  take(method, rawPath, query) {
    const fault = this.armed.find(f =>
      (!f.method || f.method === method) &&
      (f.path === undefined || rawPath.startsWith(f.path)) &&
      (f.query === undefined || f.query in query));
    if (!fault) return undefined;
    fault.count -= 1;
    if (fault.count <= 0) this.armed = this.armed.filter(f => f !== fault);
    return fault;
  }
}

function hasBody(req) {
  return Number(req.headers['content-length'] || 0) > 0 || req.headers['transfer-encoding'] !== undefined;
}

// Applies the part of a fault that replaces the normal answer. Returns true when the request
// is fully handled by the fault (status, reset, stall).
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
    case 'omitETag': {
      const writeHead = res.writeHead;
      res.writeHead = function (...args) {
        this.removeHeader('etag');
        for (const a of args) {
          if (a && typeof a === 'object' && !Array.isArray(a)) {
            for (const name of Object.keys(a)) if (name.toLowerCase() === 'etag') delete a[name];
          }
        }
        return writeHead.apply(this, args);
      };
      return false;
    }
    case 'dropIdle':
      res.on('finish', () => {
        setTimeout(() => req.socket.destroy(), DROP_IDLE_DELAY_MS).unref();
      });
      return false;
    default:
      return false;
  }
}

module.exports = { Faults, applyFault };
