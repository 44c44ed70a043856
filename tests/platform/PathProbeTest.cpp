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

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>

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

namespace {

constexpr int probeThreadBudget = PathProbe::pooledThreads + PathProbe::extraThreadLimit;

// What one asker got back.
struct Answered {
    PathProbe::Kind kind = PathProbe::Kind::Missing;
    std::optional<PathProbe::Refusal> refusal;
};

// Asks about `path` as a keyed question (`shared`) or as one of its own, and
// appends what comes back to `answers`; the refusal, if any, is kept.
void askKind(QObject *receiver, const QString &path, bool shared, QList<Answered> &answers)
{
    std::function<Answered()> question = [path] { return Answered{PathProbe::kindOf(path), std::nullopt}; };
    std::function<void(Answered)> answer = [&answers](Answered got) { answers.append(std::move(got)); };
    std::function<Answered(const PathProbe::Refusal &)> refused = [](const PathProbe::Refusal &why) {
        return Answered{PathProbe::Kind::Missing, why};
    };
    if (shared)
        PathProbe::askShared<Answered>(receiver, PathProbe::questionKey(u"kind", path), std::move(question),
                                       std::move(answer), std::move(refused));
    else
        PathProbe::ask<Answered>(receiver, std::move(question), std::move(answer), std::move(refused));
}

// The threads earlier tests left behind are the idle pooled ones only.
bool onlyIdleThreadsLeft()
{
    return PathProbe::waitForQuestionsForTesting()
        && testutil::waitUntil([] { return PathProbe::threadsForTesting() <= PathProbe::pooledThreads; });
}

} // namespace

// A mount that stops answering, asked about again and again (the folder a
// shell keeps reporting) or about many places at once: the probe holds no more
// threads than its budget, questions about one path wait on one look-up and
// all get its answer, and a question past the budget is answered at once with
// a plain reason instead of waiting or ending the program.
TEST(PathProbe, QuestionsAboutPlacesThatHangStayWithinTheThreadBudget)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString hanging = dir.path() + "/gone";
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(QDir().mkpath(hanging + "/" + QString::number(i)));
    struct Case {
        const char *name;
        bool shared;
        bool samePath;
        int hangs;   // questions that get a thread and hang
        int refused; // answered at once
        int late;    // answered once the mount is back
    };
    const Case cases[] = {
        {"one path, asked as one question", true, true, 1, 0, 100},
        {"distinct paths", true, false, probeThreadBudget, 100 - probeThreadBudget, probeThreadBudget},
        {"one path, each question on its own", false, true, probeThreadBudget, 100 - probeThreadBudget,
         probeThreadBudget},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(onlyIdleThreadsLeft());
        QObject receiver;
        QList<Answered> answers;
        int mostThreads = 0;
        {
            testutil::HangingStat stat(hanging);
            for (int i = 0; i < 100; ++i) {
                askKind(&receiver, c.samePath ? hanging : hanging + "/" + QString::number(i), c.shared, answers);
                mostThreads = std::max(mostThreads, PathProbe::threadsForTesting());
            }
            ASSERT_TRUE(testutil::waitUntil([&] {
                mostThreads = std::max(mostThreads, PathProbe::threadsForTesting());
                return stat.hanging() == c.hangs && answers.size() == c.refused;
            })) << stat.hanging()
                << " hang, " << answers.size() << " answered";
            EXPECT_LE(mostThreads, probeThreadBudget);
            for (const Answered &refused : std::as_const(answers)) {
                ASSERT_TRUE(refused.refusal);
                EXPECT_EQ(refused.refusal->error, EAGAIN);
                EXPECT_EQ(refused.refusal->description,
                          QStringLiteral("Too many places are not answering. Try again once they do."));
            }
            answers.clear();

            // A place that answers: answered while the budget has room, refused at once when not.
            askKind(&receiver, dir.path(), false, answers);
            ASSERT_TRUE(testutil::waitUntil([&] { return answers.size() == 1; }));
            EXPECT_EQ(answers.first().refusal.has_value(), c.hangs == probeThreadBudget);
            EXPECT_EQ(answers.first().kind,
                      c.hangs == probeThreadBudget ? PathProbe::Kind::Missing : PathProbe::Kind::Folder);
            answers.clear();
            EXPECT_LE(PathProbe::threadsForTesting(), probeThreadBudget);
        } // the mount answers again

        // Every question that waited is answered, joined askers included.
        ASSERT_TRUE(testutil::waitUntil([&] { return answers.size() == c.late; }));
        for (const Answered &late : std::as_const(answers)) {
            EXPECT_FALSE(late.refusal);
            EXPECT_EQ(late.kind, PathProbe::Kind::Folder);
        }
        // The threads of their own end with their questions.
        EXPECT_TRUE(testutil::waitUntil([] { return PathProbe::threadsForTesting() <= PathProbe::pooledThreads; }));
    }
}

// The system has no room for another thread (pthread_create fails with
// EAGAIN): the question that needed one is answered with the reason, every
// asker that joined it too, and the next question runs once threads start
// again.
TEST(PathProbe, AThreadThatCannotStartIsAnAnswerNeverAnAbort)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString hanging = dir.path() + "/gone";
    ASSERT_TRUE(QDir().mkpath(hanging));
    ASSERT_TRUE(onlyIdleThreadsLeft());
    QObject receiver;
    QList<Answered> answers;
    testutil::HangingStat stat(hanging);
    // Every pooled thread taken: the next question needs a new thread.
    for (int i = 0; i < PathProbe::pooledThreads; ++i)
        askKind(&receiver, hanging, false, answers);
    ASSERT_TRUE(testutil::waitUntil([&] { return stat.hanging() == PathProbe::pooledThreads; }));

    PathProbe::setThreadStartsFailForTesting(true);
    askKind(&receiver, dir.path(), false, answers);
    askKind(&receiver, dir.path(), true, answers);
    askKind(&receiver, dir.path(), true, answers); // joins the one before
    bool plainAnswer = false;
    PathProbe::ask<PathProbe::Kind>(
        &receiver, [&] { return PathProbe::kindOf(dir.path()); },
        [&](PathProbe::Kind kind) { plainAnswer = kind == PathProbe::Kind::Missing; });
    ASSERT_TRUE(testutil::waitUntil([&] { return answers.size() == 3 && plainAnswer; }));
    PathProbe::setThreadStartsFailForTesting(false);
    for (const Answered &refused : std::as_const(answers)) {
        ASSERT_TRUE(refused.refusal);
        EXPECT_EQ(refused.refusal->error, EAGAIN);
        EXPECT_EQ(refused.refusal->description,
                  QStringLiteral("The system could not start another task. Try again in a moment."));
    }
    EXPECT_EQ(PathProbe::threadsForTesting(), PathProbe::pooledThreads);

    answers.clear();
    askKind(&receiver, dir.path(), true, answers);
    ASSERT_TRUE(testutil::waitUntil([&] { return answers.size() == 1; }));
    EXPECT_FALSE(answers.first().refusal);
    EXPECT_EQ(answers.first().kind, PathProbe::Kind::Folder);
}
