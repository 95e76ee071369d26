'use strict';
// XML helpers shared by every handler of the peer: escaping, S3 error documents and small
// document writers.

const crypto = require('crypto');

// Escapes text for element content and attribute values.
function escapeXml(text) {
  return String(text).replace(/[&<>"']/g, ch => ({
    '&': '&amp;',
    '<': '&lt;',
    '>': '&gt;',
    '"': '&quot;',
    "'": '&apos;',
  })[ch]);
}

// An S3 error that a handler throws; the dispatcher turns it into an error document.
class S3Error extends Error {
  constructor(status, code, message, detail = {}) {
    super(message);
    this.status = status;
    this.code = code;
    this.detail = detail;
  }
}

// Default error code for a bare HTTP status (used by the `status` fault).
const CODE_FOR_STATUS = {
  400: 'InvalidRequest',
  403: 'AccessDenied',
  404: 'NoSuchKey',
  409: 'OperationAborted',
  412: 'PreconditionFailed',
  429: 'SlowDown',
  500: 'InternalError',
  501: 'NotImplemented',
  502: 'BadGateway',
  503: 'ServiceUnavailable',
  504: 'GatewayTimeout',
};

function codeForStatus(status) {
  return CODE_FOR_STATUS[status] || (status >= 500 ? 'InternalError' : 'InvalidRequest');
}

function errorDocument(code, message, detail = {}) {
  const extra = Object.entries(detail)
    .filter(([, v]) => v !== undefined && v !== null)
    .map(([k, v]) => `<${k}>${escapeXml(v)}</${k}>`)
    .join('');
  const requestId = crypto.randomBytes(8).toString('hex').toUpperCase();
  return (
    '<?xml version="1.0" encoding="UTF-8"?>\n' +
    `<Error><Code>${escapeXml(code)}</Code><Message>${escapeXml(message)}</Message>` +
    `${extra}<RequestId>${requestId}</RequestId></Error>`
  );
}

// Writes an error document as the whole answer (HEAD answers carry no body, Node drops it).
function sendError(res, status, code, message, detail) {
  const body = Buffer.from(errorDocument(code, message, detail));
  res.writeHead(status, {
    'Content-Type': 'application/xml',
    'Content-Length': body.length,
  });
  res.end(body);
}

function sendXml(res, status, xml, headers = {}) {
  const body = Buffer.from('<?xml version="1.0" encoding="UTF-8"?>\n' + xml);
  res.writeHead(status, {
    'Content-Type': 'application/xml',
    'Content-Length': body.length,
    ...headers,
  });
  res.end(body);
}

// <Name>value</Name>, or nothing when value is undefined.
function el(name, value) {
  return value === undefined ? '' : `<${name}>${escapeXml(value)}</${name}>`;
}

// Reading the small request documents clients send (Delete, CompleteMultipartUpload).
// xmlBlocks: the raw inner XML of every <tag>...</tag> (or <tag/>) in `xml`, in order.
// xmlTexts: the same, decoded to text. Whitespace is kept: keys may start or end with spaces.
function xmlBlocks(xml, tag) {
  const re = new RegExp(`<${tag}(?:\\s[^>]*)?>([\\s\\S]*?)</${tag}>|<${tag}(?:\\s[^>]*)?/>`, 'g');
  return [...xml.matchAll(re)].map(m => m[1] || '');
}

function xmlTexts(xml, tag) {
  return xmlBlocks(xml, tag).map(unescapeXml);
}

function unescapeXml(text) {
  return text.replace(/<!\[CDATA\[([\s\S]*?)\]\]>|&(#x[0-9a-fA-F]+|#[0-9]+|amp|lt|gt|quot|apos);/g,
    (all, cdata, ent) => {
      if (cdata !== undefined) return cdata;
      if (ent[0] === '#') {
        return String.fromCodePoint(ent[1] === 'x' ? parseInt(ent.slice(2), 16) : parseInt(ent.slice(1), 10));
      }
      return { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" }[ent];
    });
}

const malformedXml = () => new S3Error(400, 'MalformedXML',
  'The XML you provided was not well-formed or did not validate against our published schema.');

module.exports = {
  escapeXml, S3Error, codeForStatus, errorDocument, sendError, sendXml, el, xmlBlocks, xmlTexts,
  malformedXml,
};
