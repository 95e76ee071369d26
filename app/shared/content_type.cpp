/*
 * Looks the type up by the file name's extension only, never reading the file, in one database
 * that all calls share.
 */
#include "shared/content_type.hpp"

#include <QMimeDatabase>

namespace vandrel {

std::optional<std::string> contentTypeFor(const std::string& fileName) {
    static const QMimeDatabase database;
    QMimeType type =
        database.mimeTypeForFile(QString::fromStdString(fileName), QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault()) return std::nullopt;
    return type.name().toStdString();
}

}  // namespace vandrel
