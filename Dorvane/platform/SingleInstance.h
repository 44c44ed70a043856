#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

// One Quillon per user. The first start becomes the primary instance: it holds
// a lock file and listens on a local socket in a folder only the user can
// reach ($XDG_RUNTIME_DIR, else a private folder under the temporary folder).
// A later start hands the items it was given (absolute paths), or a plain
// reopen when it was given none, to the primary and exits.
//
// A primary that crashed leaves its lock and socket files behind; the lock
// names a process that no longer runs, so the next start takes both over.
//
// Use in main():
//     SingleInstance instance;
//     if (!instance.tryBecomePrimary() && instance.sendToPrimary(paths))
//         return 0;          // handed over
//     // otherwise go on as the (possibly only) instance
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // The folder and name used by default: "quillon-<uid>".
    static QString defaultDirectory();
    static QString defaultName();

    // directory must be a folder only the user can write (tests pass a
    // temporary one). An empty directory disables the hand-off: this instance
    // is always primary and never listens.
    explicit SingleInstance(QObject *parent = nullptr);
    SingleInstance(const QString &directory, const QString &name, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock and starts listening. False when another running
    // instance holds the lock (it may still be starting up).
    bool tryBecomePrimary();
    bool isPrimary() const { return m_primary; }

    // Hands paths (absolute) to the primary, or a reopen when paths is empty.
    // Retries while the primary is starting up, at most timeoutMs in all;
    // true once the primary has confirmed receipt.
    bool sendToPrimary(const QStringList &paths, int timeoutMs = 5000);

    // Stops listening and gives up the lock, so that a new process started now
    // becomes the primary (relaunch). Safe to call more than once.
    void release();

    QString socketPath() const;
    QString lockPath() const;

    // Upper bound of one message; larger ones are refused.
    static constexpr quint32 maximumMessageBytes = 4u * 1024u * 1024u;

Q_SIGNALS:
    // A later start handed over these items (absolute, cleaned paths; never empty).
    void received(const QStringList &paths);
    // A later start was given nothing: bring the main window back.
    void reopenRequested();

private:
    void acceptConnections();
    void readFrom(QLocalSocket *socket);

    QString m_directory;
    QString m_name;
    bool m_primary = false;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
