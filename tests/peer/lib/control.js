'use strict';
// Plain-HTTP control endpoint on loopback for tests and benchmarks (JSON in, JSON out).
//
//   GET    /stats        {"connections": N, "requests": N} since start or the last reset
//   POST   /stats/reset  zeroes both counters
//   GET    /log          [{"method","path","query","status","keyId"}] since the last DELETE /log,
//                        with "range" and "ifMatch" when the request had those headers
//   DELETE /log          empties the request log
//   GET    /faults       the armed faults
//   POST   /faults       arms a fault (see faults.js), answers it with its id
//   DELETE /faults       disarms every fault

const http = require('http');

function sendJson(res, status, value) {
  const body = value === undefined ? '' : JSON.stringify(value);
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) });
  res.end(body);
}

function readJson(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    req.on('data', c => chunks.push(c));
    req.on('end', () => {
      const text = Buffer.concat(chunks).toString('utf8');
      try {
        resolve(text.trim() === '' ? {} : JSON.parse(text));
      } catch (err) {
        reject(new Error(`invalid JSON: ${err.message}`));
      }
    });
    req.on('error', reject);
  });
}

// `state` holds { stats: {connections, requests}, log: [], faults: Faults }.
function createControlServer(state) {
  return http.createServer(async (req, res) => {
    const route = `${req.method} ${req.url.split('?')[0]}`;
    try {
      switch (route) {
        case 'GET /stats':
          return sendJson(res, 200, state.stats);
        case 'POST /stats/reset':
          state.stats.connections = 0;
          state.stats.requests = 0;
          return sendJson(res, 200, state.stats);
        case 'GET /log':
          return sendJson(res, 200, state.log);
        case 'DELETE /log':
          state.log.length = 0;
          return sendJson(res, 200, []);
        case 'GET /faults':
          return sendJson(res, 200, state.faults.armed);
        case 'POST /faults': {
          const fault = state.faults.arm(await readJson(req));
          return sendJson(res, 201, fault);
        }
        case 'DELETE /faults':
          state.faults.clear();
          return sendJson(res, 200, []);
        default:
          return sendJson(res, 404, { error: `no such control route: ${route}` });
      }
    } catch (err) {
      return sendJson(res, 400, { error: err.message });
    }
  });
}

module.exports = { createControlServer };
