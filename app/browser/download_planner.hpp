// Turns browser rows into the objects a download fetches and where each one lands.
#pragma once

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>
#include <stop_token>

#include "browser/entry.hpp"
#include "kestovar/r2_client.hpp"
#include "transfers/download_item.hpp"

namespace vandrel {

// What a download of some rows fetches, and the keys it leaves out.
struct DownloadPlan {
    QList<DownloadItem> items;
    // Keys whose relative path could land outside the download folder (absolute, or with an
    // empty, "." or ".." component): they are not fetched.
    QStringList refused;

    bool operator==(const DownloadPlan&) const = default;
};

class DownloadPlanner {
    Q_DECLARE_TR_FUNCTIONS(DownloadPlanner)

public:
    DownloadPlanner() = delete;

    // What a folder's objects are named relative to.
    enum class Base {
        shownFolder,  // the folder shown: a folder below it keeps the folders in between
        ownFolder,    // each folder's parent: rows found by a search, from many folders
    };

    // Blocking; run it off the GUI thread. An object gives itself, named by its name; a
    // folder gives every object below it at any depth (folder markers excepted), named by
    // its key relative to `prefix`, the folder shown (or to its own parent, by `base`), so
    // the folder keeps its own name. An object whose relative path could land outside the
    // download folder is refused, the others are planned all the same. Listing failures are
    // thrown as they come.
    static DownloadPlan plan(const kestovar::R2Client& client, const QString& bucket,
                             const QString& prefix, const QList<Entry>& entries,
                             std::stop_token stop = {}, Base base = Base::shownFolder);
    // What the alert about refused keys says; it lists the keys themselves below.
    static QString refusalText(const QStringList& refused);
};

}  // namespace vandrel
