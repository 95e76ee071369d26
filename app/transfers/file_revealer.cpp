/*
 * Asks the desktop's file manager over D-Bus to show files selected. It falls back to opening
 * their common folder through an injectable URL opener when the bus is not connected or the call
 * fails. A non-empty reveal ends in one revealed signal: at once when the bus is down, otherwise
 * when the asynchronous call finishes. An empty list does nothing and emits nothing.
 */
#include "transfers/file_revealer.hpp"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace vandrel {

FileRevealer::FileRevealer(QObject* parent)
    : FileRevealer(QDBusConnection::sessionBus(), &QDesktopServices::openUrl, parent) {}

FileRevealer::FileRevealer(const QDBusConnection& bus, OpenUrl openUrl, QObject* parent)
    : QObject(parent), bus_(bus), openUrl_(std::move(openUrl)) {}

void FileRevealer::reveal(const QStringList& files) {
    if (files.isEmpty()) return;
    if (!bus_.isConnected()) {
        openFolderOf(files);
        emit revealed(false);
        return;
    }
    QStringList uris;
    for (const QString& file : files)
        uris.append(QString::fromUtf8(QUrl::fromLocalFile(file).toEncoded()));
    QDBusMessage show = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    show << uris << QString();  // no startup notification id
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(show), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, files](QDBusPendingCallWatcher* done) {
                const bool failed = done->isError();
                if (failed) openFolderOf(files);
                done->deleteLater();
                emit revealed(!failed);
            });
}

// Example: /a/b/x then /a/c/y: common starts as /a/b; /a/c does not start with "/a/b/", so common
// shortens to /a, which holds it. Comparing against common plus "/" keeps /a/bc from counting as
// inside /a/b. An empty list yields an empty string.
QString FileRevealer::commonFolder(const QStringList& files) {
    QString common;
    for (const QString& file : files) {
        QString folder = QFileInfo(file).absolutePath();
        if (common.isNull()) {
            common = folder;
            continue;
        }
        // Shorten the common folder until it holds this one too, component by component.
        while (folder != common &&
               !folder.startsWith(common.endsWith(u'/') ? common : common + u'/')) {
            QString parent = QFileInfo(common).absolutePath();
            // The root is its own parent, which would loop forever.
            if (parent == common) break;  // the root
            common = parent;
        }
    }
    return QDir::cleanPath(common);
}

void FileRevealer::openFolderOf(const QStringList& files) {
    // With no opener set the fallback does nothing, yet revealed(false) is still emitted.
    if (openUrl_) openUrl_(QUrl::fromLocalFile(commonFolder(files)));
}

}  // namespace vandrel
