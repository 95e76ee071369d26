/*
 * Turns clipboard data into local paths to upload. A list made only of local file URLs is returned
 * as it is. Otherwise a picture is taken on the GUI thread, from the first non-empty bytes in
 * kImageFormats order or from the in-process image. A background task checks it against maxPixels
 * and writes it as PNG into a new UUID-named 0700 folder. Failure to make that folder or write the
 * file throws BrowserError inside the task, failing the future. discard and discardWhenUploaded
 * remove the picture and its folder afterwards.
 */
#include "browser/pasted_files.hpp"

#include <sys/stat.h>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QLocale>
#include <QMimeData>
#include <QUrl>
#include <QUuid>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "browser/browser_error.hpp"
#include "shared/background.hpp"
#include "transfers/transfer.hpp"

namespace vandrel {

namespace {

// Picture formats taken from the clipboard as bytes, in order of preference.
const char* const kImageFormats[] = {"image/png",  "image/tiff", "image/x-tiff", "image/bmp",
                                     "image/jpeg", "image/gif",  "image/webp"};

// Why a folder could not be made, in a few words.
QString whyNoFolder(const std::error_code& error) {
    // Known errno values get a short translated phrase. Anything else falls back to the system's
    // own message.
    switch (error.value()) {
        case ENOTDIR:
        case EEXIST:  // a file where the folder would go
            return QCoreApplication::translate("PastedFiles", "Not a folder");
        case EACCES:
        case EPERM:
            return QCoreApplication::translate("PastedFiles", "Permission denied");
        case EROFS:
            return QCoreApplication::translate("PastedFiles", "The disk is read-only");
        case ENOSPC:
        case EDQUOT:
            return QCoreApplication::translate("PastedFiles", "The disk is full");
        default:
            return QString::fromLocal8Bit(error.message());
    }
}

}  // namespace

QStringList PastedFiles::copiedFiles(const QMimeData* data) {
    QStringList paths;
    if (!data->hasUrls()) return paths;
    const QList<QUrl> urls = data->urls();
    for (const QUrl& url : urls) {
        // One non-local or empty URL voids the whole list, so a mixed clipboard gives nothing
        // rather than part of it.
        if (!url.isLocalFile() || url.toLocalFile().isEmpty()) return {};
        paths.append(url.toLocalFile());
    }
    return paths;
}

namespace {

// Decodes a picture, refusing one that declares more than maxPixels.
QImage decode(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The declared size is asked for before any pixels are decoded. A picture declaring
    // 20000×20000 (400 million pixels, above 268435456) is refused before its memory is allocated.
    // An invalid size skips this test and relies on the check after decoding.
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > PastedFiles::maxPixels) return {};
    QImage image;
    if (!reader.read(&image)) return {};
    return image;
}

}  // namespace

QString PastedFiles::timestamp(const QDateTime& time) {
    return QLocale::c().toString(time.toLocalTime(), QStringLiteral("yyyy-MM-dd HH.mm.ss"));
}

QString PastedFiles::fileName(const QDateTime& time, const QSet<QString>& taken) {
    const QString stem = QStringLiteral("Pasted ") + timestamp(time);
    QString name = stem + QStringLiteral(".png");
    // Counting starts at 2: with "Pasted T.png" and "Pasted T 2.png" taken, the result is "Pasted
    // T 3.png".
    for (int n = 2; taken.contains(name); ++n)
        name = stem + QStringLiteral(" %1.png").arg(n);
    return name;
}

bool PastedFiles::holdsPicture(const QMimeData* data) {
    if (!data) return false;
    if (data->hasImage()) return true;
    for (const char* format : kImageFormats) {
        if (data->hasFormat(QLatin1String(format))) return true;
    }
    return false;
}

bool PastedFiles::canPaste(const QMimeData* data) {
    // Files come first. A list holding any non-local item gives no files and falls through to the
    // picture test.
    return data && (!copiedFiles(data).isEmpty() || holdsPicture(data));
}

QFuture<QStringList> PastedFiles::read(const QMimeData* data, const QString& pictureName,
                                       const QString& temporaryRoot) {
    if (!data) return QtFuture::makeReadyFuture(QStringList());
    if (QStringList files = copiedFiles(data); !files.isEmpty())
        return QtFuture::makeReadyFuture(files);

    // The clipboard is read here, on the GUI thread; the work on the bytes happens off it.
    QByteArray bytes;
    for (const char* format : kImageFormats) {
        if (data->hasFormat(QLatin1String(format))) {
            bytes = data->data(QLatin1String(format));
            // A format that is offered but empty moves on to the next one in order of preference.
            if (!bytes.isEmpty()) break;
        }
    }
    QImage image;
    // The in-process image is used only when no bytes were found. It is taken here, on this
    // thread, like the bytes.
    if (bytes.isEmpty()) {
        if (!data->hasImage()) return QtFuture::makeReadyFuture(QStringList());
        image = qvariant_cast<QImage>(data->imageData());
        if (image.isNull()) return QtFuture::makeReadyFuture(QStringList());
    }
    const QString root = temporaryRoot.isEmpty() ? QDir::tempPath() : temporaryRoot;
    // With no name given, the timestamp name is built against an empty taken set, so it never gets
    // a number. The fresh folder keeps it apart from any other paste.
    const QString name =
        pictureName.isEmpty() ? fileName(QDateTime::currentDateTime(), {}) : pictureName;
    // The lambda holds its own copies of bytes, image, root and name, so the clipboard may change
    // while the task runs.
    return runInBackground([bytes, image, root, name]() -> QStringList {
        const QImage picture = image.isNull() ? decode(bytes) : image;
        if (picture.isNull()) return {};
        // This repeats the pixel limit for the in-process image and for bytes whose header gave no
        // size.
        if (qint64(picture.width()) * picture.height() > maxPixels) return {};
        // A picture from the clipboard is the user's own: no one else may read it, not even
        // while it is being written (the folder is private, the file too).
        const QString folder =
            QDir(root).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        std::error_code failed;
        // The root is created first if it is missing. mkdir then makes the private folder itself
        // with 0700, and an already existing folder fails with errno.
        std::filesystem::create_directories(root.toStdString(), failed);
        if (!failed && ::mkdir(QFile::encodeName(folder).constData(), 0700) != 0)
            failed = std::error_code(errno, std::generic_category());
        if (failed) {
            throw BrowserError(
                QCoreApplication::translate("PastedFiles", "Couldn't create the folder “%1”: %2")
                    .arg(folder, whyNoFolder(failed)));
        }
        const QString path = QDir(folder).filePath(name);
        QFile file(path);
        QImageWriter writer(&file, "png");
        // NewOnly refuses an existing file, and the permissions apply at creation, so the file is
        // owner-only from its first byte.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                       QFile::ReadOwner | QFile::WriteOwner) ||
            !writer.write(picture) || !file.flush()) {
            // The file's error is preferred. Only when the file reports none does the writer's
            // error explain the failure.
            const QString why =
                file.error() != QFileDevice::NoError ? file.errorString() : writer.errorString();
            file.close();
            // The partial file and its folder are removed before the error reaches the future.
            discard(path);
            throw BrowserError(QCoreApplication::translate("PastedFiles", "Couldn't write “%1”: %2")
                                   .arg(path, why));
        }
        return {path};
    });
}

void PastedFiles::discard(const QString& picture) {
    QFile::remove(picture);
    // QDir::rmdir removes only an empty folder, so one still holding other files stays.
    QDir().rmdir(QFileInfo(picture).absolutePath());
}

void PastedFiles::discardWhenUploaded(Transfer* upload) {
    const QString picture = upload->localPath();
    // Once uploaded, or when its row goes (failed or cancelled, and cleared, or at exit).
    QObject::connect(upload, &Transfer::stateChanged, upload, [upload, picture] {
        // A state change discards the picture only when the upload has finished. Failed or
        // cancelled uploads keep the file for a retry, and the transfer's destruction removes it
        // in any case.
        if (upload->state().kind() == TransferState::Kind::finished) discard(picture);
    });
    // There is no context object: the lambda holds only the path and runs while the transfer is
    // being destroyed.
    QObject::connect(upload, &QObject::destroyed, [picture] { discard(picture); });
}

}  // namespace vandrel
