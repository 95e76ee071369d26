#include "shell/instance_channel.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QUrl>

namespace vandrel {

namespace {

// A message longer than this is not ours.
constexpr qint64 kMaxMessage = 4 * 1024 * 1024;
constexpr char kName[] = "vandrel-instance";

bool peerIsThisUser(const QLocalSocket* socket) {
    struct ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials,
                   &length) != 0)
        return false;
    return credentials.uid == geteuid();
}

}  // namespace

InstanceServer::InstanceServer(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &InstanceServer::accept);
}

InstanceServer::~InstanceServer() {
    server_->close();
}

QString InstanceServer::socketPath() {
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QFileInfo(runtime).isDir()) {
        // A folder of our own that only we may enter.
        runtime = QDir::temp().filePath(QStringLiteral("vandrel-%1").arg(geteuid()));
        QDir().mkpath(runtime);
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
    }
    return QDir(runtime).filePath(QString::fromLatin1(kName));
}

bool InstanceServer::listen() {
    const QString path = socketPath();
    if (server_->listen(path)) return true;
    if (server_->serverError() != QAbstractSocket::AddressInUseError) return false;
    // Someone answers: another instance. Nobody answers: a socket left by a crash.
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(1000)) return false;
    QLocalServer::removeServer(path);
    return server_->listen(path);
}

bool InstanceServer::isListening() const {
    return server_->isListening();
}

void InstanceServer::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!peerIsThisUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        read(socket);
    }
}

void InstanceServer::read(QLocalSocket* socket) {
    if (socket->bytesAvailable() > kMaxMessage) {
        socket->abort();
        return;
    }
    if (!socket->canReadLine()) return;
    const QByteArray line = socket->readLine(kMaxMessage);
    const QJsonDocument message = QJsonDocument::fromJson(line);
    if (!message.isObject()) {
        socket->abort();
        return;
    }
    QStringList files;
    for (const QJsonValue& file : message.object().value(QStringLiteral("files")).toArray()) {
        const QString path = file.toString();
        if (QDir::isAbsolutePath(path)) files.append(QDir::cleanPath(path));
    }
    socket->write("ok\n");
    socket->flush();
    emit opened(files);
}

bool forwardToRunningInstance(const QStringList& files, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(InstanceServer::socketPath());
    if (!socket.waitForConnected(timeoutMs)) return false;
    QJsonObject message{{QStringLiteral("files"), QJsonArray::fromStringList(files)}};
    socket.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs)) return false;
    }
    return socket.readLine().trimmed() == "ok";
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
