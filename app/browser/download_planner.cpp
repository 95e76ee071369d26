#include "browser/download_planner.hpp"

#include <optional>
#include <string>

#include "browser/browser_error.hpp"
#include "transfers/transfer_paths.hpp"

namespace vandrel {

namespace {

constexpr int kPageSize = 1000;

// The path of `key` below the folder shown: the shown prefix dropped. A folder that is not
// below the shown prefix is taken relative to its own parent, so it still keeps its name.
QString relativeTo(const QString& prefix, const Entry& folder, const QString& key) {
    if (key.startsWith(prefix)) return key.mid(prefix.size());
    QString parent = folder.key.left(folder.key.size() - folder.name().size() - 1);
    return key.mid(parent.size());
}

bool isSafe(const QString& relativePath) {
    // The same rule that places every downloaded file: anything it refuses could land
    // outside the chosen folder.
    return localPathFor({}, relativePath.toStdString()).has_value();
}

}  // namespace

QList<DownloadItem> DownloadPlanner::plan(const kestovar::R2Client& client, const QString& bucket,
                                          const QString& prefix, const QList<Entry>& entries,
                                          std::stop_token stop) {
    const std::string bucketName = bucket.toStdString();
    QList<DownloadItem> items;
    for (const Entry& entry : entries) {
        if (!entry.isFolder()) {
            items.append(DownloadItem{entry.key, entry.size, entry.name()});
            continue;
        }
        std::optional<std::string> token;
        do {
            kestovar::R2ListPage page = client.listObjects(bucketName, entry.key.toStdString(),
                                                           std::nullopt, token, kPageSize, stop);
            for (const kestovar::R2Object& object : page.objects) {
                if (object.key.ends_with('/')) continue;  // a folder marker
                QString key = QString::fromStdString(object.key);
                items.append(DownloadItem{key, object.size, relativeTo(prefix, entry, key)});
            }
            token = std::move(page.nextContinuationToken);
        } while (token);
    }

    QStringList refused;
    for (const DownloadItem& item : items) {
        if (!isSafe(item.relativePath)) refused.append(item.key);
    }
    if (refused.size() == 1) {
        throw BrowserError(tr("Can't download “%1”: its name would place the file outside the "
                              "download folder.")
                               .arg(refused.first()));
    }
    if (!refused.isEmpty()) {
        throw BrowserError(tr("Can't download %1 objects: their names would place the files "
                              "outside the download folder, e.g. “%2”.")
                               .arg(QString::number(refused.size()), refused.first()));
    }
    return items;
}

}  // namespace vandrel
