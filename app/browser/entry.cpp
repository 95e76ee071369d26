/*
 * Builds browser rows from listing results and derives each row's display name, sort date and hash
 * from its fields.
 */
#include "browser/entry.hpp"

#include <QHashFunctions>

namespace vandrel {

Entry Entry::folder(QString key) {
    Entry entry;
    entry.kind = Kind::folder;
    entry.key = std::move(key);
    return entry;
}

Entry Entry::object(const kestovar::R2Object& object) {
    Entry entry;
    entry.kind = Kind::object;
    entry.key = QString::fromStdString(object.key);
    entry.size = object.size;
    if (object.lastModified) {
        // The time point's tick count is read as milliseconds since the epoch, in UTC.
        entry.modified = QDateTime::fromMSecsSinceEpoch(
            object.lastModified->time_since_epoch().count(), Qt::UTC);
    }
    if (object.etag) entry.etag = QString::fromStdString(*object.etag);
    return entry;
}

QString Entry::name() const {
    QString path = key;
    // Without a slash lastIndexOf gives -1 and mid(0) keeps the whole key.
    if (kind == Kind::folder && !path.isEmpty()) path.chop(1);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QDateTime Entry::sortModified() const {
    if (modified) return *modified;
    // Built once; undated entries sort before every dated one in ascending order.
    static const QDateTime distantPast(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    return distantPast;
}

size_t qHash(const Entry& entry, size_t seed) {
    // Hashes every field that operator== compares, with presence flags so an absent value differs
    // from one holding a default.
    return qHashMulti(seed, static_cast<int>(entry.kind), entry.key, entry.size,
                      entry.modified.has_value(), entry.modified.value_or(QDateTime()),
                      entry.etag.has_value(), entry.etag.value_or(QString()));
}

}  // namespace vandrel
