/*
 * Checks a feed document's shape and compares versions as lists of numbers. versionNumbers is the
 * single parser behind both parse and compareVersions, so any version parse accepts is one
 * compareVersions can order.
 */
#include "updates/update_feed.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QStringList>

namespace vandrel {

namespace {

// The numbers of a version, or nothing when it is not "N(.N)*" with at most 9 digits each.
std::optional<QList<qint64>> versionNumbers(const QString& version) {
    if (version.isEmpty()) return std::nullopt;
    QList<qint64> numbers;
    for (const QString& part : version.split(QLatin1Char('.'))) {
        // Nine digits keep each part well inside qint64, so toLongLong cannot overflow. The
        // empty-part test refuses inputs such as "1..2" or "1.".
        if (part.isEmpty() || part.size() > 9) return std::nullopt;
        for (QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        }
        numbers.append(part.toLongLong());
    }
    return numbers;
}

}  // namespace

std::optional<int> compareVersions(const QString& a, const QString& b) {
    const auto left = versionNumbers(a), right = versionNumbers(b);
    if (!left || !right) return std::nullopt;
    const qsizetype count = std::max(left->size(), right->size());
    for (qsizetype i = 0; i < count; ++i) {
        // Missing parts count as 0: "1.2" against "1.2.0" compares 1 with 1, 2 with 2, then 0 with
        // 0, giving 0.
        const qint64 x = left->value(i, 0), y = right->value(i, 0);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

std::optional<UpdateFeed> UpdateFeed::parse(const QByteArray& bytes) {
    if (bytes.size() > maximumSize) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue version = object.value(QStringLiteral("version"));
    const QJsonValue url = object.value(QStringLiteral("url"));
    if (!version.isString() || !url.isString()) return std::nullopt;
    // The version is trimmed before it is checked, so " 0.2.0 " is accepted as "0.2.0"; the url is
    // not trimmed.
    UpdateFeed feed{version.toString().trimmed(), QUrl(url.toString(), QUrl::StrictMode)};
    if (!versionNumbers(feed.version)) return std::nullopt;
    if (!feed.url.isValid() || feed.url.scheme() != QLatin1String("https") ||
        feed.url.host().isEmpty())
        return std::nullopt;
    return feed;
}

}  // namespace vandrel
