#include "platform/PathProbe.h"

#include "support/TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>

#include <unistd.h>

TEST(PathProbe, TellsFoldersFromOtherItemsFollowingLinks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    ASSERT_TRUE(QDir().mkpath(root + "/folder"));
    testfiles::writeFile(root + "/file", "x");
    ASSERT_TRUE(QFile::link(root + "/folder", root + "/to-folder"));
    ASSERT_TRUE(QFile::link(root + "/file", root + "/to-file"));
    ASSERT_TRUE(QFile::link(root + "/nowhere", root + "/dangling"));
    const std::pair<const char *, PathProbe::Kind> cases[] = {
        {"folder", PathProbe::Kind::Folder},   {"to-folder", PathProbe::Kind::Folder},
        {"file", PathProbe::Kind::Other},      {"to-file", PathProbe::Kind::Other},
        {"dangling", PathProbe::Kind::Missing}, {"missing", PathProbe::Kind::Missing},
    };
    for (const auto &[name, kind] : cases)
        EXPECT_EQ(PathProbe::kindOf(root + "/" + name), kind) << name;
    EXPECT_EQ(PathProbe::kindOf(QString()), PathProbe::Kind::Missing);
    EXPECT_EQ(PathProbe::kindOf(root + QChar(0) + "/folder"), PathProbe::Kind::Missing);
}

// A file system that never answers (a dead network share) costs the caller
// the time-out, never more, and never its own thread.
TEST(PathProbe, AMountThatNeverAnswersIsUnreachableInBoundedTime)
{
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    QThread *askedOn = nullptr;
    PathProbe::setStatForTesting([&](const QByteArray &, struct stat &) {
        std::unique_lock lock(mutex);
        askedOn = QThread::currentThread();
        released.wait(lock, [&] { return release; });
        errno = EIO;
        return -1;
    });
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(PathProbe::kindOf("/net/gone/folder", 300), PathProbe::Kind::Unreachable);
    EXPECT_LT(timer.elapsed(), 5000);
    {
        std::lock_guard lock(mutex);
        EXPECT_NE(askedOn, nullptr);
        EXPECT_NE(askedOn, QThread::currentThread());
        release = true;
    }
    released.notify_all();
    PathProbe::setStatForTesting(nullptr);
}
