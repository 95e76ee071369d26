// What the path bar's field (Go to Folder, Ctrl+L) names: a folder of the bucket shown, or
// perhaps an object there, or a place in another bucket. It accepts
//   folder/sub/            a folder, from the bucket's root ("/folder/sub/" alike)
//   bucket/folder/         the same, led by the bucket's own name
//   r2://bucket/key        a link as the library and the CLI write it (s3:// alike)
// and an empty text or the bucket's name alone for the root. A text that does not end in "/"
// may be an object's key: the caller asks the service, opens its folder and selects it when
// it exists, and otherwise opens the folder `text/`.
#pragma once

#include <QString>
#include <optional>

namespace vandrel {

struct GoToTarget {
    // The bucket named by an r2:// or s3:// address that is not the one shown.
    std::optional<QString> otherBucket;
    // The folder to open ("" for the root, else ending in "/").
    QString prefix;
    // The object's key when the text may name one (it did not end in "/"); prefix is then
    // the folder it would be.
    std::optional<QString> key;

    // The folder holding `key` ("" at the root).
    static QString folderOf(const QString& key);
    static GoToTarget parse(const QString& text, const QString& bucket);

    bool operator==(const GoToTarget&) const = default;
};

}  // namespace vandrel
