#include "browser/go_to_target.hpp"

namespace vandrel {

QString GoToTarget::folderOf(const QString& key) {
    const qsizetype slash = key.lastIndexOf(QLatin1Char('/'));
    // The slash is kept, so "a/b/c.txt" gives "a/b/", and a key with no slash gives the root "".
    return slash < 0 ? QString() : key.left(slash + 1);
}

GoToTarget GoToTarget::parse(const QString& text, const QString& bucket) {
    GoToTarget target;
    QString path = text.trimmed();
    bool addressed = false;
    for (const QLatin1StringView scheme :
         {QLatin1StringView("r2://"), QLatin1StringView("s3://")}) {
        if (path.startsWith(scheme, Qt::CaseInsensitive)) {
            path = path.mid(scheme.size());
            const qsizetype slash = path.indexOf(QLatin1Char('/'));
            const QString named = slash < 0 ? path : path.left(slash);
            path = slash < 0 ? QString() : path.mid(slash + 1);
            if (named != bucket) target.otherBucket = named;
            addressed = true;
            break;
        }
    }
    if (!addressed) {
        if (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
        // Led by the bucket's own name, as the crumbs read.
        if (path == bucket) {
            path.clear();
        } else if (path.startsWith(bucket + QLatin1Char('/'))) {
            // Only a whole first segment matches: with the bucket "b", "bb/x" stays as it is.
            path = path.mid(bucket.size() + 1);
        }
    }
    if (path.isEmpty() || path.endsWith(QLatin1Char('/'))) {
        target.prefix = path;
    } else {
        target.key = path;
        target.prefix = path + QLatin1Char('/');
    }
    return target;
}

}  // namespace vandrel
