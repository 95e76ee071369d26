#include "browser/download_planner.hpp"

#include <optional>
#include <string>

#include "transfers/transfer_paths.hpp"

namespace vandrel {

namespace {

constexpr int kPageSize = 1000;

// The path of `key` below the folder shown: the shown prefix dropped. A folder that is not
// below the shown prefix (or any folder, with Base::ownFolder) is taken relative to its own
// parent, so it still keeps its name.
QString relativeTo(const QString& prefix, const Entry& folder, const QString& key,
                   DownloadPlanner::Base base) {
    if (base == DownloadPlanner::Base::shownFolder && key.startsWith(prefix))
        return key.mid(prefix.size());
    QString parent = folder.key.left(folder.key.size() - folder.name().size() - 1);
    return key.mid(parent.size());
}

bool isSafe(const QString& relativePath) {
    // The same rule that places every downloaded file: anything it refuses could land
    // outside the chosen folder.
    return localPathFor({}, relativePath.toStdString()).has_value();
}

}  // namespace

DownloadPlan DownloadPlanner::plan(const kestovar::R2Client& client, const QString& bucket,
                                   const QString& prefix, const QList<Entry>& entries,
                                   std::stop_token stop, Base base) {
    const std::string bucketName = bucket.toStdString();
    DownloadPlan plan;
    const auto add = [&plan](DownloadItem item) {
        if (isSafe(item.relativePath)) {
            plan.items.append(std::move(item));
        } else {
            plan.refused.append(item.key);
        }
    };
    for (const Entry& entry : entries) {
        if (!entry.isFolder()) {
            add(DownloadItem{entry.key, entry.size, entry.name()});
            continue;
        }
        std::optional<std::string> token;
        do {
            kestovar::R2ListPage page = client.listObjects(bucketName, entry.key.toStdString(),
                                                           std::nullopt, token, kPageSize, stop);
            for (const kestovar::R2Object& object : page.objects) {
                if (object.key.ends_with('/')) continue;  // a folder marker
                QString key = QString::fromStdString(object.key);
                add(DownloadItem{key, object.size, relativeTo(prefix, entry, key, base)});
            }
            token = std::move(page.nextContinuationToken);
        } while (token);
    }
    return plan;
}

QString DownloadPlanner::refusalText(const QStringList& refused) {
    if (refused.size() == 1) {
        return tr("“%1” was not downloaded: its name would place the file outside the download "
                  "folder.")
            .arg(refused.first());
    }
    return tr("These %1 objects were not downloaded: their names would place the files outside "
              "the download folder.")
        .arg(refused.size());
}

}  // namespace vandrel
