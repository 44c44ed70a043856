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
#include <memory>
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
    // The hanging call outlives this test's frame when the machine is busy (it
    // may not even have started when the time-out passes), so what it touches
    // is shared with it rather than kept on this stack.
    struct Hang {
        std::mutex mutex;
        std::condition_variable changed;
        bool release = false;
        QThread *askedOn = nullptr;
    };
    const auto hang = std::make_shared<Hang>();
    PathProbe::setStatForTesting([hang](const QByteArray &, struct stat &) {
        std::unique_lock lock(hang->mutex);
        hang->askedOn = QThread::currentThread();
        hang->changed.notify_all();
        hang->changed.wait(lock, [&] { return hang->release; });
        errno = EIO;
        return -1;
    });
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(PathProbe::kindOf("/net/gone/folder", 300), PathProbe::Kind::Unreachable);
    EXPECT_LT(timer.elapsed(), 5000);
    {
        std::unique_lock lock(hang->mutex);
        EXPECT_TRUE(hang->changed.wait_for(lock, std::chrono::seconds(30), [&] { return hang->askedOn != nullptr; }));
        EXPECT_NE(hang->askedOn, QThread::currentThread());
        hang->release = true;
    }
    hang->changed.notify_all();
    PathProbe::setStatForTesting(nullptr);
}
