// Local file names between Qt strings and std::filesystem paths, in the file system's own
// encoding (QFile::encodeName), so a name that is not valid UTF-8 survives the round trip.
#pragma once

#include <QFile>
#include <QString>
#include <filesystem>

namespace vandrel {

inline std::filesystem::path toLocalPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

inline QString fromLocalPath(const std::filesystem::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

}  // namespace vandrel
