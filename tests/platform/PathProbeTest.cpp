#include "platform/PathProbe.h"

#include "support/EventLoopGaps.h"
#include "support/HangingStat.h"
#include "support/TestFiles.h"
#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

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
        {"folder", PathProbe::Kind::Folder},    {"to-folder", PathProbe::Kind::Folder},
        {"file", PathProbe::Kind::Other},       {"to-file", PathProbe::Kind::Other},
        {"dangling", PathProbe::Kind::Missing}, {"missing", PathProbe::Kind::Missing},
    };
    for (const auto &[name, kind] : cases)
        EXPECT_EQ(PathProbe::kindOf(root + "/" + name), kind) << name;
    EXPECT_EQ(PathProbe::kindOf(QString()), PathProbe::Kind::Missing);
    EXPECT_EQ(PathProbe::kindOf(root + QChar(0) + "/folder"), PathProbe::Kind::Missing);
}

// Questions that never return (a dead network share) hold up neither the
// GUI thread nor the questions asked after them, however many hang; answers
// come back on the GUI thread, and never to a receiver that is gone.
TEST(PathProbe, QuestionsThatHangHoldUpNothingElse)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString hanging = dir.path() + "/gone";
    ASSERT_TRUE(QDir().mkpath(hanging));
    QObject receiver;
    QList<PathProbe::Kind> answers;
    QThread *answeredOn = nullptr;
    auto ask = [&](const QString &path) {
        PathProbe::ask<PathProbe::Kind>(
            &receiver, [path] { return PathProbe::kindOf(path); },
            [&](PathProbe::Kind kind) {
                answers.append(kind);
                answeredOn = QThread::currentThread();
            });
    };
    // Once while everything answers, so that what is measured below is the
    // waiting and not the first run of this code.
    ask(dir.path());
    ASSERT_TRUE(testutil::waitUntil([&] { return answers.size() == 1; }));
    answers.clear();

    testutil::HangingStat stat(hanging);
    testutil::EventLoopGaps gaps;
    constexpr int hangs = 12; // more than the pool's threads
    for (int i = 0; i < hangs; ++i)
        ask(hanging);
    ASSERT_TRUE(testutil::waitUntil([&] { return stat.hanging() == hangs; }));
    ask(dir.path());
    ASSERT_TRUE(testutil::waitUntil([&] { return !answers.isEmpty(); }));
    EXPECT_EQ(answers, QList<PathProbe::Kind>{PathProbe::Kind::Folder});
    EXPECT_EQ(answeredOn, QThread::currentThread());
    EXPECT_LT(gaps.longestMs(), 50);
    EXPECT_FALSE(stat.askedOnGuiThread());

    // The hanging ones answer once the mount is back, only while their receiver lives.
    bool late = false;
    {
        QObject shortLived;
        PathProbe::ask<PathProbe::Kind>(
            &shortLived, [hanging] { return PathProbe::kindOf(hanging); }, [&](PathProbe::Kind) { late = true; });
        ASSERT_TRUE(testutil::waitUntil([&] { return stat.hanging() == hangs + 1; }));
    }
    stat.release();
    ASSERT_TRUE(PathProbe::waitForQuestionsForTesting());
    ASSERT_TRUE(testutil::waitUntil([&] { return answers.size() == hangs + 1; }));
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(late);
}
