// A folder of a bucket: the account, the bucket and the folder's key prefix.
#pragma once

#include <QString>
#include <QUuid>

namespace vandrel {

struct FolderRef {
    QUuid accountID;
    QString bucket;
    QString prefix;  // "" for the bucket's root, otherwise ending in "/"

    bool operator==(const FolderRef&) const = default;
};

}  // namespace vandrel
