#pragma once

// Runs the current test again in a child process of this test binary, with
// extra environment. The child sees the role variable set and plays its part
// of the test; its gtest exit code tells the parent whether it succeeded.

#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace childprocess {

inline constexpr const char *roleVariable = "QUILLON_TEST_CHILD_ROLE";

inline QString role()
{
    return qEnvironmentVariable(roleVariable);
}

inline bool isChild()
{
    return qEnvironmentVariableIsSet(roleVariable);
}

inline QString currentTestName()
{
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    return QString::fromUtf8(info->test_suite_name()) + QLatin1Char('.') + QString::fromUtf8(info->name());
}

// Starts the child; the caller waits for it.
inline std::unique_ptr<QProcess> start(const QString &childRole, QProcessEnvironment environment,
                                       const QString &workingDirectory = {})
{
    auto process = std::make_unique<QProcess>();
    environment.insert(QString::fromLatin1(roleVariable), childRole);
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::MergedChannels);
    if (!workingDirectory.isEmpty())
        process->setWorkingDirectory(workingDirectory);
    process->setProgram(QCoreApplication::applicationFilePath());
    process->setArguments({QStringLiteral("--gtest_filter=") + currentTestName()});
    process->start();
    return process;
}

// The unprivileged user and group the tests drop to when they run as root
// (root passes every permission check, so faults that only an ordinary user
// meets would not show).
inline constexpr int unprivilegedId = 65534;

// Whether the unprivileged user can pass through every folder from "/" down
// to `path` (each lets others search it, or belongs to that user).
inline bool reachableUnprivileged(const QString &path)
{
    QString folder = QFileInfo(path).canonicalFilePath();
    if (folder.isEmpty())
        return false;
    for (;;) {
        struct stat st;
        if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
        if (!(st.st_mode & S_IXOTH) && st.st_uid != uid_t(unprivilegedId))
            return false;
        if (folder == QLatin1String("/"))
            return true;
        folder = QFileInfo(folder).path();
    }
}

// A new temporary folder the unprivileged user can reach, mode 0755 and owned
// by us: under the temporary folder when that user can reach it, else under
// /tmp or /var/tmp (a TMPDIR that only root can enter is common for root's
// own sessions). Null, with `why` set, when there is no such place.
inline std::unique_ptr<QTemporaryDir> reachableTemporaryFolder(QString *why)
{
    for (const QString &base : {QDir::tempPath(), QStringLiteral("/tmp"), QStringLiteral("/var/tmp")}) {
        if (!reachableUnprivileged(base))
            continue;
        auto folder = std::make_unique<QTemporaryDir>(base + QStringLiteral("/quillon-test-XXXXXX"));
        if (folder->isValid() && ::chmod(QFile::encodeName(folder->path()).constData(), 0755) == 0)
            return folder;
    }
    if (why)
        *why = QStringLiteral("no temporary folder (TMPDIR, /tmp or /var/tmp) that the unprivileged user can reach");
    return nullptr;
}

// Why `program` (a copy of this test binary the unprivileged user can reach)
// cannot run as that user here, or empty when it can.
inline QString unprivilegedRunUnavailable(const QString &program)
{
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        return QStringLiteral("setpriv is not installed");
    QProcess probe;
    probe.start(setpriv,
                {QStringLiteral("--reuid=%1").arg(unprivilegedId), QStringLiteral("--regid=%1").arg(unprivilegedId),
                 QStringLiteral("--clear-groups"), QStringLiteral("test"), QStringLiteral("-x"), program});
    if (!probe.waitForFinished(20000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return QStringLiteral("the unprivileged user cannot run ") + program;
    return {};
}

// Starts the current test again as the unprivileged user in `program` (a copy
// of this test binary that user can reach: the build folder may lie where it
// cannot), with `environment` (whose TMPDIR and HOME must be writable by that
// user); the caller waits.
inline std::unique_ptr<QProcess> startUnprivileged(const QString &childRole, QProcessEnvironment environment,
                                                   const QString &program)
{
    auto process = std::make_unique<QProcess>();
    environment.insert(QString::fromLatin1(roleVariable), childRole);
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setProgram(QStandardPaths::findExecutable(QStringLiteral("setpriv")));
    process->setArguments({QStringLiteral("--reuid=%1").arg(unprivilegedId),
                           QStringLiteral("--regid=%1").arg(unprivilegedId), QStringLiteral("--clear-groups"), program,
                           QStringLiteral("--gtest_filter=") + currentTestName()});
    process->start();
    return process;
}

// Waits (running the event loop, so that this process can serve the child)
// until the child has ended; true when it ended normally with exit code 0.
inline bool finishedWell(QProcess &process, int timeoutMs = 20000)
{
    testutil::waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Runs the current test again as the unprivileged user when we are root, with
// TMPDIR and HOME in a folder of that user, and reports the child's failure.
// True when the caller is to play the test itself: it is unprivileged already,
// or is that child. False when the child played it (or it was skipped).
inline bool playUnprivileged()
{
    if (::geteuid() != 0 || isChild())
        return true;
    QString why;
    const std::unique_ptr<QTemporaryDir> reachable = reachableTemporaryFolder(&why);
    if (!reachable) {
        [&why] { GTEST_SKIP() << why.toStdString(); }();
        return false;
    }
    const QTemporaryDir &home = *reachable;
    // A copy of this binary the unprivileged user can reach wherever the build is.
    const QString program = home.path() + QStringLiteral("/tests");
    EXPECT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), program));
    EXPECT_EQ(::chmod(QFile::encodeName(program).constData(), 0755), 0);
    const QString unavailable = unprivilegedRunUnavailable(program);
    if (!unavailable.isEmpty()) {
        ADD_FAILURE() << "cannot run unprivileged: " << unavailable.toStdString();
        return false;
    }
    const QString work = home.path() + QStringLiteral("/work");
    EXPECT_TRUE(QDir().mkpath(work));
    EXPECT_EQ(::chown(QFile::encodeName(work).constData(), unprivilegedId, unprivilegedId), 0);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), work);
    environment.insert(QStringLiteral("HOME"), work);
    auto child = startUnprivileged(QStringLiteral("unprivileged"), environment, program);
    const bool ok = finishedWell(*child, 60000);
    EXPECT_TRUE(ok) << child->readAll().toStdString();
    return false;
}

} // namespace childprocess
