/*
 * Returns build facts from macros in the generated build headers. The feed address is parsed once,
 * in strict mode, and kept in a function-local static.
 */
#include "updates/app_info.hpp"

#include "vandrel_build_config.hpp"
#include "vandrel_build_number.hpp"

namespace vandrel {

QString AppInfo::version() {
    return QStringLiteral(VANDREL_VERSION);
}

QString AppInfo::build() {
    return QStringLiteral(VANDREL_BUILD_NUMBER);
}

QUrl AppInfo::website() {
    return QUrl(QStringLiteral("https://vandrel.app/"));
}

QUrl AppInfo::updateFeed() {
    static const QUrl feed(QString::fromUtf8(VANDREL_UPDATE_FEED_URL), QUrl::StrictMode);
    return feed;
}

}  // namespace vandrel
