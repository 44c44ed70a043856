/*
 * Tests the single-instance hand-off: one process takes a lock in a folder and listens on a local
 * socket there, and later starts find the lock held and send that primary the paths they were
 * given, or a reopen when none is usable. The same test binary runs both as the parent and as
 * child processes. Tests that spawn children first divert into runChildRole when they are
 * themselves a child, with the role and arguments passed through the environment. Recorder
 * collects what a primary emits, frame builds a length-prefixed message by hand, and connectAsync
 * waits without blocking a primary served by the same thread.
 */
#include "platform/SingleInstance.h"

#include "ChildProcess.h"
#include "app/ApplicationOpenCoordinator.h"
#include "support/ScopedVariable.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Every instance here uses this name, so a child and its parent given the same directory meet each
// other.
const QString kName = QStringLiteral("quillon-test");

// Child roles, chosen by the parent through the environment:
//  "send": a later start; hands its arguments (QUILLON_TEST_ARGS, JSON) over
//          from its working folder and fails unless the primary took them.
//  "hold": a primary; prints "primary", then prints what it receives
//          ("received <paths>" or "reopen") and ends after one message.
void runChildRole()
{
    // As the application names itself: not the executable's file name.
    QCoreApplication::setApplicationName(QStringLiteral("Quillon"));
    // The parent hands its temporary directory over here; if the variable is unset this is empty.
    const QString directory = qEnvironmentVariable("QUILLON_TEST_DIR");
    SingleInstance instance(directory, kName);
    if (childprocess::role() == QLatin1String("send")) {
        // A sender must find the lock already held; a fatal assertion here returns before anything
        // is sent.
        ASSERT_FALSE(instance.tryBecomePrimary()) << "the primary's lock was not seen";
        QStringList arguments;
        // The arguments arrive as JSON array text; missing or malformed text gives an empty array,
        // that is, no arguments.
        const QJsonArray array = QJsonDocument::fromJson(qgetenv("QUILLON_TEST_ARGS")).array();
        for (const QJsonValue &value : array)
            arguments.append(value.toString());
        // Relative arguments resolve against this child's working folder, which the parent chooses
        // when starting it.
        const QStringList paths = ApplicationOpenCoordinator::pathsFromArguments(arguments, QDir::currentPath());
        EXPECT_TRUE(instance.sendToPrimary(paths));
        return;
    }
    if (childprocess::role() == QLatin1String("hold")) {
        ASSERT_TRUE(instance.tryBecomePrimary());
        QEventLoop loop;
        // Each handler prints one line and quits the loop, so a holder ends after the first
        // message of either kind.
        QObject::connect(&instance, &SingleInstance::received, &loop, [&](const QStringList &paths) {
            std::printf("received %s\n", qPrintable(paths.join(QLatin1Char('|'))));
            loop.quit();
        });
        QObject::connect(&instance, &SingleInstance::reopenRequested, &loop, [&] {
            std::printf("reopen\n");
            loop.quit();
        });
        // The parent waits for this line before it connects; stdout to a pipe is fully buffered,
        // so without the flush the parent would not see it in time.
        std::printf("primary\n");
        std::fflush(stdout);
        // Never outlive a parent that forgot us.
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        // Flushes the received line before the process ends, so the parent can read it.
        std::fflush(stdout);
    }
}

QProcessEnvironment childEnvironment(const QString &directory, const QStringList &arguments = {})
{
    // The parent's own environment plus the two test variables; an empty argument list still
    // becomes the JSON of an empty array.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUILLON_TEST_DIR"), directory);
    environment.insert(QStringLiteral("QUILLON_TEST_ARGS"),
                       QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(arguments)).toJson()));
    return environment;
}

// Starts a primary in a child and waits until it listens.
std::unique_ptr<QProcess> startHoldingChild(const QString &directory, QByteArray &output)
{
    // The result of the wait is ignored, so a child that ended without printing "primary" returns
    // too; callers check the output themselves.
    auto child = childprocess::start(QStringLiteral("hold"), childEnvironment(directory));
    testutil::waitUntil([&] {
        // Output may arrive in pieces, so it is accumulated before searching.
        output += child->readAll();
        return output.contains("primary\n") || child->state() == QProcess::NotRunning;
    });
    return child;
}

// What a primary was handed, in order.
struct Recorder {
    // Each received list is appended in arrival order and each reopen is counted.
    explicit Recorder(SingleInstance &instance)
    {
        QObject::connect(&instance, &SingleInstance::received, &instance,
                         [this](const QStringList &paths) { received.append(paths); });
        QObject::connect(&instance, &SingleInstance::reopenRequested, &instance, [this] { ++reopens; });
    }
    QList<QStringList> received;
    int reopens = 0;
};

using SavedVariable = testutil::ScopedVariable;

// A 4-byte big-endian length followed by the payload; e.g. "not json" (8 bytes) becomes 00 00 00
// 08 followed by the text.
QByteArray frame(const QByteArray &payload)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(payload.size()), bytes.data());
    return bytes + payload;
}

// Connects without blocking this thread, which also serves the primary.
bool connectAsync(QLocalSocket &socket, const QString &path)
{
    socket.connectToServer(path);
    // Gives up after five seconds and returns false.
    return testutil::waitUntil([&] { return socket.state() == QLocalSocket::ConnectedState; }, 5000);
}

} // namespace

TEST(SingleInstance, LaterStartsHandOverItemsResolvedInTheirOwnFolderOrAReopen)
{
    // In a spawned child the test body is replaced by the child's role; only the parent goes on
    // below.
    if (childprocess::isChild())
        return runChildRole();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SingleInstance primary(dir.path(), kName);
    ASSERT_TRUE(primary.tryBecomePrimary());
    EXPECT_TRUE(QFile::exists(primary.socketPath()));

    Recorder record(primary);

    // A start from another folder: relative names belong to that folder,
    // other schemes are dropped, file URLs are decoded.
    const QString work = dir.path() + QStringLiteral("/work");
    ASSERT_TRUE(QDir().mkpath(work));
    auto sender
        = childprocess::start(QStringLiteral("send"),
                              childEnvironment(dir.path(),
                                               {QStringLiteral("rel/dir"), QStringLiteral("http://host/etc"),
                                                QStringLiteral("file:///tmp/a%20b"), QStringLiteral("/x/../y/z")}),
                              work);
    ASSERT_TRUE(childprocess::finishedWell(*sender)) << sender->readAll().constData();
    ASSERT_TRUE(testutil::waitUntil([&] { return record.received.size() == 1; }));
    EXPECT_EQ(record.received.at(0),
              (QStringList{work + QStringLiteral("/rel/dir"), QStringLiteral("/tmp/a b"), QStringLiteral("/y/z")}));
    EXPECT_EQ(record.reopens, 0);

    // A start with nothing usable is a reopen.
    for (const QStringList &arguments : {QStringList{}, QStringList{QStringLiteral("https://example.org/")}}) {
        auto plain = childprocess::start(QStringLiteral("send"), childEnvironment(dir.path(), arguments), work);
        ASSERT_TRUE(childprocess::finishedWell(*plain)) << plain->readAll().constData();
    }
    ASSERT_TRUE(testutil::waitUntil([&] { return record.reopens == 2; }));
    EXPECT_EQ(record.received.size(), 1);
}

TEST(SingleInstance, SecondStartHandsOverToARunningPrimaryAndNeverTakesItsPlace)
{
    if (childprocess::isChild())
        return runChildRole();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray output;
    auto holder = startHoldingChild(dir.path(), output);
    ASSERT_TRUE(output.contains("primary\n")) << output.constData();

    SingleInstance second(dir.path(), kName);
    // The held lock keeps this instance secondary, both in the return value and in isPrimary.
    EXPECT_FALSE(second.tryBecomePrimary());
    EXPECT_FALSE(second.isPrimary());
    EXPECT_TRUE(second.sendToPrimary({QStringLiteral("/srv/a"), QStringLiteral("/srv/b c")}));

    // The holder ends after its single message, so a clean finish shows the hand-off arrived; its
    // remaining output is read afterwards.
    ASSERT_TRUE(childprocess::finishedWell(*holder)) << output.constData();
    output += holder->readAll();
    EXPECT_TRUE(output.contains("received /srv/a|/srv/b c\n")) << output.constData();
}

TEST(SingleInstance, CrashedPrimaryLeavesNothingThatBlocksTheNextStart)
{
    if (childprocess::isChild())
        return runChildRole();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray output;
    auto holder = startHoldingChild(dir.path(), output);
    ASSERT_TRUE(output.contains("primary\n")) << output.constData();

    // A crash: no clean-up at all.
    holder->kill();
    ASSERT_TRUE(holder->waitForFinished(10000));
    SingleInstance probe(dir.path(), kName);
    ASSERT_TRUE(QFile::exists(probe.socketPath()));
    ASSERT_TRUE(QFile::exists(probe.lockPath()));

    // Both files are still there, yet taking over succeeds and the new primary receives a later
    // start's paths.
    ASSERT_TRUE(probe.tryBecomePrimary());
    Recorder record(probe);
    auto sender
        = childprocess::start(QStringLiteral("send"), childEnvironment(dir.path(), {QStringLiteral("/after/crash")}));
    ASSERT_TRUE(childprocess::finishedWell(*sender)) << sender->readAll().constData();
    ASSERT_TRUE(testutil::waitUntil([&] { return record.received.size() == 1; }));
    EXPECT_EQ(record.received.at(0), QStringList{QStringLiteral("/after/crash")});
}

TEST(SingleInstance, StaleSocketFileWithoutLockIsReplaced)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SingleInstance instance(dir.path(), kName);

    // Nobody there: a later start gives up within its time and runs alone.
    EXPECT_FALSE(instance.sendToPrimary({QStringLiteral("/a")}, 200));

    // A socket file nobody listens on any more.
    const QByteArray path = QFile::encodeName(instance.socketPath());
    // Binds a Unix socket at the instance's socket path and closes it without listening, which
    // leaves a file nobody answers on.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, so the zero-filled address keeps a terminating NUL after the copied path.
    ASSERT_LT(size_t(path.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(instance.socketPath()));

    // The lock is free, so taking over must replace the stale file; the connect below shows that
    // something now listens there.
    ASSERT_TRUE(instance.tryBecomePrimary());
    QLocalSocket client;
    EXPECT_TRUE(connectAsync(client, instance.socketPath()));
}

TEST(SingleInstance, MalformedOrOversizedMessagesAreDroppedAndServingGoesOn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SingleInstance primary(dir.path(), kName);
    ASSERT_TRUE(primary.tryBecomePrimary());
    Recorder record(primary);

    // Four 0xff bytes declare a length of 4294967295; the others are well framed, but either are
    // not JSON, have no list under "open", or hold only unusable entries.
    const QList<QByteArray> bad{
        QByteArray("\xff\xff\xff\xff", 4), // longer than allowed
        frame("not json"), frame(R"({"open": "/not/a/list"})"),
        frame(R"({"open": ["relative/path", 7]})"), // nothing usable: no reopen either
    };
    for (const QByteArray &bytes : bad) {
        QLocalSocket client;
        ASSERT_TRUE(connectAsync(client, primary.socketPath()));
        client.write(bytes);
        // The primary dropping the connection is how a rejected message shows on the client side.
        EXPECT_TRUE(testutil::waitUntil([&] { return client.state() == QLocalSocket::UnconnectedState; }))
            << bytes.constData();
    }
    EXPECT_EQ(record.received.size(), 0);
    EXPECT_EQ(record.reopens, 0);

    // Written in pieces, the way a slow sender would.
    QLocalSocket client;
    ASSERT_TRUE(connectAsync(client, primary.socketPath()));
    // Splitting inside the 4-byte length shows that the primary keeps a partial header until the
    // rest comes; the event turn in between lets it read the first two bytes alone.
    const QByteArray good = frame(R"({"open": ["/ok/one", "relative", "/ok/../two"]})");
    client.write(good.left(2));
    ASSERT_TRUE(testutil::waitUntil([&] { return client.bytesToWrite() == 0; }));
    QCoreApplication::processEvents();
    client.write(good.mid(2));
    ASSERT_TRUE(testutil::waitUntil([&] { return record.received.size() == 1; }));
    // "relative" is dropped and "/ok/../two" is normalised to "/two".
    EXPECT_EQ(record.received.at(0), (QStringList{QStringLiteral("/ok/one"), QStringLiteral("/two")}));
    ASSERT_TRUE(testutil::waitUntil([&] { return client.bytesAvailable() >= 1; }));
    // A single "K" byte comes back once a message has been taken.
    EXPECT_EQ(client.read(1), QByteArray("K"));
}

TEST(SingleInstance, ReleaseLetsTheNextProcessBecomePrimary)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SingleInstance first(dir.path(), kName);
    ASSERT_TRUE(first.tryBecomePrimary());
    // The socket itself is closed to other users too, not only its folder.
    struct stat socketStatus {
    };
    // lstat examines the socket file itself; the mask keeps only the group and other bits, which
    // must all be clear.
    ASSERT_EQ(::lstat(QFile::encodeName(first.socketPath()).constData(), &socketStatus), 0);
    EXPECT_TRUE(S_ISSOCK(socketStatus.st_mode));
    EXPECT_EQ(socketStatus.st_mode & 077, 0u);
    SingleInstance second(dir.path(), kName);
    EXPECT_FALSE(second.tryBecomePrimary());

    first.release();
    EXPECT_FALSE(first.isPrimary());
    EXPECT_FALSE(QFile::exists(first.socketPath()));
    // A second release on an instance that is no longer primary must not fail.
    first.release(); // harmless twice

    EXPECT_TRUE(second.tryBecomePrimary());
    EXPECT_TRUE(QFile::exists(second.socketPath()));
}

TEST(SingleInstance, DefaultLocationIsPrivateToTheUser)
{
    // The name carries the user id, so different users never share it.
    EXPECT_EQ(SingleInstance::defaultName(), QStringLiteral("quillon-%1").arg(::getuid()));

    QTemporaryDir runtime;
    QTemporaryDir temp;
    ASSERT_TRUE(runtime.isValid() && temp.isValid());
    const SavedVariable savedRuntime("XDG_RUNTIME_DIR");
    const SavedVariable savedTemp("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temp.path()));

    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    QFile::setPermissions(runtime.path(), ownerOnly);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    // An owner-only runtime folder is used as it is.
    EXPECT_EQ(SingleInstance::defaultDirectory(), runtime.path());

    // A runtime folder open to others is not used; a folder of our own under
    // the temporary folder is made instead, closed to others.
    QFile::setPermissions(runtime.path(), ownerOnly | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
    const QString fallback = temp.path() + QLatin1Char('/') + SingleInstance::defaultName();
    EXPECT_EQ(SingleInstance::defaultDirectory(), fallback);
    // 0x7077 keeps Qt's owner, group and other permission bits and drops the 0x0700 user bits, so
    // the fallback must show exactly rwx for the owner.
    EXPECT_EQ(QFileInfo(fallback).permissions() & 0x7077, ownerOnly); // rwx------

    // Someone opened it up meanwhile: no hand-off rather than a shared socket.
    QFile::setPermissions(fallback, ownerOnly | QFile::WriteOther | QFile::ExeOther);
    // An empty directory means no private place was found.
    EXPECT_EQ(SingleInstance::defaultDirectory(), QString());
    SingleInstance alone(SingleInstance::defaultDirectory(), SingleInstance::defaultName());
    // Without a directory the instance still becomes primary, but there is nobody to reach, so
    // sending fails within its 100.
    EXPECT_TRUE(alone.tryBecomePrimary());
    EXPECT_FALSE(alone.sendToPrimary({QStringLiteral("/a")}, 100));
}
