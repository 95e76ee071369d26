/*
 * Builds the clipboard links for finished uploads. forUploads looks up each upload's account
 * through the store and prefers its permanent public URL; otherwise it asks the account's client
 * for a presigned GET link with the configured expiry. text then renders each link with line and
 * joins them in upload order.
 */
#include "transfers/share_link.hpp"

#include <QStringList>
#include <optional>

#include "accounts/account_store.hpp"
#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"
#include "transfers/transfer.hpp"

namespace vandrel {

QList<ShareLink> ShareLink::forUploads(AccountStore& store, const QList<Transfer*>& uploads) {
    QList<ShareLink> links;
    for (const Transfer* upload : uploads) {
        std::optional<Account> account = store.account(upload->accountID());
        if (!account) continue;
        std::optional<QString> url;
        if (std::optional<QUrl> permanent = account->publicURL(upload->bucket(), upload->key())) {
            url = permanent->toString(QUrl::FullyEncoded);
        } else if (std::optional<kestovar::R2Client> client = store.client(upload->accountID())) {
            // A throwing presign leaves url empty, so only this upload goes without a link and the
            // rest of the list is still built.
            try {
                url = QString::fromStdString(client->presignedURL(
                    upload->bucket().toStdString(), upload->key().toStdString(), "GET",
                    Preferences::doubleValue(PreferenceKey::linkExpirySeconds)));
            } catch (...) {
                // An account ID that cannot form a host name signs nothing.
            }
        }
        // The name is the key's last path component: "photos/trip/cat.png" gives "cat.png", and a
        // key without '/' gives the whole key.
        if (url) links.append(ShareLink{upload->key().section(u'/', -1), *url});
    }
    return links;
}

QString ShareLink::line(LinkFormat format) const {
    // The two-argument arg fills both placeholders in one pass, so a "%2" inside the name is not
    // replaced by the url.
    if (format == LinkFormat::markdown) return QStringLiteral("![%1](%2)").arg(name, url);
    return url;
}

QString ShareLink::text(const QList<ShareLink>& links, LinkFormat format) {
    QStringList lines;
    for (const ShareLink& link : links)
        lines.append(link.line(format));
    return lines.join(u'\n');
}

}  // namespace vandrel
