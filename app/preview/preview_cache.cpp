#include "preview/preview_cache.hpp"

#include <QByteArray>
#include <QCryptographicHash>
#include <QStandardPaths>
#include <filesystem>
#include <system_error>

#include "browser/browser_error.hpp"
#include "shared/local_path.hpp"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

constexpr int kIdentityBytes = 12;
constexpr qsizetype kMaxFileNameBytes = 255;  // NAME_MAX of Linux file systems
constexpr qsizetype kMaxExtensionBytes = 32;

}  // namespace

QString PreviewCache::root() {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
           QStringLiteral("/Preview");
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
    if (name.toUtf8().size() <= kMaxFileNameBytes) return name;
    QString extension;
    qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && name.sliced(dot).toUtf8().size() <= kMaxExtensionBytes) {
        extension = name.sliced(dot);
    }
    QString stem = name.left(name.size() - extension.size());
    const qsizetype room = kMaxFileNameBytes - extension.toUtf8().size();
    while (stem.toUtf8().size() > room) {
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
    if (fs::is_regular_file(path, error) &&
        fs::file_size(path, error) == static_cast<std::uintmax_t>(entry.size) && !error) {
        return file;
    }
    error.clear();
    fs::create_directories(path.parent_path(), error);
    if (error) {
        throw BrowserError(
            tr("Can't create the folder “%1”: %2")
                .arg(fromLocalPath(path.parent_path()), QString::fromStdString(error.message())));
    }
    client.download(bucket.toStdString(), entry.key.toStdString(), path.string(),
                    std::move(progress), stop);
    return file;
}

}  // namespace vandrel
