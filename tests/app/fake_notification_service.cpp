#include "fake_notification_service.hpp"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QTest>

namespace vandrel::testing {

namespace {

// Serves as both the bus name and the interface name in settle().
const char* const kService = "org.freedesktop.Notifications";
const char* const kPath = "/org/freedesktop/Notifications";
const char* const kConnectionName = "fake-notification-service";
const char* const kMarker = "fake-notification-service marker";

}  // namespace

FakeNotificationService::FakeNotificationService()
    : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                         QString::fromLatin1(kConnectionName))) {
    // The && chain stops at the first failed step, which leaves registered_ false.
    registered_ =
        bus_.isConnected() &&
        bus_.registerObject(QString::fromLatin1(kPath), this, QDBusConnection::ExportAllSlots) &&
        bus_.registerService(QString::fromLatin1(kService));
}

FakeNotificationService::~FakeNotificationService() {
    bus_.unregisterService(QString::fromLatin1(kService));
    bus_.unregisterObject(QString::fromLatin1(kPath));
    QDBusConnection::disconnectFromBus(QString::fromLatin1(kConnectionName));
}

bool FakeNotificationService::waitForCount(int count) {
    // qWaitFor runs the event loop, so incoming D-Bus calls are dispatched while it waits, for up
    // to 10 seconds.
    return QTest::qWaitFor([&] { return received_.size() >= count; }, 10'000);
}

bool FakeNotificationService::settle() {
    QDBusMessage marker =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kService), QStringLiteral("Notify"));
    // The arguments follow Notify's signature in order, and the marker text goes in the summary,
    // where Notify looks for it.
    marker << QString() << uint(0) << QString() << QString::fromLatin1(kMarker) << QString()
           << QStringList() << QVariantMap() << qint32(-1);
    // Goes out on the default session connection and not on bus_, so it queues behind whatever the
    // application already sent there. The reply is ignored.
    QDBusConnection::sessionBus().asyncCall(marker);
    // markers_ counts markers sent and markersSeen_ counts markers received. A second settle()
    // waits for markersSeen_ >= 2.
    const int expected = ++markers_;
    return QTest::qWaitFor([&] { return markersSeen_ >= expected; }, 10'000);
}

uint FakeNotificationService::Notify(const QString& appName, uint replacesID, const QString& icon,
                                     const QString& summary, const QString& body,
                                     const QStringList&, const QVariantMap& hints, int) {
    // Markers also use ids, so the ids in received() can skip numbers.
    const uint id = nextID_++;
    if (summary == QLatin1String(kMarker)) {
        ++markersSeen_;
    } else {
        received_.append(Notification{appName, replacesID, icon, summary, body, hints, id});
    }
    return id;
}

QStringList FakeNotificationService::GetCapabilities() {
    return {QStringLiteral("body")};
}

// Does nothing, since no test closes a notification.
void FakeNotificationService::CloseNotification(uint) {}

QString FakeNotificationService::GetServerInformation(QString& vendor, QString& version,
                                                      QString& protocolVersion) {
    vendor = QStringLiteral("Vandrel tests");
    version = QStringLiteral("1");
    protocolVersion = QStringLiteral("1.2");
    return QStringLiteral("fake");
}

}  // namespace vandrel::testing
