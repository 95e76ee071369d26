// Facts about this build of the application: version, build number, website and update feed.
// Constants fixed when the program is built; safe to read from any thread.
#pragma once

#include <QString>
#include <QUrl>

namespace vandrel {

class AppInfo {
public:
    AppInfo() = delete;

    // The version of the CMake project, e.g. "0.1.0".
    static QString version();
    // The build number: the VANDREL_BUILD_NUMBER CMake setting when given, else the number of
    // commits in the git history the program was built from; empty when neither is known.
    static QString build();
    // The product website.
    static QUrl website();
    // The HTTPS address of the update feed (the VANDREL_UPDATE_FEED_URL CMake setting); empty
    // when this build has none, and then the updater offers no checks.
    static QUrl updateFeed();
};

}  // namespace vandrel
