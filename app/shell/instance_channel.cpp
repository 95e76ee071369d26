/*
 * Keeps a single running instance per user over a local socket in the runtime folder, with a lock
 * file that decides which process listens. The first process to take the lock removes any leftover
 * socket and listens. Later launches use forwardToRunningInstance() to pass their file arguments
 * and then can exit. On each connection both sides check that the peer has this user's id. The
 * server sends a greeting line, the client sends one compact JSON line {"files":[...]}, and the
 * server answers "ok" and emits opened() with the absolute paths.
 */
#include "shell/instance_channel.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QUrl>

namespace vandrel {

namespace {

// A message longer than this is not ours.
constexpr qint64 kMaxMessage = 4 * 1024 * 1024;
constexpr char kName[] = "vandrel-instance";
constexpr char kLockName[] = "vandrel-instance.lock";
constexpr char kGreeting[] = "vandrel\n";

// SO_PEERCRED reports the connected process's credentials; a failed lookup counts as a stranger.
bool peerIsThisUser(const QLocalSocket& socket) {
    struct ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials,
                   &length) != 0)
        return false;
    return credentials.uid == geteuid();
}

// Reads one line within the time left on `clock`; empty when none arrives.
QByteArray readLine(QLocalSocket& socket, const QDeadlineTimer& clock) {
    while (!socket.canReadLine()) {
        // Waits are capped by the deadline; a buffer past kMaxMessage without a newline gives up
        // rather than growing further.
        if (clock.hasExpired() || !socket.waitForReadyRead(int(clock.remainingTime()))) return {};
        if (socket.bytesAvailable() > kMaxMessage) return {};
    }
    return socket.readLine(kMaxMessage);
}

}  // namespace

InstanceServer::InstanceServer(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {
    // UserAccessOption restricts the socket file to the owner, in addition to the peer check on
    // each connection.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &InstanceServer::accept);
}

InstanceServer::~InstanceServer() {
    server_->close();
}

QString InstanceServer::checkPrivateFolder(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    // EEXIST is accepted so that an existing folder is checked below instead of failing.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return tr("Cannot create the folder %1: %2.")
            .arg(path, QString::fromLocal8Bit(strerror(errno)));
    struct stat status {};
    // lstat does not follow a symlink, so a link placed at the path fails the folder test.
    if (::lstat(native.constData(), &status) != 0)
        return tr("Cannot read the folder %1: %2.")
            .arg(path, QString::fromLocal8Bit(strerror(errno)));
    if (!S_ISDIR(status.st_mode)) return tr("%1 is not a folder.").arg(path);
    if (status.st_uid != geteuid()) return tr("The folder %1 belongs to another user.").arg(path);
    // A folder with mode 0755 fails, because 0755 & 077 is 055, and is reported as "mode 755".
    if ((status.st_mode & 077) != 0)
        return tr("Other users may enter the folder %1 (mode %2).")
            .arg(path, QString::number(status.st_mode & 07777, 8));
    return {};
}

QString InstanceServer::runtimeFolder(QString* error) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // XDG_RUNTIME_DIR is used only when it is set and names an existing folder.
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) return runtime;
    // A folder of our own that only we may enter; another user may have made it first, to
    // receive the file lists of our launches, so it is checked, never repaired.
    const QString fallback = QStringLiteral("/tmp/vandrel-%1").arg(geteuid());
    const QString problem = checkPrivateFolder(fallback);
    if (error) *error = problem;
    // An empty return means no usable folder; the reason is in *error when asked for.
    return problem.isEmpty() ? fallback : QString();
}

QString InstanceServer::socketPath() {
    const QString folder = runtimeFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QString::fromLatin1(kName));
}

QString InstanceServer::lockPath() {
    const QString folder = runtimeFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QString::fromLatin1(kLockName));
}

InstanceServer::Claim InstanceServer::listen() {
    if (server_->isListening()) return Claim::listening;
    error_.clear();
    const QString folder = runtimeFolder(&error_);
    if (folder.isEmpty()) return Claim::failed;
    auto lock = std::make_unique<QLockFile>(QDir(folder).filePath(QString::fromLatin1(kLockName)));
    // Held for the whole run: only a lock whose process is gone is stale.
    lock->setStaleLockTime(0);
    // tryLock(0) does not wait; LockFailedError means another live process holds it, while any
    // other error is a file problem.
    if (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::LockFailedError) return Claim::heldElsewhere;
        error_ = tr("Cannot create the lock file in %1.").arg(folder);
        return Claim::failed;
    }
    // The lock is ours, so a socket left there belongs to an instance that crashed.
    const QString path = QDir(folder).filePath(QString::fromLatin1(kName));
    QLocalServer::removeServer(path);
    if (!server_->listen(path)) {
        error_ = server_->errorString();
        return Claim::failed;
    }
    // The lock is kept only after listening succeeds; on failure it is released when the local
    // unique_ptr goes away.
    lock_ = std::move(lock);
    return Claim::listening;
}

bool InstanceServer::isListening() const {
    return server_->isListening();
}

void InstanceServer::accept() {
    // All pending connections are drained, since one signal may cover several.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!peerIsThisUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The socket is captured raw; it is deleted on disconnect, which also ends its readyRead
        // connection.
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        socket->write(kGreeting);
        socket->flush();
        // Data may already be buffered before readyRead is connected, so the socket is read once
        // right away.
        read(socket);
    }
}

void InstanceServer::read(QLocalSocket* socket) {
    if (socket->bytesAvailable() > kMaxMessage) {
        socket->abort();
        return;
    }
    // A partial line waits for the next readyRead.
    if (!socket->canReadLine()) return;
    const QByteArray line = socket->readLine(kMaxMessage);
    const QJsonDocument message = QJsonDocument::fromJson(line);
    if (!message.isObject()) {
        socket->abort();
        return;
    }
    QStringList files;
    // A missing or non-array "files" gives an empty list, and opened() is still emitted with it.
    for (const QJsonValue& file : message.object().value(QStringLiteral("files")).toArray()) {
        const QString path = file.toString();
        // Relative paths are dropped, since the sender's working folder is unknown here.
        if (QDir::isAbsolutePath(path)) files.append(QDir::cleanPath(path));
    }
    socket->write("ok\n");
    socket->flush();
    emit opened(files);
}

bool forwardToRunningInstance(const QStringList& files, int timeoutMs) {
    const QString path = InstanceServer::socketPath();
    if (path.isEmpty()) return false;
    const QDeadlineTimer clock(timeoutMs);
    QLocalSocket socket;
    // The instance holding the lock may not listen yet: try again until the time is up.
    for (;;) {
        socket.connectToServer(path);
        // The wait is at least 1 ms, because a zero or negative value is not a bounded wait for
        // QLocalSocket.
        if (socket.waitForConnected(int(qMax<qint64>(clock.remainingTime(), 1)))) break;
        socket.abort();
        // Attempts repeat every 100 ms; with a 1000 ms timeout that is about nine connection tries
        // before giving up.
        if (clock.remainingTime() < 100) return false;
        QThread::msleep(100);
    }
    if (!peerIsThisUser(socket)) return false;
    // The greeting proves the listener speaks this protocol before any paths are sent.
    if (readLine(socket, clock) != kGreeting) return false;
    QJsonObject message{{QStringLiteral("files"), QJsonArray::fromStringList(files)}};
    socket.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
    if (!socket.waitForBytesWritten(int(qMax<qint64>(clock.remainingTime(), 1)))) return false;
    // Only an "ok" reply within the same deadline counts as delivered.
    return readLine(socket, clock).trimmed() == "ok";
}

QStringList localFilesFromArguments(const QStringList& arguments) {
    QStringList files;
    for (const QString& argument : arguments) {
        if (argument.isEmpty()) continue;
        const QUrl url(argument);
        if (argument.contains(QStringLiteral("://")) ||
            argument.startsWith(QStringLiteral("file:"))) {
            if (url.isLocalFile()) files.append(QDir::cleanPath(url.toLocalFile()));
            continue;
        }
        files.append(QDir::cleanPath(QFileInfo(argument).absoluteFilePath()));
    }
    return files;
}

}  // namespace vandrel
