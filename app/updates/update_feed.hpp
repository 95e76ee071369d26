// The update feed: a small JSON document naming the newest version and the page to get it,
//
//   {"version": "0.2.0", "url": "https://example.org/vandrel/0.2.0"}
//
// and the numeric comparison of version strings. Plain values; any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

namespace vandrel {

struct UpdateFeed {
    QString version;  // dot-separated numbers, e.g. "0.2.0"
    QUrl url;         // the release's page, always https

    // Feeds larger than this are refused unread.
    static constexpr qsizetype maximumSize = 64 * 1024;

    // Nothing when the bytes are not such a document: not a JSON object, no "version" made of
    // dot-separated numbers, no "url" that is an absolute https address, or too large.
    // Other members are ignored.
    static std::optional<UpdateFeed> parse(const QByteArray& bytes);
};

// Compares two versions number by number ("0.10.0" is newer than "0.9.3"; "1.2" equals
// "1.2.0"): negative when a is older, zero when equal, positive when newer. Nothing when
// either is not made of dot-separated numbers.
std::optional<int> compareVersions(const QString& a, const QString& b);

}  // namespace vandrel
