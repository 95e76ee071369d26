/*
 * Decides what the preview of one object shows and produces it from a local copy of its bytes.
 * Names are classified through the type registry, and isOrInherits walks a type's ancestors so
 * that subtypes count too. contentOf then tries the image decoder for image names, the UTF-8
 * excerpt for text names, then a cached desktop thumbnail or a decode by content, and falls back
 * to the icon. Every image path goes through read, which refuses oversized declared dimensions and
 * scales down to the box, so callers never get an image larger than the box.
 */
#include "preview/preview_content.hpp"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeType>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QUrl>
#include <array>

#include "browser/browser_error.hpp"
#include "browser/file_icons.hpp"

namespace vandrel {

namespace {

// Extensions read as text even where the type registry knows no text type for them.
const std::array<QLatin1StringView, 12> kTextExtensions = {
    QLatin1StringView("md"),   QLatin1StringView("yaml"), QLatin1StringView("yml"),
    QLatin1StringView("toml"), QLatin1StringView("ini"),  QLatin1StringView("conf"),
    QLatin1StringView("env"),  QLatin1StringView("log"),  QLatin1StringView("csv"),
    QLatin1StringView("tsv"),  QLatin1StringView("vtt"),  QLatin1StringView("srt"),
};

// The type registered for the name's extension; invalid when there is none. Any thread.
QMimeType typeForName(const QString& name) {
    return FileIcons::mimeTypeFor(name);
}

// True when the type's name or any ancestor's name starts with `family`, or the type inherits
// `exact`. An invalid type and the registry's default type never match, so an unknown extension is
// neither image nor text.
bool isOrInherits(const QMimeType& type, QLatin1StringView family, QLatin1StringView exact) {
    if (!type.isValid() || type.isDefault()) return false;
    if (type.name().startsWith(family) || type.inherits(exact)) return true;
    const QStringList ancestors = type.allAncestors();
    for (const QString& ancestor : ancestors) {
        if (ancestor.startsWith(family)) return true;
    }
    return false;
}

QImage fitted(QImage image, QSize box) {
    if (image.isNull()) return image;
    // Only shrinks: a 5120×2880 image in a 2560×2560 box becomes 2560×1440, while an 800×600 image
    // is returned unchanged.
    if (image.width() > box.width() || image.height() > box.height()) {
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

QImage read(QImageReader& reader, QSize box) {
    // A declared 10000×8000 is 80,000,000 pixels, above kMaxImagePixels, so null is returned
    // before any pixel is decoded. The product is taken in 64 bits so that huge dimensions cannot
    // overflow int.
    const QSize declared = reader.size();
    if (declared.isValid() &&
        static_cast<qint64>(declared.width()) * declared.height() > kMaxImagePixels) {
        return {};
    }
    // When the plugin can scale while decoding, the full-size image is never built; fitted still
    // shrinks whatever size the reader returns.
    if (declared.isValid() && reader.supportsOption(QImageIOHandler::ScaledSize) &&
        (declared.width() > box.width() || declared.height() > box.height())) {
        reader.setScaledSize(declared.scaled(box, Qt::KeepAspectRatio));
    }
    // Formats that cannot tell their size up front are held by Qt's allocation limit.
    return fitted(reader.read(), box);
}

// The freedesktop thumbnail of `file`, when the desktop made one for its current version.
QImage cachedThumbnail(const QString& file, QSize box) {
    const QFileInfo info(file);
    // The cache file is named after the hex MD5 of the encoded URI of the absolute path, and the
    // same encoded bytes are compared with the PNG's Thumb::URI below.
    const QByteArray uri = QUrl::fromLocalFile(info.absoluteFilePath()).toEncoded();
    const QString name =
        QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) +
        QStringLiteral(".png");
    const QString root = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                         QStringLiteral("/thumbnails/");
    // Largest sizes are tried first, so the sharpest thumbnail wins. One whose Thumb::MTime
    // differs from the file's modification second is stale and skipped.
    for (const char* size : {"xx-large", "x-large", "large", "normal"}) {
        QImageReader reader(root + QLatin1String(size) + QLatin1Char('/') + name, "png");
        if (!reader.canRead()) continue;
        if (reader.text(QStringLiteral("Thumb::URI")).toUtf8() != uri) continue;
        if (reader.text(QStringLiteral("Thumb::MTime")) !=
            QString::number(info.lastModified().toSecsSinceEpoch())) {
            continue;
        }
        QImage image = read(reader, box);
        if (!image.isNull()) return image;
    }
    return {};
}

}  // namespace

PreviewContent PreviewContent::ofImage(QImage image) {
    PreviewContent content;
    content.kind = Kind::image;
    content.image = std::move(image);
    return content;
}

PreviewContent PreviewContent::ofText(QString text, bool truncated) {
    PreviewContent content;
    content.kind = Kind::text;
    content.text = std::move(text);
    content.truncated = truncated;
    return content;
}

PreviewContent PreviewContent::ofFailure(QString message) {
    PreviewContent content;
    content.kind = Kind::failed;
    content.message = std::move(message);
    return content;
}

PreviewContent PreviewContent::ofIcon() {
    PreviewContent content;
    content.kind = Kind::icon;
    return content;
}

bool PreviewRules::fetches(const Entry& entry) {
    // An object of exactly kPreviewFetchLimit bytes is still fetched; for objects this and
    // isTooLarge are complementary, and both are false for folders.
    return !entry.isFolder() && entry.size <= kPreviewFetchLimit;
}

bool PreviewRules::isTooLarge(const Entry& entry) {
    return !entry.isFolder() && entry.size > kPreviewFetchLimit;
}

QString PreviewRules::kind(const Entry& entry) {
    if (entry.isFolder()) return tr("Folder");
    const QMimeType type = typeForName(entry.name());
    if (!type.isValid() || type.comment().isEmpty()) return tr("Document");
    return type.comment();
}

bool PreviewRules::isImageName(const QString& name) {
    return isOrInherits(typeForName(name), QLatin1StringView("image/"),
                        QLatin1StringView("image/x-generic"));
}

bool PreviewRules::isTextName(const QString& name) {
    if (isOrInherits(typeForName(name), QLatin1StringView("text/"),
                     QLatin1StringView("text/plain"))) {
        return true;
    }
    // The fallback list is compared with the lower-cased extension, so its case does not matter.
    const QString extension = FileIcons::extension(name).toLower();
    for (QLatin1StringView known : kTextExtensions) {
        if (extension == known) return true;
    }
    return false;
}

std::optional<QString> PreviewRules::decodeExcerpt(const QByteArray& bytes) {
    const QByteArray head = bytes.left(kTextExcerptBytes);
    // Example: a 128 KiB head ending with the first two bytes of a three-byte character fails with
    // 0 and 1 bytes dropped and decodes with 2. The bound on head.size() means an empty input
    // decodes at once to empty text.
    for (qsizetype dropped = 0; dropped <= 3 && dropped <= head.size(); ++dropped) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(QByteArrayView(head).chopped(dropped));
        if (!decoder.hasError()) return text;
    }
    return std::nullopt;
}

PreviewContent PreviewRules::readText(const QString& file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        throw BrowserError(
            tr("Can't read “%1”: %2").arg(QFileInfo(file).fileName(), in.errorString()));
    }
    // One byte more than the excerpt tells truncation apart: a file of exactly 131,072 bytes is
    // not truncated, and one of 131,073 or more is.
    const QByteArray bytes = in.read(kTextExcerptBytes + 1);
    // An empty read without an error is an empty file and becomes empty text.
    if (bytes.isEmpty() && in.error() != QFileDevice::NoError) {
        throw BrowserError(
            tr("Can't read “%1”: %2").arg(QFileInfo(file).fileName(), in.errorString()));
    }
    std::optional<QString> text = decodeExcerpt(bytes);
    // Bytes that are not UTF-8 fall back to the icon rather than a failure.
    if (!text) return PreviewContent::ofIcon();
    return PreviewContent::ofText(std::move(*text), bytes.size() > kTextExcerptBytes);
}

QImage PreviewRules::decodeImage(const QString& file, QSize box, bool byContent) {
    QImageReader reader(file);
    // With true, only the bytes choose the format; contentOf passes false and thumbnail passes
    // true.
    reader.setDecideFormatFromContent(byContent);
    reader.setAutoTransform(true);
    if (!reader.canRead()) return {};
    return read(reader, box);
}

QImage PreviewRules::thumbnail(const QString& file, QSize box) {
    QImage image = cachedThumbnail(file, box);
    if (image.isNull()) image = decodeImage(file, box, true);
    return image;
}

PreviewContent PreviewRules::contentOf(const Entry& entry, const QString& file, QSize box) {
    const QString name = entry.name();
    // An image name whose decode fails is not given up on: the name is then checked as text, and
    // failing that, the file is decoded by content through thumbnail.
    if (isImageName(name)) {
        QImage image = decodeImage(file, box);
        if (!image.isNull()) return PreviewContent::ofImage(std::move(image));
    }
    if (isTextName(name)) return readText(file);
    QImage image = thumbnail(file, box);
    if (!image.isNull()) return PreviewContent::ofImage(std::move(image));
    return PreviewContent::ofIcon();
}

}  // namespace vandrel
