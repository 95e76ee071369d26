// Turns what the user pasted into the browser into local files to upload. Copied files and
// folders (text/uri-list) are used where they are; otherwise a copied picture is written as
// "Pasted yyyy-MM-dd HH.mm.ss.png" into a fresh folder below the temporary folder, the
// folder readable by the user only (0700) and the file too (0600). The picture is decoded
// and encoded off the GUI thread.
//
// Nothing usable on the clipboard gives an empty list; a folder or file that cannot be
// written fails the future with a BrowserError. discardWhenUploaded removes a picture once
// its upload is done with it.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QImage>
#include <QSet>
#include <QString>
#include <QStringList>

class QMimeData;

namespace vandrel {

class Transfer;

class PastedFiles {
public:
    PastedFiles() = delete;

    // Pictures with more pixels than this are not pasted (a small file may declare huge
    // dimensions).
    static constexpr qint64 maxPixels = 16384LL * 16384LL;

    // Reads `data` (the clipboard's) on the GUI thread and finishes off it. A picture is
    // written as `pictureName` ("Pasted <timestamp>.png" when empty) into a fresh folder below
    // `temporaryRoot` (the temporary folder when empty).
    static QFuture<QStringList> read(const QMimeData* data, const QString& pictureName = {},
                                     const QString& temporaryRoot = {});
    // The files and folders copied in a file manager, in clipboard order; empty unless every
    // item of the list is a local file.
    static QStringList copiedFiles(const QMimeData* data);

    // "2025-03-07 14.05.09": the local time, digits and separators independent of the
    // user's locale.
    static QString timestamp(const QDateTime& time);
    // "Pasted <timestamp>.png", or with " 2", " 3" … before ".png": the first not in `taken`
    // (the names used in the folder the picture goes to), so two pastes in one second keep
    // both pictures.
    static QString fileName(const QDateTime& time, const QSet<QString>& taken);

    // Whether `data` offers a picture (in-process, or as PNG, TIFF, JPEG, BMP, GIF or WebP
    // bytes).
    static bool holdsPicture(const QMimeData* data);
    // Whether `data` holds something read() can use (files, or a picture).
    static bool canPaste(const QMimeData* data);

    // Deletes the picture read() wrote for `upload`, and its folder, once the upload has
    // finished or its transfer is gone (a failed one stays for a retry until its row goes).
    static void discardWhenUploaded(Transfer* upload);
    // Deletes a picture read() wrote, and its folder.
    static void discard(const QString& picture);
};

}  // namespace vandrel
