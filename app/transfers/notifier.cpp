/*
 * Posts a desktop notification through org.freedesktop.Notifications when uploads or downloads
 * finish, with the count in the title and any failures in the body. post skips it when the
 * notifyWhenDone preference is off (it defaults to on) or while the application is in front. The
 * call is sent asynchronously and its answer ignored.
 */
#include "transfers/notifier.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QGuiApplication>
#include <QStringList>
#include <QVariantMap>

#include "settings/application_identity.hpp"
#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"

namespace vandrel {

void Notifier::uploadFinished(int count, int failed, bool copied) {
    QString body;
    // A failure count replaces the clipboard note rather than being added to it.
    if (failed > 0) {
        body = tr("%n failed.", nullptr, failed);
    } else if (copied) {
        body = tr("The link is on the clipboard.");
    }
    // Example: count 3, failed 1, copied true gives title "Uploaded 3 files" and body "1 failed."
    post(tr("Uploaded %n files", nullptr, count), body);
}

void Notifier::downloadFinished(int count, int failed) {
    post(tr("Downloaded %n files", nullptr, count),
         failed > 0 ? tr("%n failed.", nullptr, failed) : QString());
}

void Notifier::post(const QString& title, const QString& body) {
    if (!Preferences::boolValue(PreferenceKey::notifyWhenDone, true)) return;
    if (applicationIsFrontmost()) return;

    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    const QString entry = QString::fromUtf8(ApplicationIdentity::desktopEntry);
    // replaces_id 0: always a new notification; expire_timeout -1: the server's default.
    notify << QString::fromUtf8(ApplicationIdentity::displayName) << uint(0) << entry << title
           << body << QStringList() << QVariantMap{{QStringLiteral("desktop-entry"), entry}}
           << qint32(-1);
    // The answer (the notification's id, or an error) is of no use here.
    QDBusConnection::sessionBus().asyncCall(notify);
}

bool Notifier::applicationIsFrontmost() {
    // Without a QGuiApplication there is no window state to ask, so it counts as not in front and
    // notifications are posted.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    // Both are needed: the application active and one of its windows holding focus.
    return QGuiApplication::applicationState() == Qt::ApplicationActive &&
           QGuiApplication::focusWindow() != nullptr;
}

}  // namespace vandrel
