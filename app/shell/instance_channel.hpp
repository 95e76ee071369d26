// One running Vandrel per user: the first instance holds a lock file and listens on a local
// socket beside it; a later launch hands it its files and asks it to raise a window, then
// exits. While the lock is held by a live process a launch never becomes a second instance:
// it hands over its files or fails with a clear message.
//
// Both live in the user's runtime folder ($XDG_RUNTIME_DIR, which only the user can enter;
// else /tmp/vandrel-UID, which must be a folder of ours with mode 0700). The socket is created
// with user-only access, the server checks the peer's user id, and the client checks the
// server's, so only the same user can talk either way.
//
// The conversation: the server greets with "vandrel\n" when it accepts; only then the client
// sends one line of JSON, {"files": [absolute paths]}, and the server answers "ok\n". A client
// that gets no greeting in time sends nothing, so a frozen instance that wakes up later does
// not upload files the launch already reported as not handed over.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace vandrel {

class InstanceServer : public QObject {
    Q_OBJECT

public:
    enum class Claim {
        listening,      // this process is the instance
        heldElsewhere,  // a live instance holds the lock: forward to it
        failed,         // no safe runtime folder, or no socket: see errorString()
    };

    explicit InstanceServer(QObject* parent = nullptr);
    ~InstanceServer() override;

    // The runtime folder for this user, created when it is the fallback below /tmp; empty (and
    // `error` set) when it is not safe to use.
    static QString runtimeFolder(QString* error = nullptr);
    // Checks (and creates, 0700, when missing) `path` as a private folder of this user: a real
    // folder (no symbolic link), owned by us, with no access for group or others. An empty
    // text when it may be used; else why not.
    static QString checkPrivateFolder(const QString& path);
    // The socket's and the lock's paths for this user; empty when there is no safe folder.
    static QString socketPath();
    static QString lockPath();

    // Takes the lock (a stale one left by a crash is taken over) and starts listening, once.
    Claim listen();
    bool isListening() const;
    QString errorString() const { return error_; }

signals:
    // A later launch handed over `files` (maybe none) and wants a window raised.
    void opened(const QStringList& files);

private:
    void accept();
    void read(QLocalSocket* socket);

    QLocalServer* server_;
    std::unique_ptr<QLockFile> lock_;
    QString error_;
};

// Hands `files` to the running instance, trying to reach it until `timeoutMs` have passed
// (it may be starting). False when none answers in that time.
bool forwardToRunningInstance(const QStringList& files, int timeoutMs = 5000);

// The files of a launch's arguments as absolute local paths, in order: plain paths (relative
// ones against the current folder) and file: URLs; other URLs are dropped.
QStringList localFilesFromArguments(const QStringList& arguments);

}  // namespace vandrel
