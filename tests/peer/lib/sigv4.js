'use strict';
// Checks the AWS Signature Version 4 of every S3 request, in header form
// (Authorization: AWS4-HMAC-SHA256 ...) and in presigned query form (X-Amz-Signature=...).
//
// The canonical request and the signature are computed by AWS's own JavaScript signer
// (@smithy/signature-v4), used as an independent oracle: we hand it exactly what arrived on the
// wire — the method, the raw path as sent, the query parameters decoded from the raw query
// string, and the headers the client listed in SignedHeaders with their values as received —
// and compare its signature with the client's.

const crypto = require('crypto');
const { SignatureV4, getCanonicalHeaders } = require('@smithy/signature-v4');
const { Hash } = require('@smithy/hash-node');
const { S3Error } = require('./s3xml');

const REGION = 'auto';
const SERVICE = 's3';
const MAX_SKEW_MS = 15 * 60 * 1000;
const MAX_PRESIGNED_SECONDS = 7 * 24 * 3600;

class Sha256 extends Hash {
  constructor(secret) {
    super('sha256', secret);
  }
}

// Splits a raw query string into decoded parameters, the way S3 reads it: '+' is a space,
// a parameter without '=' has the empty value, a repeated name yields an array.
function parseQuery(rawQuery) {
  const params = Object.create(null);
  if (!rawQuery) return params;
  for (const part of rawQuery.split('&')) {
    if (part === '') continue;
    const eq = part.indexOf('=');
    const rawName = eq === -1 ? part : part.slice(0, eq);
    const rawValue = eq === -1 ? '' : part.slice(eq + 1);
    const name = decodeComponent(rawName);
    const value = decodeComponent(rawValue);
    if (name in params) {
      params[name] = [].concat(params[name], value);
    } else {
      params[name] = value;
    }
  }
  return params;
}

function decodeComponent(text) {
  const spaced = text.replace(/\+/g, ' ');
  try {
    return decodeURIComponent(spaced);
  } catch (_) {
    throw new S3Error(400, 'InvalidArgument', 'Invalid percent-encoding in the query string');
  }
}

// "20240131T235959Z" -> Date (NaN date when malformed).
function parseAmzDate(text) {
  const m = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z$/.exec(text || '');
  if (!m) return new Date(NaN);
  return new Date(Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]));
}

// "KEY/20240131/auto/s3/aws4_request" -> parts, or an error of the given code.
function parseCredential(text, errorStatus, errorCode) {
  const parts = (text || '').split('/');
  if (parts.length !== 5 || parts[4] !== 'aws4_request') {
    throw new S3Error(errorStatus, errorCode, `Invalid credential scope: ${text}`);
  }
  const [keyId, date, region, service] = parts;
  return { keyId, date, region, service };
}

function checkScope(cred, longDate, errorStatus, errorCode) {
  if (cred.date !== longDate.slice(0, 8)) {
    throw new S3Error(errorStatus, errorCode,
      `Invalid credential date "${cred.date}". This date is not the same as X-Amz-Date: "${longDate.slice(0, 8)}".`);
  }
  if (cred.region !== REGION) {
    throw new S3Error(errorStatus, errorCode,
      `The authorization header is malformed; the region '${cred.region}' is wrong; expecting '${REGION}'`,
      { Region: REGION });
  }
  if (cred.service !== SERVICE) {
    throw new S3Error(errorStatus, errorCode,
      `The authorization header is malformed; the service '${cred.service}' is wrong; expecting '${SERVICE}'`);
  }
}

function lookupKey(keys, keyId) {
  const key = keys.get(keyId);
  if (!key) {
    throw new S3Error(403, 'InvalidAccessKeyId',
      'The AWS Access Key Id you provided does not exist in our records.',
      { AWSAccessKeyId: keyId });
  }
  return key;
}

// Every x-amz-* header that arrived must be among the signed ones.
function checkAmzHeadersSigned(req, signed) {
  const unsigned = Object.keys(req.headers)
    .filter(h => h.startsWith('x-amz-') && !signed.includes(h));
  if (unsigned.length) {
    throw new S3Error(403, 'AccessDenied',
      'There were headers present in the request which were not signed',
      { HeadersNotSigned: unsigned.join(', ') });
  }
}

// Node hands header values over as latin1 text; a value sent as UTF-8 bytes is turned back into
// the text those bytes spell, so that the signer (which hashes UTF-8) sees the bytes as sent.
function headerText(value) {
  const bytes = Buffer.from(value, 'latin1');
  const text = bytes.toString('utf8');
  return Buffer.from(text, 'utf8').equals(bytes) ? text : value;
}

// Recomputes the signature with the oracle and throws SignatureDoesNotMatch on a difference.
async function verifySignature({ req, rawPath, query, key, longDate, signedHeaders, payloadHash, provided }) {
  const signer = new SignatureV4({
    credentials: { accessKeyId: key.id, secretAccessKey: key.secret },
    region: REGION,
    service: SERVICE,
    sha256: Sha256,
    // S3 signs the path exactly as sent (single-encoded), never normalised or re-encoded.
    uriEscapePath: false,
    // The payload hash is the one the client declared; the oracle must not invent one.
    applyChecksum: false,
  });
  const headers = {};
  for (const name of signedHeaders) {
    const values = req.headersDistinct[name];
    if (values !== undefined) headers[name] = values.map(headerText).join(',');
  }
  const canonicalHeaders = getCanonicalHeaders({ headers }, undefined, new Set(signedHeaders));
  const request = { method: req.method, path: rawPath, query, headers };
  const canonicalRequest = signer.createCanonicalRequest(request, canonicalHeaders, payloadHash);
  const scope = `${longDate.slice(0, 8)}/${REGION}/${SERVICE}/aws4_request`;
  const signingKey = signer.getSigningKey(
    { accessKeyId: key.id, secretAccessKey: key.secret }, REGION, longDate.slice(0, 8), SERVICE);
  const expected = await signer.getSignature(longDate, scope, signingKey, canonicalRequest);

  const a = Buffer.from(expected);
  const b = Buffer.from(String(provided || '').toLowerCase());
  if (a.length !== b.length || !crypto.timingSafeEqual(a, b)) {
    const stringToSign = await signer.createStringToSign(
      longDate, scope, canonicalRequest, 'AWS4-HMAC-SHA256');
    throw new S3Error(403, 'SignatureDoesNotMatch',
      'The request signature we calculated does not match the signature you provided. ' +
        'Check your key and signing method.',
      { AWSAccessKeyId: key.id, StringToSign: stringToSign, CanonicalRequest: canonicalRequest });
  }
}

async function verifyHeaderForm(req, rawPath, query, keys, now) {
  const auth = req.headers.authorization;
  const sp = auth.indexOf(' ');
  const algorithm = sp === -1 ? auth : auth.slice(0, sp);
  if (algorithm !== 'AWS4-HMAC-SHA256') {
    throw new S3Error(400, 'InvalidArgument', 'Unsupported Authorization Type',
      { ArgumentName: 'Authorization', ArgumentValue: auth });
  }
  const fields = {};
  for (const item of auth.slice(sp + 1).split(',')) {
    const eq = item.indexOf('=');
    if (eq !== -1) fields[item.slice(0, eq).trim()] = item.slice(eq + 1).trim();
  }
  for (const name of ['Credential', 'SignedHeaders', 'Signature']) {
    if (!fields[name]) {
      throw new S3Error(400, 'AuthorizationHeaderMalformed',
        `The authorization header is malformed; missing ${name}.`);
    }
  }
  const cred = parseCredential(fields.Credential, 400, 'AuthorizationHeaderMalformed');
  const key = lookupKey(keys, cred.keyId);

  const longDate = req.headers['x-amz-date'];
  const when = parseAmzDate(longDate);
  if (isNaN(when)) {
    throw new S3Error(403, 'AccessDenied', 'AWS authentication requires a valid x-amz-date header');
  }
  if (Math.abs(now - when) > MAX_SKEW_MS) {
    throw new S3Error(403, 'RequestTimeTooSkewed',
      'The difference between the request time and the current time is too large.',
      { RequestTime: longDate, ServerTime: new Date(now).toISOString().replace(/\.\d+/, ''),
        MaxAllowedSkewMilliseconds: MAX_SKEW_MS });
  }
  checkScope(cred, longDate, 400, 'AuthorizationHeaderMalformed');

  const payloadHash = req.headers['x-amz-content-sha256'];
  if (payloadHash === undefined) {
    throw new S3Error(400, 'InvalidRequest',
      'Missing required header for this request: x-amz-content-sha256');
  }
  if (payloadHash.startsWith('STREAMING-')) {
    throw new S3Error(501, 'NotImplemented', `Payload signing mode ${payloadHash} is not supported`);
  }
  if (payloadHash !== 'UNSIGNED-PAYLOAD' && !/^[0-9a-f]{64}$/.test(payloadHash)) {
    throw new S3Error(400, 'InvalidArgument',
      'x-amz-content-sha256 must be UNSIGNED-PAYLOAD or a valid sha256 value.',
      { ArgumentName: 'x-amz-content-sha256', ArgumentValue: payloadHash });
  }

  const signedHeaders = fields.SignedHeaders.split(';');
  if (!signedHeaders.includes('host')) {
    throw new S3Error(403, 'AccessDenied', 'The host header must be signed');
  }
  checkAmzHeadersSigned(req, signedHeaders);
  await verifySignature({ req, rawPath, query, key, longDate, signedHeaders, payloadHash,
    provided: fields.Signature });
  return { key, payloadHash, presigned: false };
}

async function verifyQueryForm(req, rawPath, query, keys, now) {
  const q = name => (Array.isArray(query[name]) ? query[name][0] : query[name]);
  if (q('X-Amz-Algorithm') !== 'AWS4-HMAC-SHA256') {
    throw new S3Error(400, 'AuthorizationQueryParametersError',
      'X-Amz-Algorithm only supports "AWS4-HMAC-SHA256"');
  }
  for (const name of ['X-Amz-Credential', 'X-Amz-Date', 'X-Amz-Expires', 'X-Amz-SignedHeaders',
    'X-Amz-Signature']) {
    if (q(name) === undefined) {
      throw new S3Error(400, 'AuthorizationQueryParametersError',
        'Query-string authentication version 4 requires the X-Amz-Algorithm, X-Amz-Credential, ' +
          'X-Amz-Signature, X-Amz-Date, X-Amz-SignedHeaders, and X-Amz-Expires parameters.');
    }
  }
  const cred = parseCredential(q('X-Amz-Credential'), 400, 'AuthorizationQueryParametersError');
  const key = lookupKey(keys, cred.keyId);

  const longDate = q('X-Amz-Date');
  const when = parseAmzDate(longDate);
  if (isNaN(when)) {
    throw new S3Error(400, 'AuthorizationQueryParametersError',
      'X-Amz-Date must be in the ISO8601 Long Format "yyyyMMdd\'T\'HHmmss\'Z\'"');
  }
  const expiresText = q('X-Amz-Expires');
  const expires = Number(expiresText);
  if (!/^\d+$/.test(expiresText) || expires < 1 || expires > MAX_PRESIGNED_SECONDS) {
    throw new S3Error(400, 'AuthorizationQueryParametersError',
      'X-Amz-Expires must be a number of seconds between 1 and 604800');
  }
  checkScope(cred, longDate, 400, 'AuthorizationQueryParametersError');
  if (now > when.getTime() + expires * 1000) {
    throw new S3Error(403, 'AccessDenied', 'Request has expired',
      { 'X-Amz-Expires': expiresText,
        Expires: new Date(when.getTime() + expires * 1000).toISOString().replace(/\.\d+/, ''),
        ServerTime: new Date(now).toISOString().replace(/\.\d+/, '') });
  }
  if (when.getTime() - now > MAX_SKEW_MS) {
    throw new S3Error(403, 'AccessDenied', 'Request is not valid yet');
  }

  const signedHeaders = q('X-Amz-SignedHeaders').split(';');
  if (!signedHeaders.includes('host')) {
    throw new S3Error(403, 'AccessDenied', 'The host header must be signed');
  }
  checkAmzHeadersSigned(req, signedHeaders);
  // A presigned request never carries a payload hash of its own.
  const payloadHash = 'UNSIGNED-PAYLOAD';
  await verifySignature({ req, rawPath, query, key, longDate, signedHeaders, payloadHash,
    provided: q('X-Amz-Signature') });
  return { key, payloadHash, presigned: true };
}

// Authenticates one request. Resolves to { key, payloadHash, presigned }; rejects with an
// S3Error. `query` comes from parseQuery(rawQuery).
async function authenticate(req, rawPath, query, keys, now = Date.now()) {
  const header = req.headers.authorization !== undefined;
  const presigned = 'X-Amz-Algorithm' in query || 'X-Amz-Signature' in query;
  if (header && presigned) {
    throw new S3Error(400, 'InvalidArgument',
      'Only one auth mechanism allowed; only the X-Amz-Algorithm query parameter or the ' +
        'Authorization header should be specified');
  }
  if (header) return verifyHeaderForm(req, rawPath, query, keys, now);
  if (presigned) return verifyQueryForm(req, rawPath, query, keys, now);
  throw new S3Error(403, 'AccessDenied', 'Access Denied');
}

module.exports = { authenticate, parseQuery };
