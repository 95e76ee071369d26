'use strict';
// How the peer lays keys out on disk. s3rver stores key "a/b" as <bucket>/a/b._S3rver_object,
// one folder per "/"-separated segment. Segments that would not stay a folder of their own
// ("", "." and "..") are written as escapes, so every key, "evil/../../x" and "a//b" too,
// lands inside its bucket's folder: "%" is written "%25", an empty segment "%", and "." as
// "%2E". Reading a name back undoes exactly that.

function encodeSegment(segment) {
  if (segment === '') return '%';
  const escaped = segment.replace(/%/g, '%25');
  return escaped === '.' || escaped === '..' ? escaped.replace(/\./g, '%2E') : escaped;
}

function decodeSegment(name) {
  if (name === '%') return '';
  return name.replace(/%(25|2E)/g, (_, hex) => (hex === '25' ? '%' : '.'));
}

// The empty key stands for the bucket's own resources (its uploads folder), not a segment.
const encodeKeyPath = key => (key === '' ? '' : key.split('/').map(encodeSegment).join('/'));
const decodeKeyPath = keyPath =>
  keyPath === '' ? '' : keyPath.split('/').map(decodeSegment).join('/');

module.exports = { encodeSegment, decodeSegment, encodeKeyPath, decodeKeyPath };
