/*
 * Turns the paths the user dropped into a flat list of upload entries. Each path is walked with
 * filesAt: each file found becomes an entry with its absolute path, key and size, and each skipped
 * entry becomes a refused one carrying a translated reason. A path whose name could not have been
 * UTF-8 is refused before any walk. An exception from one path's walk becomes a single refused
 * entry, so the remaining paths are still planned.
 */
#include "transfers/upload_plan.hpp"

#include <QDir>
#include <QFileInfo>
#include <exception>
#include <filesystem>
#include <system_error>

#include "shared/local_path.hpp"
#include "transfers/transfer_paths.hpp"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

void addFiles(const QString& path, std::vector<UploadPlan>& planned) {
    const fs::path location = toLocalPath(path);
    // A name that was not UTF-8 reaches us with U+FFFD in place of its bytes, and so names
    // nothing on disk: say why, rather than failing later on a file that is not there.
    std::error_code error;
    // Both tests are needed, since a real name may hold U+FFFD; only such a path that names
    // nothing is refused. symlink_status counts a dangling link as existing, and the error_code
    // overload does not throw.
    if (path.contains(QChar::ReplacementCharacter) &&
        !fs::exists(fs::symlink_status(location, error))) {
        const QString absolute = QFileInfo(path).absoluteFilePath();
        planned.push_back({absolute, QFileInfo(absolute).fileName(), 0,
                           UploadPlan::tr("Not uploaded: the path “%1” is not valid UTF-8, "
                                          "which object keys must be.")
                               .arg(absolute)});
        return;
    }
    const LocalFiles found = filesAt(location);
    for (const LocalFile& local : found.files) {
        std::error_code error;
        // A size that cannot be read is recorded as 0; the file is still planned, not refused.
        const auto size = fs::file_size(local.file, error);
        planned.push_back({QFileInfo(fromLocalPath(local.file)).absoluteFilePath(),
                           QString::fromStdString(local.relativePath),
                           error ? 0 : static_cast<std::int64_t>(size),
                           {}});
    }
    for (const SkippedPath& skipped : found.skipped) {
        const QString name = QString::fromStdString(skipped.name);
        QString why;
        if (skipped.reason == SkippedPath::Reason::invalidName) {
            why = UploadPlan::tr(
                      "Not uploaded: the name “%1” is not valid UTF-8, which object "
                      "keys must be.")
                      .arg(name);
        } else {
            why = UploadPlan::tr("Not uploaded: could not read “%1”: %2")
                      .arg(name, QString::fromStdString(skipped.error));
        }
        planned.push_back(
            {QFileInfo(fromLocalPath(skipped.path)).absoluteFilePath(), name, 0, why});
    }
}

}  // namespace

std::vector<UploadPlan> UploadPlan::of(const QStringList& paths) {
    std::vector<UploadPlan> planned;
    for (const QString& path : paths) {
        try {
            addFiles(path, planned);
        } catch (const std::exception& e) {
            // The exception's what() text is read as local 8-bit text.
            planned.push_back(unreadable(path, QString::fromLocal8Bit(e.what())));
        }
    }
    return planned;
}

UploadPlan UploadPlan::unreadable(const QString& path, const QString& error) {
    const QFileInfo info(QDir::cleanPath(path));
    return {info.absoluteFilePath(), info.fileName(), 0,
            tr("Not uploaded: could not read “%1”: %2").arg(info.fileName(), error)};
}

}  // namespace vandrel
