// One running Vandrel per user: the first instance listens on a local socket, and a later
// launch hands it its files and asks it to raise a window, then exits.
//
// The socket lives in the user's runtime folder ($XDG_RUNTIME_DIR, which only the user can
// enter; else a private folder below the temporary folder), is created with user-only access,
// and the server also checks the peer's user id, so only the same user can talk to it. A
// message is one line of JSON: {"files": [absolute paths]}; the answer is "ok".
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace vandrel {

class InstanceServer : public QObject {
    Q_OBJECT

public:
    explicit InstanceServer(QObject* parent = nullptr);
    ~InstanceServer() override;

    // The socket's path for this user.
    static QString socketPath();

    // Starts listening. False when another instance answers on the socket already (the
    // caller should forward to it); a stale socket left by a crash is replaced.
    bool listen();
    bool isListening() const;

signals:
    // A later launch handed over `files` (maybe none) and wants a window raised.
    void opened(const QStringList& files);

private:
    void accept();
    void read(QLocalSocket* socket);

    QLocalServer* server_;
};

// Hands `files` to the running instance. False when none answers within `timeoutMs`.
bool forwardToRunningInstance(const QStringList& files, int timeoutMs = 3000);

// The files of a launch's arguments as absolute local paths, in order: plain paths (relative
// ones against the current folder) and file: URLs; other URLs are dropped.
QStringList localFilesFromArguments(const QStringList& arguments);

}  // namespace vandrel
