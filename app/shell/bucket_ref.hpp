// One bucket of one account: what a main window has selected, and its remembered form under
// the preference lastBucket ("UUID/bucket name").
#pragma once

#include <QHashFunctions>
#include <QString>
#include <QUuid>
#include <optional>

namespace vandrel {

class AccountStore;

struct BucketRef {
    QUuid accountID;
    QString name;

    // The account id as upper-case UUID text, "/", and the name.
    QString text() const;
    // Splits at the first "/": the part before must be a UUID, everything after is the name
    // (which may hold further "/"). Nothing when there is no "/" or no UUID.
    static std::optional<BucketRef> fromText(const QString& text);

    bool operator==(const BucketRef&) const = default;
};

size_t qHash(const BucketRef& ref, size_t seed = 0);

// The selection remembered under lastBucket, when its account still exists in `store`.
// Whether the bucket still exists is not looked up.
std::optional<BucketRef> restoredSelection(const AccountStore& store);
// Remembers `selection` under lastBucket, or removes the key when there is none.
void rememberSelection(const std::optional<BucketRef>& selection);

}  // namespace vandrel
