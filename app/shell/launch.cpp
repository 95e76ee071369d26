/*
 * Reads the command line, answering --help and --version before any Qt object exists. It then
 * names the application and claims the single-instance lock. A later launch hands its files to the
 * running instance and exits. The first launch keeps the server, opens the files and a first
 * window, and runs the event loop.
 */
#include "shell/launch.hpp"

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstring>
#include <memory>

#include "settings/application_identity.hpp"
#include "shell/instance_channel.hpp"
#include "shell/vandrel_app.hpp"
#include "updates/app_info.hpp"

namespace vandrel {

namespace {

constexpr char kUsage[] =
    "usage: vandrel [FILE|URL...]\n"
    "\n"
    "Opens Vandrel, the desktop client for Cloudflare R2. Files and folders given are\n"
    "uploaded into the folder shown in the window; when Vandrel runs already, they go to it.\n"
    "\n"
    "  --help      show this text\n"
    "  --version   show the version\n";

}  // namespace

int launch(int argc, char** argv, const LaunchHooks& hooks) {
    QStringList arguments;
    bool endOfOptions = false;
    // Options are matched only before a "--" argument. After it every argument is kept as a file,
    // so `vandrel -- --help` yields the argument list ["--help"]. Any other text, including
    // unknown options such as "-x", is kept as a file argument too.
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (!endOfOptions && std::strcmp(argument, "--") == 0) {
            endOfOptions = true;
        } else if (!endOfOptions && std::strcmp(argument, "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (!endOfOptions && std::strcmp(argument, "--version") == 0) {
            std::printf("vandrel %s\n", QString(AppInfo::version()).toUtf8().constData());
            return 0;
        } else {
            arguments.append(QString::fromLocal8Bit(argument));
        }
    }
    const QStringList files = localFilesFromArguments(arguments);

    // These identity setters run before `application` is constructed, so the QApplication exists
    // with them already set.
    QApplication::setOrganizationName(QString::fromUtf8(ApplicationIdentity::settingsOrganization));
    QApplication::setApplicationName(QString::fromUtf8(ApplicationIdentity::settingsApplication));
    QApplication::setApplicationDisplayName(QString::fromUtf8(ApplicationIdentity::displayName));
    // The installed desktop entry (packaging/vandrel.desktop), so the desktop matches the
    // windows to their launcher.
    QApplication::setDesktopFileName(QString::fromUtf8(ApplicationIdentity::desktopEntry));
    QApplication application(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/vandrel.svg")));

    // Only the process that holds the lock becomes the instance; a later launch hands its
    // files to it or ends with a message, never opening a second window on the same profile.
    auto server = std::make_unique<InstanceServer>();
    // Each of the three Claim values is handled. Only `listening` goes on past the switch. The
    // others return before a window or VandrelApp is made, with exit code 0 after a successful
    // hand-over and 1 otherwise.
    switch (server->listen()) {
        case InstanceServer::Claim::listening:
            break;
        case InstanceServer::Claim::heldElsewhere:
            if (forwardToRunningInstance(files)) return 0;
            std::fprintf(
                stderr, "vandrel: %s\n",
                qUtf8Printable(InstanceServer::tr("Vandrel is running but does not answer.")));
            return 1;
        case InstanceServer::Claim::failed:
            std::fprintf(stderr, "vandrel: %s\n", qUtf8Printable(server->errorString()));
            return 1;
    }

    VandrelApp app;
    // The server moves into the app, which from then on owns the lock and the socket.
    // `hooks.started` runs before the files are opened and before the first window.
    app.listenForLaunches(std::move(server));
    if (hooks.started) hooks.started(app);
    app.openFiles(files);
    app.newWindow();
    return application.exec();
}

}  // namespace vandrel
