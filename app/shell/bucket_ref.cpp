/*
 * Converts a bucket selection to and from its "account id/name" text and stores that text under
 * the lastBucket preference. Restoring drops any saved selection whose text does not parse or
 * whose account is no longer in the store.
 */
#include "shell/bucket_ref.hpp"

#include "accounts/account.hpp"
#include "accounts/account_store.hpp"
#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"

namespace vandrel {

QString BucketRef::text() const {
    return Account::idText(accountID) + QLatin1Char('/') + name;
}

// For "X/media/raw", where X is UUID text, the slash is the first "/" and the name is "media/raw".
std::optional<BucketRef> BucketRef::fromText(const QString& text) {
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    if (slash < 0) return std::nullopt;
    const QUuid id = QUuid::fromString(QStringView(text).left(slash));
    if (id.isNull()) return std::nullopt;
    return BucketRef{id, text.mid(slash + 1)};
}

// The hash combines both fields, matching the defaulted operator==, so BucketRef can be a QHash or
// QSet key.
size_t qHash(const BucketRef& ref, size_t seed) {
    return qHashMulti(seed, ref.accountID, ref.name);
}

std::optional<BucketRef> restoredSelection(const AccountStore& store) {
    const QVariant saved = Preferences::value(PreferenceKey::lastBucket);
    // A missing key yields an invalid QVariant and thus no selection.
    if (!saved.isValid()) return std::nullopt;
    std::optional<BucketRef> ref = BucketRef::fromText(saved.toString());
    if (!ref || !store.account(ref->accountID)) return std::nullopt;
    return ref;
}

void rememberSelection(const std::optional<BucketRef>& selection) {
    if (selection) {
        Preferences::setValue(PreferenceKey::lastBucket, selection->text());
    } else {
        Preferences::remove(PreferenceKey::lastBucket);
    }
}

}  // namespace vandrel
