// What the preview of one row shows, and the rules that decide it: which rows are fetched at
// all (objects of at most 20 MiB), which names count as images and as text, the text excerpt
// (the first 128 KiB, repaired when the cut falls inside a UTF-8 character), and image
// decoding with a pixel limit, so that a small file declaring huge dimensions is refused
// before anything is allocated.
//
// No widgets. The functions that read files block on the disk and run off the GUI thread;
// they share nothing, and a PreviewContent (QImage is implicitly shared) may be handed from
// that thread to the GUI thread.
#pragma once

#include <QCoreApplication>
#include <QImage>
#include <QSize>
#include <QString>
#include <QtGlobal>
#include <optional>

#include "browser/entry.hpp"

namespace vandrel {

// Objects larger than this are never fetched for a preview (20 MiB).
inline constexpr qint64 kPreviewFetchLimit = 20 * 1024 * 1024;
// The text shown of a text file: its first 128 KiB.
inline constexpr qint64 kTextExcerptBytes = 128 * 1024;
// Images declaring more pixels than this are not decoded (the icon is shown instead).
inline constexpr qint64 kMaxImagePixels = 60'000'000;

struct PreviewContent {
    enum class Kind { loading, image, text, failed, icon };

    static PreviewContent ofImage(QImage image);
    static PreviewContent ofText(QString text, bool truncated);
    static PreviewContent ofFailure(QString message);
    static PreviewContent ofIcon();

    Kind kind = Kind::loading;
    QImage image;            // image
    QString text;            // text
    bool truncated = false;  // text: the file is longer than what is shown
    QString message;         // failed
};

class PreviewRules {
    Q_DECLARE_TR_FUNCTIONS(PreviewRules)

public:
    PreviewRules() = delete;

    // True for objects of at most kPreviewFetchLimit bytes; folders and larger objects show
    // their icon without any request.
    static bool fetches(const Entry& entry);
    // True when the object is too large to be fetched here (the icon says so).
    static bool isTooLarge(const Entry& entry);
    // "Folder"; for an object the description of the type registered for its name's
    // extension, or "Document" when there is none.
    static QString kind(const Entry& entry);
    // The type registered for the name's extension is an image type.
    static bool isImageName(const QString& name);
    // The type registered for the name's extension is text (source code included), or the
    // extension, in any case, is one of md, yaml, yml, toml, ini, conf, env, log, csv, tsv,
    // vtt, srt.
    static bool isTextName(const QString& name);

    // The first kTextExcerptBytes of `bytes` as UTF-8. When they do not decode, up to three
    // bytes are dropped from the end, one at a time (a character cut at the boundary); when
    // that does not help either, nothing: the bytes are not text.
    static std::optional<QString> decodeExcerpt(const QByteArray& bytes);
    // Reads at most kTextExcerptBytes + 1 bytes of `file`: text, truncated when the file is
    // longer; the icon when the bytes are not UTF-8. Throws BrowserError when the file cannot
    // be read. Blocking.
    static PreviewContent readText(const QString& file);

    // The image in `file`, scaled down to fit `box`, decoded by the in-process image plugins;
    // null when it cannot be read or declares more than kMaxImagePixels pixels. The format
    // comes from the file's name, or from its bytes when `byContent`. Blocking.
    static QImage decodeImage(const QString& file, QSize box, bool byContent = false);
    // The desktop's thumbnail of `file` from the freedesktop thumbnail cache (made earlier by
    // the desktop's own thumbnailers, never here), or else the file decoded by the image
    // plugins whatever its name; null when neither gives one. Runs no other program.
    static QImage thumbnail(const QString& file, QSize box);

    // What the preview shows once the object's bytes are in `file`: the image for image
    // names, the text excerpt for text names, else a thumbnail, else the icon. Throws
    // BrowserError when a text file cannot be read. Blocking.
    static PreviewContent contentOf(const Entry& entry, const QString& file, QSize box);
};

}  // namespace vandrel
