// What every test here relies on from the shared test main: it runs headless
// unless told otherwise, and a run without a runtime folder gets a private one
// of its own (the shell's start-up files and other per-session files land
// there, never in the user's home or a folder others can enter).
#include "ChildProcess.h"

#include <QGuiApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

TEST(Smoke, TheTestMainRunsHeadlessWithAPrivateRuntimeFolder)
{
    if (childprocess::isChild()) {
        EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        ASSERT_TRUE(runtime.startsWith(QDir::tempPath() + QLatin1Char('/'))) << qPrintable(runtime);
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(runtime).constData(), &st), 0) << qPrintable(runtime);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        std::printf("runtime folder: %s\n", QFile::encodeName(runtime).constData());
        return;
    }
    // The test binary again, with neither variable set.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QString::fromLatin1(childprocess::roleVariable), QStringLiteral("smoke"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + childprocess::currentTestName()});
    const bool ok = childprocess::finishedWell(child);
    const QByteArray output = child.readAll();
    EXPECT_TRUE(ok) << output.constData();
    // The child ran the test (a filter that matched nothing would pass too).
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
    // Its runtime folder went with it.
    const qsizetype at = output.indexOf("runtime folder: ");
    ASSERT_GE(at, 0) << output.constData();
    const qsizetype start = at + qsizetype(std::strlen("runtime folder: "));
    const QString runtime = QFile::decodeName(output.mid(start, output.indexOf('\n', start) - start));
    EXPECT_FALSE(QFileInfo::exists(runtime)) << qPrintable(runtime);
}
