#pragma once

// Runs the current test again in a child process of this test binary, with
// extra environment. The child sees the role variable set and plays its part
// of the test; its gtest exit code tells the parent whether it succeeded.

#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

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

// Why the current test cannot run again as the unprivileged user here, or
// empty when it can: setpriv is needed, and that user must reach this binary.
inline QString unprivilegedRunUnavailable()
{
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        return QStringLiteral("setpriv is not installed");
    QProcess probe;
    probe.start(setpriv, {QStringLiteral("--reuid=%1").arg(unprivilegedId), QStringLiteral("--regid=%1").arg(unprivilegedId),
                          QStringLiteral("--clear-groups"), QStringLiteral("test"), QStringLiteral("-x"),
                          QCoreApplication::applicationFilePath()});
    if (!probe.waitForFinished(20000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return QStringLiteral("the unprivileged user cannot run the test binary from here");
    return {};
}

// Starts the current test again as the unprivileged user, with `environment`
// (whose TMPDIR and HOME must be writable by that user); the caller waits.
inline std::unique_ptr<QProcess> startUnprivileged(const QString &childRole, QProcessEnvironment environment)
{
    auto process = std::make_unique<QProcess>();
    environment.insert(QString::fromLatin1(roleVariable), childRole);
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setProgram(QStandardPaths::findExecutable(QStringLiteral("setpriv")));
    process->setArguments({QStringLiteral("--reuid=%1").arg(unprivilegedId), QStringLiteral("--regid=%1").arg(unprivilegedId),
                           QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath(),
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

} // namespace childprocess
