/*
 * Maps each object to a cache path built from a hash of its identity and a shortened file name,
 * downloads into it unless a file of the right size is already there, and trims the cache by
 * removing whole identity folders. fetch() sets a reused copy's modification time to now, and
 * prune() reads the newest file time in a folder as its last use. The two therefore agree on
 * recency through file times alone, with no index of their own.
 */
#include "preview/preview_cache.hpp"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <vector>

#include "browser/browser_error.hpp"
#include "shared/local_path.hpp"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

constexpr int kIdentityBytes = 12;
constexpr qsizetype kMaxFileNameBytes = 255;  // NAME_MAX of Linux file systems
constexpr qsizetype kMaxExtensionBytes = 32;

// The identity folder and the cache's root above it, made when missing and set to 0700
// either way; the folders above the root are left as they are.
void makePrivateFolders(const fs::path& folder, std::error_code& error) {
    // The root is handled before the identity folder, and each is set to owner-only permissions
    // whether it was just made or already there.
    for (const fs::path& each : {folder.parent_path(), folder}) {
        fs::create_directories(each, error);
        if (error) return;
        fs::permissions(each, fs::perms::owner_all, fs::perm_options::replace, error);
        if (error) return;
    }
}

}  // namespace

QString PreviewCache::root() {
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    const QString root = cache + QStringLiteral("/vandrel/preview");
    // Earlier versions kept the copies in <cache>/Vandrel/Vandrel/Preview: moved over once,
    // the folders left empty removed.
    const QString old = cache + QStringLiteral("/Vandrel/Vandrel/Preview");
    if (QFileInfo(old).isDir() && !QFileInfo::exists(root)) {
        QDir().mkpath(cache + QStringLiteral("/vandrel"));
        if (QDir().rename(old, root)) {
            QDir().rmdir(cache + QStringLiteral("/Vandrel/Vandrel"));
            QDir().rmdir(cache + QStringLiteral("/Vandrel"));
        }
    }
    return root;
}

QString PreviewCache::folderName(const QString& bucket, const Entry& entry) {
    QString identity = bucket + QLatin1Char('/') + entry.key + QLatin1Char('/') +
                       entry.etag.value_or(QString()) + QLatin1Char('/') +
                       QString::number(entry.size);
    QByteArray digest = QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(kIdentityBytes).toHex());
}

QString PreviewCache::fileName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        return QStringLiteral("preview");
    }
    // The limit is measured in UTF-8 bytes, not characters, so a name of 200 non-ASCII characters
    // can still exceed it.
    if (name.toUtf8().size() <= kMaxFileNameBytes) return name;
    QString extension;
    qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // The extension is kept only when its dot is not the first character and it takes at most 32
    // bytes; e.g. a 300-byte name ending in ".pdf" keeps ".pdf" and its stem is cut to 251 bytes.
    if (dot > 0 && name.sliced(dot).toUtf8().size() <= kMaxExtensionBytes) {
        extension = name.sliced(dot);
    }
    QString stem = name.left(name.size() - extension.size());
    const qsizetype room = kMaxFileNameBytes - extension.toUtf8().size();
    while (stem.toUtf8().size() > room) {
        // Two units are chopped when the last is a low surrogate, so a surrogate pair is never
        // split in half.
        stem.chop(stem.size() >= 2 && stem.back().isLowSurrogate() ? 2 : 1);
    }
    return stem + extension;
}

QString PreviewCache::fileFor(const QString& root, const QString& bucket, const Entry& entry) {
    return root + QLatin1Char('/') + folderName(bucket, entry) + QLatin1Char('/') +
           fileName(entry.name());
}

QString PreviewCache::fetch(const kestovar::R2Client& client, const QString& bucket,
                            const Entry& entry, const QString& file, std::stop_token stop,
                            kestovar::ProgressCallback progress) {
    const fs::path path = toLocalPath(file);
    std::error_code error;
    // A copy whose size differs from the entry's, such as a partial download, falls through and is
    // downloaded again; the trailing `!error` rejects a size that could not be read.
    if (fs::is_regular_file(path, error) &&
        fs::file_size(path, error) == static_cast<std::uintmax_t>(entry.size) && !error) {
        // Used now: the last to go when the cache is pruned.
        fs::last_write_time(path, fs::file_time_type::clock::now(), error);
        return file;
    }
    // The checks above may have set `error` for a missing file; clearing it keeps
    // makePrivateFolders() from seeing a stale failure.
    error.clear();
    makePrivateFolders(path.parent_path(), error);
    if (error) {
        throw BrowserError(
            tr("Can't create the folder “%1”: %2")
                .arg(fromLocalPath(path.parent_path()), QString::fromStdString(error.message())));
    }
    client.download(bucket.toStdString(), entry.key.toStdString(), path.string(),
                    std::move(progress), stop);
    return file;
}

void PreviewCache::prune(const QString& root, qint64 limit) {
    struct Copy {
        fs::path folder;
        fs::file_time_type used;
        std::uintmax_t bytes = 0;
    };
    std::vector<Copy> copies;
    std::uintmax_t total = 0;
    std::error_code error;
    for (const fs::directory_entry& folder : fs::directory_iterator(toLocalPath(root), error)) {
        // Only real directories count as copies; files and symlinks at the top level are skipped.
        if (!folder.is_directory(error) || folder.is_symlink(error)) continue;
        // Used when its newest file was written or last reused; an empty one when made.
        Copy copy{folder.path(), fs::file_time_type::min(), 0};
        bool empty = true;
        for (const fs::directory_entry& file :
             fs::recursive_directory_iterator(folder.path(), error)) {
            std::error_code ignored;
            // Per-file errors go to a throwaway code, so one unreadable entry does not end the
            // folder's scan.
            if (!file.is_regular_file(ignored)) continue;
            empty = false;
            copy.bytes += file.file_size(ignored);
            copy.used = std::max(copy.used, file.last_write_time(ignored));
        }
        // A folder with no files takes its own modification time as its use.
        if (empty) copy.used = folder.last_write_time(error);
        total += copy.bytes;
        copies.push_back(std::move(copy));
    }
    // Sorted ascending by use, so the least recently used copies are removed first.
    std::sort(copies.begin(), copies.end(),
              [](const Copy& a, const Copy& b) { return a.used < b.used; });
    // Copies used in the last minute are skipped even while the cache is over its limit, so a
    // fetch in progress is not removed from under it.
    const auto recent = fs::file_time_type::clock::now() - std::chrono::minutes(1);
    for (const Copy& copy : copies) {
        // A negative limit counts as zero, so every copy older than a minute goes.
        if (total <= static_cast<std::uintmax_t>(std::max<qint64>(limit, 0))) break;
        if (copy.used > recent) continue;
        std::error_code removal;
        fs::remove_all(copy.folder, removal);
        // The total drops only on a successful removal, so a copy that could not be removed keeps
        // counting and newer copies are removed in its place.
        if (!removal) total -= copy.bytes;
    }
}

}  // namespace vandrel
