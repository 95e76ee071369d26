// Which planned uploads would replace an object already in the target folder, and the names
// "Keep Both" gives them.
//
// A planned key directly in the folder is compared with the folder's listed rows; a key below
// a subfolder (whose content is not listed) is asked of the service with one HEAD, and only
// when that subfolder is listed at all: nothing can exist below a subfolder the listing does
// not show. Without a listing, or with one that has more pages, every key not found among the
// rows is asked. find() blocks on the network: call it off the GUI thread.
#pragma once

#include <QCoreApplication>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <stop_token>
#include <vector>

#include "kestovar/r2_client.hpp"
#include "transfers/upload_plan.hpp"

namespace vandrel {

// The rows a browser lists in the folder: names of objects and of subfolders, no slashes.
struct ListedFolder {
    QSet<QString> objects;
    QSet<QString> folders;
    bool complete = true;  // false while more pages remain to be listed
};

struct UploadConflicts {
    Q_DECLARE_TR_FUNCTIONS(UploadConflicts)

public:
    std::vector<UploadPlan> plan;
    // Indexes into plan of the entries whose key names an existing object, in plan order.
    std::vector<std::size_t> existing;

    // Compares `plan` (relative paths below `prefix`) with `listed` and, where that cannot
    // tell, with HEAD requests through `client`. A HEAD failing other than with 404 throws.
    static UploadConflicts find(std::vector<UploadPlan> plan,
                                const std::optional<ListedFolder>& listed,
                                const std::optional<kestovar::R2Client>& client,
                                const QString& bucket, const QString& prefix,
                                std::stop_token stop = {});

    // The question for the user: "“a.txt” already exists in “inbox”." or "N items already
    // exist in “inbox”.", `place` being the folder's (or the bucket's) name.
    QString question(const QString& place) const;
    // The plan with the existing entries left out.
    std::vector<UploadPlan> skipping() const;
    // The plan with each existing entry renamed to the first free "name 2.ext", "name 3.ext" …
    // in its subfolder: free of the listed rows, the objects found and every other planned
    // key.
    std::vector<UploadPlan> keepingBoth(const std::optional<ListedFolder>& listed) const;

    // "name N.ext" for "name.ext"; a name without an extension (or whose only "." starts it)
    // gets " N" at its end. `relativePath` may hold subfolders; only its last part changes.
    static QString numbered(const QString& relativePath, int n);
};

}  // namespace vandrel
