// Turns browser rows into the objects a download fetches and where each one lands.
#pragma once

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <stop_token>

#include "browser/entry.hpp"
#include "kestovar/r2_client.hpp"
#include "transfers/download_item.hpp"

namespace vandrel {

class DownloadPlanner {
    Q_DECLARE_TR_FUNCTIONS(DownloadPlanner)

public:
    DownloadPlanner() = delete;

    // Blocking; run it off the GUI thread. An object gives itself, named by its name; a
    // folder gives every object below it at any depth (folder markers excepted), named by
    // its key relative to `prefix`, the folder shown, so the folder keeps its own name.
    // Throws BrowserError, and plans nothing, when an object's relative path could land
    // outside the download folder (absolute, or with an empty, "." or ".." component);
    // listing failures are thrown as they come.
    static QList<DownloadItem> plan(const kestovar::R2Client& client, const QString& bucket,
                                    const QString& prefix, const QList<Entry>& entries,
                                    std::stop_token stop = {});
};

}  // namespace vandrel
