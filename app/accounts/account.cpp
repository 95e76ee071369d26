/*
 * Converts an account record to and from its stored JSON form, and derives text and links from it.
 * toJson writes every member; fromJson reads one object back and rejects the whole record on any
 * missing required string or mistyped value; encodeList and decodeList apply these to a whole JSON
 * array. The id has two text forms: upper case for JSON and the keyring, lower case for transfer
 * records. qHash feeds in the same seven members that the defaulted operator== compares, so equal
 * accounts hash alike.
 */
#include "accounts/account.hpp"

#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include "kestovar/s3_encoding.hpp"

namespace vandrel {

namespace {

// Only the bare 36-character hex form with four hyphens passes the pattern, so braced or otherwise
// decorated text is refused here even though QUuid::fromString accepts braces.
std::optional<QUuid> uuidFromText(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!pattern.match(text).hasMatch()) return std::nullopt;
    return QUuid::fromString(text);
}

// A required string member; nothing when missing or not a string.
std::optional<QString> requiredString(const QJsonObject& object, const char* key) {
    QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

// An optional member that is missing or null takes its default.
bool isAbsent(const QJsonValue& value) {
    return value.isUndefined() || value.isNull();
}

}  // namespace

Account Account::make() {
    Account account;
    account.id = QUuid::createUuid();
    return account;
}

QString Account::idText(const QUuid& id) {
    // QUuid prints lower case, so upper-casing gives, e.g., 3F2504E0-4F89-11D3-9A0C-0305E82C3301.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::string Account::transferOwner(const QUuid& id) {
    // Keeps QUuid's own lower-case output, so this text differs from idText only in letter case.
    return id.toString(QUuid::WithoutBraces).toStdString();
}

std::optional<QUrl> Account::publicURL(const QString& bucket, const QString& key) const {
    auto found = publicDomains.constFind(bucket);
    if (found == publicDomains.constEnd()) return std::nullopt;
    QString domain = *found;
    // Only spaces and tabs are trimmed from the stored domain, from both ends; a domain that is
    // blank after trimming gives nothing.
    qsizetype start = 0, end = domain.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(domain[start]))
        ++start;
    while (end > start && blank(domain[end - 1]))
        --end;
    domain = domain.mid(start, end - start);
    if (domain.isEmpty()) return std::nullopt;
    if (!domain.contains(QLatin1String("://"))) domain.prepend(QLatin1String("https://"));
    while (domain.endsWith(u'/'))
        domain.chop(1);
    std::string encoded = kestovar::S3Encoding::encode(key.toStdString(), true);
    // Text that QUrl rejects in strict mode gives nothing rather than a half-parsed link.
    QUrl url(domain + u'/' + QString::fromStdString(encoded), QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    return url;
}

// publicDomains is copied into a nested JSON object keyed by bucket name, and the jurisdiction is
// written as its raw string value, the same text fromJson parses back.
QJsonObject Account::toJson() const {
    QJsonObject domains;
    for (auto it = publicDomains.constBegin(); it != publicDomains.constEnd(); ++it) {
        domains.insert(it.key(), it.value());
    }
    return QJsonObject{
        {QStringLiteral("id"), idText()},
        {QStringLiteral("name"), name},
        {QStringLiteral("accountID"), accountID},
        {QStringLiteral("accessKeyID"), accessKeyID},
        {QStringLiteral("jurisdiction"),
         QString::fromUtf8(std::string(kestovar::rawValue(jurisdiction)))},
        {QStringLiteral("pinnedBuckets"), QJsonArray::fromStringList(pinnedBuckets)},
        {QStringLiteral("publicDomains"), domains},
    };
}

// The four strings and a well-formed id are required. The three later members keep their defaults
// when absent or null, but fail the whole record when present with the wrong type, down to a
// single non-string bucket name or domain.
std::optional<Account> Account::fromJson(const QJsonObject& object) {
    auto idString = requiredString(object, "id");
    auto name = requiredString(object, "name");
    auto accountID = requiredString(object, "accountID");
    auto accessKeyID = requiredString(object, "accessKeyID");
    if (!idString || !name || !accountID || !accessKeyID) return std::nullopt;
    auto id = uuidFromText(*idString);
    if (!id) return std::nullopt;

    Account account;
    account.id = *id;
    account.name = *name;
    account.accountID = *accountID;
    account.accessKeyID = *accessKeyID;

    QJsonValue jurisdiction = object.value(QLatin1String("jurisdiction"));
    if (!isAbsent(jurisdiction)) {
        if (!jurisdiction.isString()) return std::nullopt;
        auto parsed = kestovar::jurisdictionFromRawValue(jurisdiction.toString().toStdString());
        if (!parsed) return std::nullopt;
        account.jurisdiction = *parsed;
    }

    QJsonValue pinned = object.value(QLatin1String("pinnedBuckets"));
    if (!isAbsent(pinned)) {
        if (!pinned.isArray()) return std::nullopt;
        for (const QJsonValue& bucket : pinned.toArray()) {
            if (!bucket.isString()) return std::nullopt;
            // Repeated bucket names are kept in the order they appear.
            account.pinnedBuckets.append(bucket.toString());
        }
    }

    QJsonValue domains = object.value(QLatin1String("publicDomains"));
    if (!isAbsent(domains)) {
        if (!domains.isObject()) return std::nullopt;
        QJsonObject map = domains.toObject();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            if (!it.value().isString()) return std::nullopt;
            account.publicDomains.insert(it.key(), it.value().toString());
        }
    }
    return account;
}

QByteArray Account::encodeList(const QList<Account>& accounts) {
    QJsonArray array;
    for (const Account& account : accounts)
        array.append(account.toJson());
    // An empty list encodes as an empty JSON array.
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<Account>> Account::decodeList(const QByteArray& bytes) {
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // A parse error, or a top-level value other than an array such as an object, rejects the
    // bytes; an empty array decodes to an empty list.
    if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
    QList<Account> accounts;
    for (const QJsonValue& element : document.array()) {
        if (!element.isObject()) return std::nullopt;
        auto account = fromJson(element.toObject());
        if (!account) return std::nullopt;
        accounts.append(std::move(*account));
    }
    return accounts;
}

// QMap iterates in key order, so two accounts with equal domain maps feed the hash the same
// sequence of pairs.
size_t qHash(const Account& account, size_t seed) {
    seed = qHashMulti(seed, account.id, account.name, account.accountID, account.accessKeyID,
                      static_cast<int>(account.jurisdiction), account.pinnedBuckets);
    for (auto it = account.publicDomains.constBegin(); it != account.publicDomains.constEnd();
         ++it) {
        seed = qHashMulti(seed, it.key(), it.value());
    }
    return seed;
}

}  // namespace vandrel
