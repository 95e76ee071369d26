// Where planned downloads land without replacing files already there: each item whose file
// exists (or that another item of the batch lands on) gets a free name in its folder,
// "report.pdf" becoming "report (1).pdf", "report (2).pdf" …. Touches the file system: call
// it off the GUI thread.
#pragma once

#include <QList>
#include <QString>

#include "transfers/download_item.hpp"

namespace vandrel {

class DownloadNames {
public:
    DownloadNames() = delete;

    // The relative paths of `items` that already exist below `folder`.
    static QStringList existing(const QList<DownloadItem>& items, const QString& folder);
    // `items` with every relative path that exists below `folder`, or that an earlier item
    // takes, replaced by the first free "name (n).ext" in the same subfolder.
    static QList<DownloadItem> keepingBoth(QList<DownloadItem> items, const QString& folder);
    // `items` with every relative path that an earlier item takes replaced as above (files
    // of the same name from different folders). Touches nothing.
    static QList<DownloadItem> distinct(QList<DownloadItem> items);
    // "name (n).ext" for "name.ext"; a name without extension (or starting with its only
    // ".") gets " (n)" at its end.
    static QString numbered(const QString& fileName, int n);
};

}  // namespace vandrel
