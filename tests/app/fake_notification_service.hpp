// An org.freedesktop.Notifications server inside the test process, on a connection of its own
// to the private session bus that with_keyring.sh provides (a bus that starts no services,
// so no real notification daemon can answer instead).
#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace vandrel::testing {

class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Notification {
        QString appName;
        uint replacesID = 0;
        QString icon;
        QString summary;
        QString body;
        QVariantMap hints;
        uint id = 0;  // the id this server gave it
    };

    // Owns the service name; isRegistered() says whether that worked.
    FakeNotificationService();
    ~FakeNotificationService() override;
    bool isRegistered() const { return registered_; }

    // Every notification received, oldest first, without the markers of settle().
    const QList<Notification>& received() const { return received_; }
    // Waits until at least `count` notifications have arrived.
    bool waitForCount(int count);
    // Sends a marker notification through the application's own session-bus connection and
    // waits for it: whatever the application sent before has arrived by then.
    bool settle();

public slots:
    uint Notify(const QString& appName, uint replacesID, const QString& icon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int timeout);
    QStringList GetCapabilities();
    void CloseNotification(uint id);
    QString GetServerInformation(QString& vendor, QString& version, QString& protocolVersion);

private:
    QDBusConnection bus_;
    bool registered_ = false;
    QList<Notification> received_;
    uint nextID_ = 1;
    int markers_ = 0;
    int markersSeen_ = 0;
};

}  // namespace vandrel::testing
