// Local copies of objects for previewing, kept across runs below the user's cache folder:
// <cache>/vandrel/preview/<24 hex digits naming the object's identity>/<the object's name>,
// where <cache> is the user's cache folder ($XDG_CACHE_HOME, ~/.cache).
//
// The identity is bucket, key, entity tag and size, so a changed object gets a new folder;
// a damaged copy of the same identity is noticed by its size. The folders are the user's
// alone (0700). prune() keeps the whole below a size cap, the copies used least recently
// going first; the application prunes once at start.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QtGlobal>
#include <stop_token>

#include "browser/entry.hpp"
#include "kestovar/r2_client.hpp"

namespace vandrel {

class PreviewCache {
    Q_DECLARE_TR_FUNCTIONS(PreviewCache)

public:
    PreviewCache() = delete;

    // The size the application prunes the cache to at start.
    static constexpr qint64 kDefaultLimit = 500LL * 1000 * 1000;

    // The cache's own folder. GUI thread only (reads the standard locations); moves the
    // folder of earlier versions (<cache>/Vandrel/Vandrel/Preview) here when this one does
    // not exist yet.
    static QString root();
    // The first 12 bytes of SHA-256 over "bucket/key/etag/size", in lower-case hex.
    static QString folderName(const QString& bucket, const Entry& entry);
    // The object's name as a file name: an empty, "." or ".." name becomes "preview", and a
    // name longer than a file name may be is shortened, keeping its extension.
    static QString fileName(const QString& name);
    // Where the copy of `entry` lives below `root`.
    static QString fileFor(const QString& root, const QString& bucket, const Entry& entry);

    // Blocking; run it off the GUI thread. Returns `file` at once when it exists with the
    // entry's size; otherwise downloads the object there, reporting (bytes done, total) to
    // `progress` from the download's thread. Throws BrowserError when the folder cannot be
    // made, and whatever the download throws.
    static QString fetch(const kestovar::R2Client& client, const QString& bucket,
                         const Entry& entry, const QString& file, std::stop_token stop = {},
                         kestovar::ProgressCallback progress = {});

    // Blocking; run it off the GUI thread. Removes copies below `root`, those used least
    // recently first, until the rest takes at most `limit` bytes. Leaves alone what changed
    // in the last minute (a preview being fetched). Throws nothing; what cannot be removed
    // stays.
    static void prune(const QString& root, qint64 limit);
};

}  // namespace vandrel
