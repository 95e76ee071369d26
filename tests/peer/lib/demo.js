'use strict';
// The demo data set (peer.sh start DIR --demo), written straight into s3rver's store.
//
//   photos          nested folders several levels deep; "archive/" holds only subfolders;
//                   names with "beach" at several depths (a folder among them) to search for
//   backups         documents with spaces, non-ASCII letters and + & = ~ % in their names;
//                   logs/2024/ holds 1,250 keys (more than one listing page)
//   website-assets  a small site, plus an empty folder marker "drafts/"

const S3Object = require('s3rver/lib/models/object');

const LOG_KEYS = 1250;

function demoObjects() {
  const objects = {
    photos: [
      'profile.png',
      '2023/summer/beach.jpg',
      '2023/summer/beach-volleyball.mp4',
      '2023/summer/sunset.jpg',
      '2023/winter/snow.jpg',
      '2024/trips/japan/tokyo/tower.jpg',
      '2024/trips/japan/kyoto/temple.jpg',
      '2024/trips/iceland/black-sand-beach.jpg',
      '2024/trips/iceland/glacier.jpg',
      'archive/2021/beach-house/porch.jpg',
      'archive/2021/old-camera/img_0001.jpg',
      'archive/2021/old-camera/img_0002.jpg',
      'archive/2022/phone/Beach Day.jpg',
      'archive/2022/phone/pano.jpg',
    ],
    backups: [
      'documents/Quarterly report – Überblick 2024.txt',
      'documents/日本語 ファイル.txt',
      'documents/notes a+b & c=d ~e 100%.txt',
      'documents/Café menu.txt',
      'databases/2024-01-01/app.sql',
      'databases/2024-02-01/app.sql',
      'readme.txt',
    ],
    'website-assets': [
      'index.html',
      'about/index.html',
      'css/site.css',
      'js/app.js',
      'img/logo.svg',
      'img/icons/favicon.ico',
      'drafts/',
    ],
  };
  for (let i = 1; i <= LOG_KEYS; i++) {
    objects.backups.push(`logs/2024/app-${String(i).padStart(4, '0')}.log`);
  }
  return objects;
}

function contentType(key) {
  const ext = key.slice(key.lastIndexOf('.') + 1).toLowerCase();
  return {
    jpg: 'image/jpeg', png: 'image/png', svg: 'image/svg+xml', ico: 'image/x-icon',
    mp4: 'video/mp4', html: 'text/html', css: 'text/css', js: 'text/javascript', txt: 'text/plain',
    log: 'text/plain', sql: 'application/sql',
  }[ext] || 'application/octet-stream';
}

async function seedDemo(store) {
  const objects = demoObjects();
  let count = 0;
  for (const [bucket, keys] of Object.entries(objects)) {
    await store.putBucket(bucket);
    for (const key of keys) {
      const body = key.endsWith('/') ? Buffer.alloc(0) : Buffer.from(`${bucket}/${key}\n`, 'utf8');
      const type = key.endsWith('/') ? 'application/x-directory' : contentType(key);
      await store.putObject(new S3Object(bucket, key, body, { 'content-type': type }));
      count++;
    }
  }
  return count;
}

module.exports = { seedDemo, demoObjects };
