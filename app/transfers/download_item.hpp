// One object to download, as planned by the browser and queued by the transfer center.
#pragma once

#include <QString>
#include <QtGlobal>

namespace vandrel {

struct DownloadItem {
    QString key;
    qint64 size = 0;  // as listed
    // Where the file goes below the chosen download folder, "/" between components. Never
    // absolute and never with an empty, "." or ".." component.
    QString relativePath;

    bool operator==(const DownloadItem&) const = default;
};

}  // namespace vandrel
