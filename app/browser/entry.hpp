// One row of the bucket browser: a folder (a common prefix of a listing) or an object.
#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <optional>

#include "kestovar/models.hpp"

namespace vandrel {

struct Entry {
    enum class Kind { folder, object };

    // A folder row for a common prefix as listed (ending in "/").
    static Entry folder(QString key);
    // An object row as listed.
    static Entry object(const kestovar::R2Object& object);

    Kind kind = Kind::object;
    QString key;  // the full key; a folder's ends in "/"
    qint64 size = 0;
    std::optional<QDateTime> modified;  // UTC; absent for folders
    std::optional<QString> etag;        // exactly as listed; absent for folders

    bool isFolder() const { return kind == Kind::folder; }
    const QString& id() const { return key; }
    // The last "/"-separated piece of the key, a folder's trailing "/" dropped first:
    // "photos/2024/" gives "2024", "photos/a.jpg" gives "a.jpg", "a//" gives "".
    QString name() const;
    QString sortName() const { return name().toLower(); }
    // Folders sort before every object, even an empty one.
    qint64 sortSize() const { return kind == Kind::folder ? -1 : size; }
    // The modification time, or the earliest date there is when absent.
    QDateTime sortModified() const;

    bool operator==(const Entry&) const = default;
};

size_t qHash(const Entry& entry, size_t seed = 0);

}  // namespace vandrel
