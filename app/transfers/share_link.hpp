// A link to an uploaded file as it goes on the clipboard.
#pragma once

#include <QList>
#include <QString>

#include "settings/link_format.hpp"

namespace vandrel {

class AccountStore;
class Transfer;

struct ShareLink {
    QString name;  // the file name: the key's last path component
    QString url;   // the link's full, encoded text

    // The bare link, or the Markdown image reference "![name](url)".
    QString line(LinkFormat format) const;
    // A link for each finished upload, in order: the permanent one when its account has a
    // public domain for the bucket, else a presigned GET link living linkExpirySeconds. An
    // upload whose account is gone, or cannot sign, has none.
    static QList<ShareLink> forUploads(AccountStore& store, const QList<Transfer*>& uploads);
    // One line per link, in order, joined by "\n" (no trailing newline).
    static QString text(const QList<ShareLink>& links, LinkFormat format);
};

}  // namespace vandrel
