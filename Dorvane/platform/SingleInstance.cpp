#include "platform/SingleInstance.h"

#include "platform/PathNames.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

// Wire format, both directions on one connection:
//   client -> primary: 4-byte big-endian length, then that many bytes of JSON
//                      {"open": [absolute paths], "activationToken": "..."};
//                      an empty list asks for a reopen; the token is optional.
//   primary -> client: one byte 'K' once the message was taken.
// A connection that sends nothing usable within a few seconds is dropped.

namespace {

constexpr char ackByte = 'K';
constexpr int connectionTimeoutMs = 5000;

bool isPrivateDirectory(const QString &path)
{
    struct stat st {
    };
    if (::lstat(PathNames::toDisk(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

} // namespace

QString SingleInstance::defaultName()
{
    return QStringLiteral("quillon-%1").arg(::getuid());
}

QString SingleInstance::defaultDirectory()
{
    // $XDG_RUNTIME_DIR is the user's own 0700 folder on every systemd desktop.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.startsWith(QLatin1Char('/')) && isPrivateDirectory(runtime))
        return runtime;

    // Otherwise a folder of our own under /tmp; another user could have made
    // it first, so it is used only when it is ours and closed to others.
    const QString fallback = QDir::tempPath() + QLatin1Char('/') + defaultName();
    if (::mkdir(PathNames::toDisk(fallback).constData(), 0700) != 0 && errno != EEXIST)
        return {};
    return isPrivateDirectory(fallback) ? fallback : QString();
}

SingleInstance::SingleInstance(QObject *parent) : SingleInstance(defaultDirectory(), defaultName(), parent) {}

SingleInstance::SingleInstance(const QString &directory, const QString &name, QObject *parent)
    : QObject(parent)
    , m_directory(directory)
    , m_name(name)
{
}

SingleInstance::~SingleInstance()
{
    release();
}

QString SingleInstance::socketPath() const
{
    return m_directory.isEmpty() ? QString() : m_directory + QLatin1Char('/') + m_name;
}

QString SingleInstance::lockPath() const
{
    return m_directory.isEmpty() ? QString() : socketPath() + QStringLiteral(".lock");
}

bool SingleInstance::tryBecomePrimary()
{
    if (m_primary)
        return true;
    if (m_directory.isEmpty()) {
        // No safe place for the socket: run on our own.
        m_primary = true;
        return true;
    }

    auto lock = std::make_unique<QLockFile>(lockPath());
    // Only a dead owner makes the lock stale, never its age.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() != QLockFile::LockFailedError) {
            // The folder refuses the lock file: nobody else can hold it either.
            qWarning("single instance: cannot create %s", qPrintable(lockPath()));
            m_primary = true;
            return true;
        }
        return false;
    }

    // We own the lock, so a socket file still there was left by a crashed
    // primary; nobody listens on it.
    QLocalServer::removeServer(socketPath());
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socketPath())) {
        qWarning("single instance: cannot listen on %s: %s", qPrintable(socketPath()),
                 qPrintable(server->errorString()));
        delete server;
        // Keep the lock: we are still the primary, later starts just cannot
        // reach us and run on their own.
    } else {
        m_server = server;
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    }
    m_lock = std::move(lock);
    m_primary = true;
    return true;
}

void SingleInstance::release()
{
    if (m_server) {
        m_server->close(); // also removes the socket file
        delete m_server;
        m_server = nullptr;
    }
    if (m_lock) {
        m_lock->unlock();
        m_lock.reset();
    }
    m_primary = false;
}

void SingleInstance::acceptConnections()
{
    while (m_server && m_server->hasPendingConnections()) {
        QLocalSocket *socket = m_server->nextPendingConnection();
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        auto *timeout = new QTimer(socket);
        timeout->setSingleShot(true);
        connect(timeout, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        timeout->start(connectionTimeoutMs);
        // Data may have arrived with the connection.
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

void SingleInstance::readFrom(QLocalSocket *socket)
{
    // The socket's own buffer holds the bytes until the whole message is there.
    if (socket->property("quillonDone").toBool())
        return;
    if (socket->bytesAvailable() < 4)
        return;
    uchar header[4];
    socket->peek(reinterpret_cast<char *>(header), 4);
    const quint32 length = qFromBigEndian<quint32>(header);
    if (length > maximumMessageBytes) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    if (socket->bytesAvailable() < qint64(length) + 4)
        return;
    socket->read(4);
    const QByteArray payload = socket->read(length);

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()
        || !document.object().value(QLatin1String("open")).isArray()) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->setProperty("quillonDone", true);

    QStringList paths;
    const QJsonArray items = document.object().value(QLatin1String("open")).toArray();
    for (const QJsonValue &item : items) {
        const QString path = item.toString();
        // The sender made them absolute in its own folder; anything else is
        // not ours to guess at.
        if (path.startsWith(QLatin1Char('/')) && !path.contains(QChar(0)))
            paths.append(PathNames::standardized(path));
    }

    // On Wayland a window may take focus only with a token the compositor
    // gave the process the user started; Qt uses (and clears) this variable
    // at the next activation.
    const QString token = document.object().value(QLatin1String("activationToken")).toString();
    if (!token.isEmpty() && QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());

    socket->write(&ackByte, 1);
    socket->flush();
    socket->disconnectFromServer();

    if (!items.isEmpty() && paths.isEmpty())
        return; // only unusable entries: neither an open nor a reopen
    if (paths.isEmpty())
        Q_EMIT reopenRequested();
    else
        Q_EMIT received(paths);
}

bool SingleInstance::sendToPrimary(const QStringList &paths, int timeoutMs)
{
    if (m_directory.isEmpty())
        return false;

    QJsonArray items;
    for (const QString &path : paths)
        items.append(path);
    QJsonObject message{{QStringLiteral("open"), items}};
    const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    if (!token.isEmpty())
        message.insert(QStringLiteral("activationToken"), token);
    const QByteArray payload = QJsonDocument(message).toJson(QJsonDocument::Compact);
    if (quint32(payload.size()) > maximumMessageBytes) {
        qWarning("single instance: too many items to hand over");
        return false;
    }
    QByteArray frame(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(payload.size()), frame.data());
    frame += payload;

    const QDeadlineTimer deadline(timeoutMs);
    while (true) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime())))) {
            socket.write(frame);
            while (socket.bytesToWrite() > 0) {
                if (!socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))))
                    break;
            }
            while (socket.bytesAvailable() < 1 && !deadline.hasExpired()) {
                if (!socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
                    break;
            }
            char ack = 0;
            if (socket.read(&ack, 1) == 1 && ack == ackByte)
                return true;
            return false;
        }
        // Nobody listens yet: the primary may hold the lock but still be
        // starting up. Try again shortly, within the time given.
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
}

// Compiled here rather than in the shared moc unit, so linking this file
// pulls in no other class's meta-object code.
#include "moc_SingleInstance.cpp"
