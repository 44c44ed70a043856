#include "pane_model/TerminalSession.h"
#include "pane_views/terminal/TerminalWidget.h"
#include "platform/PathProbe.h"
#include "platform/terminal/TerminalEmulator.h"

#include "support/EventLoopGaps.h"
#include "support/HangingStat.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QUrl>

#include <QHash>

#include <mutex>
#include <optional>

#include <sys/stat.h>

// The folders the shell's terminal reports, as the session passes them on to
// the pane: its own changes coming back are told from the shell's moves.

namespace {

QStringList testEnvironment()
{
    return {QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("TERM=xterm-256color"),
            QStringLiteral("HOME=") + QDir::tempPath()};
}

// Reported folders are looked at off the GUI thread, and the session answers
// from the event loop: waits until every report is applied.
void applyFolderReports()
{
    ASSERT_TRUE(PathProbe::waitForQuestionsForTesting());
    QCoreApplication::sendPostedEvents(); // the answers: the reports are applied
    QCoreApplication::sendPostedEvents(); // the session's turn: the pane is told
}

// A folder and a symbolic link to it, in a temporary folder of their own.
struct LinkedFolder {
    QTemporaryDir temp;
    const QString real;
    const QString link;

    explicit LinkedFolder(const QString &name)
        : real(temp.path() + QLatin1Char('/') + name)
        , link(temp.path() + QStringLiteral("/link"))
    {
    }
    bool make() const { return temp.isValid() && QDir().mkpath(real) && QFile::link(real, link); }
};

// Folders a, b, c and d in a temporary folder, a session whose moves to the
// pane are noted by name, and report() to have its terminal report one of
// them as the shell's folder.
struct FourFolders {
    QTemporaryDir temp;
    TerminalSession session;
    TerminalEmulator &terminal = *session.terminal();
    QStringList reports;

    bool make()
    {
        session.onDirectoryChange = [this](const QString &path) { reports.append(QDir(path).dirName()); };
        if (!temp.isValid())
            return false;
        for (const char *name : {"a", "b", "c", "d"}) {
            if (!QDir(temp.path()).mkdir(QString::fromLatin1(name)))
                return false;
        }
        return true;
    }
    QString path(const char *name) const { return temp.path() + QLatin1Char('/') + QString::fromLatin1(name); }
    void report(const char *name)
    {
        terminal.feedOutput("\x1b]7;file://" + QFile::encodeName(temp.path()) + "/" + name + "\x07");
    }
};

// Counts the file-status questions asked about each path (PathProbe's stat).
class CountedStats
{
public:
    CountedStats()
    {
        PathProbe::setStatForTesting([this](const QByteArray &path, struct stat &st) {
            {
                std::lock_guard lock(m_mutex);
                ++m_counts[QFile::decodeName(path)];
            }
            return ::stat(path.constData(), &st);
        });
    }
    ~CountedStats()
    {
        PathProbe::waitForQuestionsForTesting();
        PathProbe::setStatForTesting(nullptr);
    }
    int of(const QString &path)
    {
        std::lock_guard lock(m_mutex);
        return m_counts.value(path);
    }

private:
    std::mutex m_mutex;
    QHash<QString, int> m_counts;
};

} // namespace

TEST(TerminalSessionFolders, FolderReportsAreLocalDedupedAndUseTheFolderThePaneSent)
{
    const LinkedFolder folder(QStringLiteral("real dir"));
    ASSERT_TRUE(folder.make());
    const QString &real = folder.real;
    const QString &link = folder.link;

    TerminalSession session;
    TerminalEmulator &terminal = *session.terminal();
    QStringList reports;
    session.onDirectoryChange = [&](const QString &path) { reports.append(path); };
    const QByteArray realUrl = "file://" + QUrl::toPercentEncoding(real, "/");
    terminal.feedOutput("\x1b]7;" + realUrl + "\x07");
    applyFolderReports();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.at(0), real);

    terminal.feedOutput("\x1b]7;" + realUrl + "\x07");
    applyFolderReports();
    EXPECT_EQ(reports.size(), 1); // unchanged: not reported again

    terminal.feedOutput("\x1b]7;file://some-other-host/tmp\x07");
    applyFolderReports();
    EXPECT_EQ(reports.size(), 1);

    terminal.feedOutput("\x1b]7;file:///\x07");
    applyFolderReports();
    ASSERT_EQ(reports.size(), 2);
    // The same directory as the folder the pane sent is reported by its path.
    session.setLastSentFolderForTesting(link);
    terminal.feedOutput("\x1b]7;" + realUrl + "\x07");
    applyFolderReports();
    ASSERT_EQ(reports.size(), 3);
    EXPECT_EQ(reports.at(2), link);
}

// A folder the shell reports on a mount that stops answering is looked at
// off the GUI thread: the output keeps flowing, and the report (with every
// one after it, in order) arrives when the mount answers again.
TEST(TerminalSessionFolders, AReportedFolderOnAMountThatDoesNotAnswerHoldsUpNothing)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString hanging = temp.path() + QStringLiteral("/gone");
    const QString other = temp.path() + QStringLiteral("/other");
    ASSERT_TRUE(QDir().mkpath(hanging));
    ASSERT_TRUE(QDir().mkpath(other));
    TerminalSession session;
    TerminalEmulator &terminal = *session.terminal();
    QStringList reports;
    session.onDirectoryChange = [&](const QString &path) { reports.append(path); };
    // Once while everything answers, so that what is measured below is the
    // waiting and not the first run of this code.
    terminal.feedOutput("\x1b]7;file://" + QFile::encodeName(other)
                        + "\x07"
                          "before\r\n");
    ASSERT_TRUE(testutil::waitUntil([&] { return reports.size() == 1; }));
    reports.clear();

    testutil::HangingStat mount(hanging);
    testutil::EventLoopGaps gaps;
    terminal.feedOutput("\x1b]7;file://" + QFile::encodeName(hanging)
                        + "\x07"
                          "after\r\n");
    terminal.feedOutput("\x1b]7;file://" + QFile::encodeName(other) + "\x07");
    ASSERT_TRUE(testutil::waitUntil([&] { return mount.hanging() == 1; }));
    EXPECT_TRUE(terminal.screen().screenText().contains(QStringLiteral("after")));
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_LT(gaps.longestMs(), 50);
    EXPECT_FALSE(mount.askedOnGuiThread());
    mount.release();
    ASSERT_TRUE(testutil::waitUntil([&] { return reports.size() == 2; }));
    EXPECT_EQ(reports, (QStringList{hanging, other}));
}

TEST(TerminalSessionFolders, KeysReachTheChildAndItsFolderIsReported)
{
    const LinkedFolder folder(QStringLiteral("real"));
    ASSERT_TRUE(folder.make());
    const QString &real = folder.real;
    const QString &link = folder.link;

    TerminalSession session;
    TerminalEmulator &terminal = *session.terminal();
    TerminalWidget widget(&terminal);
    session.setLastSentFolderForTesting(link);
    QStringList reports;
    session.onDirectoryChange = [&](const QString &path) { reports.append(path); };
    QList<int> ended;
    QObject::connect(&terminal, &TerminalEmulator::processTerminated, [&](int code) { ended.append(code); });
    // The shell moves to the real folder and waits for a line (a builtin, so
    // the shell itself stays in the foreground).
    const QString script
        = QStringLiteral("cd '%1' && printf ready && read line && printf 'got %s' \"$line\"").arg(real);
    ASSERT_TRUE(terminal.startProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, testEnvironment(),
                                      QStringLiteral("sh"), folder.temp.path()));
    ASSERT_TRUE(testutil::waitUntil([&] { return terminal.screen().screenText().contains(QStringLiteral("ready")); }));
    // Reported as the path the pane sent, since it is the same directory.
    ASSERT_TRUE(testutil::waitUntil([&] { return !reports.isEmpty(); }));
    EXPECT_EQ(reports.constLast(), link);

    for (const char *text : {"o", "k"}) {
        QKeyEvent event(QEvent::KeyPress, Qt::Key_O, Qt::NoModifier, QString::fromLatin1(text));
        QCoreApplication::sendEvent(&widget, &event);
    }
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(&widget, &enter);
    ASSERT_TRUE(testutil::waitUntil([&] { return !ended.isEmpty(); }));
    EXPECT_TRUE(terminal.screen().screenText().contains(QStringLiteral("got ok")));
}

// The kernel names a removed folder "<path> (deleted)"; a folder really named
// so beside it is not where the shell is, and the pane must not follow there.
TEST(TerminalSessionFolders, AShellInARemovedFolderIsNotTakenToItsLookAlike)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString parent = QDir(temp.path()).canonicalPath();
    const QString gone = parent + QStringLiteral("/gone");
    const QString lookAlike = gone + QStringLiteral(" (deleted)");
    const QString stop = parent + QStringLiteral("/stop");
    ASSERT_TRUE(QDir().mkpath(gone));
    ASSERT_TRUE(QDir().mkpath(lookAlike));

    TerminalSession session;
    TerminalEmulator &terminal = *session.terminal();
    QStringList reports;
    session.onDirectoryChange = [&](const QString &path) { reports.append(path); };
    // Prints a dot every 50 ms (output makes the terminal look at the shell's
    // folder) until told to stop, then moves to the parent.
    const QString script
        = QStringLiteral("cd '%1' && printf ready && while [ ! -e '%2' ]; do printf .; sleep 0.05; done; "
                         "cd '%3' && printf moved && read line")
              .arg(gone, stop, parent);
    ASSERT_TRUE(terminal.startProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, testEnvironment(),
                                      QStringLiteral("sh"), parent));
    ASSERT_TRUE(testutil::waitUntil([&] { return reports.contains(gone); }));

    ASSERT_TRUE(QDir().rmdir(gone));
    const qsizetype dots = terminal.screen().screenText().count(QLatin1Char('.'));
    // Twenty dots: a second of output, several looks at the folder.
    ASSERT_TRUE(
        testutil::waitUntil([&] { return terminal.screen().screenText().count(QLatin1Char('.')) >= dots + 20; }));
    QFile(stop).open(QIODevice::WriteOnly);
    ASSERT_TRUE(testutil::waitUntil([&] { return !reports.isEmpty() && reports.constLast() == parent; }));
    EXPECT_FALSE(reports.contains(lookAlike)) << reports.join(QLatin1Char('|')).toStdString();
    terminal.send("\r");
}

TEST(TerminalSessionFolders, FoldersPassedOnTheWayToTheLastOneSentAreNotReported)
{
    // The pane sent "cd b" and then "cd c" before the shell got there: the
    // shell reports b on its way, which must not move the pane back.
    FourFolders folders;
    ASSERT_TRUE(folders.make());
    folders.report("a");
    folders.session.setLastSentFolderForTesting(folders.path("b"));
    folders.session.setLastSentFolderForTesting(folders.path("c"));
    folders.report("b");
    folders.report("c");
    folders.report("d"); // the user's own cd
    folders.report("b"); // and back: a move of its own now
    applyFolderReports();
    EXPECT_EQ(folders.reports, (QStringList{"a", "c", "d", "b"}));
}

TEST(TerminalSessionFolders, OnceTheShellCarriedOutTheLastRequestItsNextFolderIsReportedEvenIfReportedBefore)
{
    // Until the shell's hook says it carried out the pane's request, a report
    // of the folder it was in is stale (it has not moved yet); after that, the
    // same folder is a move of the user's (a cd back) and must reach the pane.
    FourFolders folders;
    ASSERT_TRUE(folders.make());
    TerminalSession &session = folders.session;
    TerminalEmulator &terminal = folders.terminal;
    QStringList &reports = folders.reports;
    const auto report = [&](const char *name) { folders.report(name); };
    auto done = [&](const QByteArray &token, int request) {
        terminal.feedOutput("\x1b]7757;" + token + ";" + QByteArray::number(request) + "\x07");
    };
    terminal.setShellHookToken("f00d");
    terminal.feedOutput("\x1b]7757;f00d\x07");
    report("a");
    session.setLastSentFolderForTesting(folders.path("b"), 1);
    report("a");     // before the shell took the request: stale
    done("beef", 1); // not this shell's hook
    report("a");
    done("f00d", 1);
    report("a"); // the user went back at once
    report("a");
    // Folders are looked up off the GUI thread and applied in order.
    const auto settled = [&] {
        const bool applied = testutil::waitUntil([&] { return !session.hasPendingFolderNotes(); });
        QCoreApplication::sendPostedEvents(); // the session answers from the event loop
        return applied;
    };
    ASSERT_TRUE(settled());
    EXPECT_EQ(reports, (QStringList{"a", "a"}));

    reports.clear();
    session.setLastSentFolderForTesting(folders.path("c"), 2);
    session.setLastSentFolderForTesting(folders.path("d"), 3);
    done("f00d", 2); // an older request: the shell is still on its way to d
    report("c");
    report("a");
    done("f00d", 3);
    report("a");
    report("d");
    ASSERT_TRUE(settled());
    EXPECT_EQ(reports, (QStringList{"a", "d"}));
}

// The terminal reports the shell's folder after every stretch of output, and
// zsh set-ups report it at every prompt: a folder reported again asks its
// file system nothing (on a mount that does not answer each question keeps a
// thread), until the shell may have moved in between.
TEST(TerminalSessionFolders, AFolderReportedAgainAsksNoNewQuestion)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString parent = QDir(temp.path()).canonicalPath();
    const QString folder = parent + QStringLiteral("/here");
    const QString elsewhere = parent + QStringLiteral("/elsewhere");
    const QString stop = parent + QStringLiteral("/stop");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, parent + QStringLiteral("/to-elsewhere")));

    CountedStats stats;
    TerminalSession session;
    TerminalEmulator &terminal = *session.terminal();
    QStringList reports;
    session.onDirectoryChange = [&](const QString &path) { reports.append(path); };

    // A second of prompts, each reported by the shell, and several looks of
    // the terminal's own after output: one question for each kind of report.
    const QString script = QStringLiteral("while [ ! -e '%1' ]; do printf '\\033]7;file://%s\\007.' \"$PWD\"; "
                                          "sleep 0.05; done; read line")
                               .arg(stop);
    ASSERT_TRUE(terminal.startProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, testEnvironment(),
                                      QStringLiteral("sh"), folder));
    ASSERT_TRUE(testutil::waitUntil([&] { return reports.contains(folder); }));
    ASSERT_TRUE(testutil::waitUntil([&] { return terminal.screen().screenText().count(QLatin1Char('.')) >= 20; }));
    QFile(stop).open(QIODevice::WriteOnly);
    applyFolderReports();
    EXPECT_EQ(stats.of(folder), 2);
    EXPECT_EQ(reports, QStringList{folder});
    terminal.send("\r");
    ASSERT_TRUE(testutil::waitUntil([&] { return !terminal.isProcessRunning(); }));

    // Reported by the shell (OSC 7) at each prompt.
    const QByteArray elsewhereReport = "\x1b]7;file://" + QFile::encodeName(elsewhere) + "\x07";
    for (int prompt = 0; prompt < 5; ++prompt)
        terminal.feedOutput(elsewhereReport + "% ");
    applyFolderReports();
    EXPECT_EQ(stats.of(elsewhere), 1);
    // The shell carried out a request of the pane's: the same folder is news again.
    terminal.setShellHookToken("f00d");
    terminal.feedOutput("\x1b]7757;f00d\x07");
    session.setLastSentFolderForTesting(folder, 1);
    terminal.feedOutput("\x1b]7757;f00d;1\x07" + elsewhereReport + elsewhereReport);
    applyFolderReports();
    EXPECT_EQ(stats.of(elsewhere), 2);

    // A look that finds the shell's own link leading elsewhere (it moved
    // meanwhile) is asked again at the next report.
    const QString link = parent + QStringLiteral("/to-elsewhere");
    Q_EMIT terminal.currentDirectoryReported(folder, link);
    Q_EMIT terminal.currentDirectoryReported(folder, link);
    applyFolderReports();
    Q_EMIT terminal.currentDirectoryReported(folder, link);
    applyFolderReports();
    EXPECT_EQ(stats.of(link), 2);
}

// One report whose look-up hangs holds up the later ones only for a few
// seconds: then the later ones are applied, and the hung one, answered at
// last, does not take the pane back to where the shell no longer is. Had
// nothing been applied after it, it is news when it answers.
TEST(TerminalSessionFolders, AReportWhoseLookUpHangsHoldsUpTheLaterOnesOnlyForAWhile)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString hanging = temp.path() + QStringLiteral("/gone");
    const QString other = temp.path() + QStringLiteral("/other");
    ASSERT_TRUE(QDir().mkpath(hanging));
    ASSERT_TRUE(QDir().mkpath(other));
    const auto report = [](TerminalEmulator &terminal, const QString &path) {
        terminal.feedOutput("\x1b]7;file://" + QFile::encodeName(path) + "\x07");
    };

    for (const bool newerReport : {true, false}) {
        SCOPED_TRACE(newerReport ? "a newer report" : "nothing after it");
        TerminalSession session;
        session.setFolderLookUpTimeoutForTesting(50);
        TerminalEmulator &terminal = *session.terminal();
        QStringList reports;
        session.onDirectoryChange = [&](const QString &path) { reports.append(path); };
        std::optional<testutil::HangingStat> mount(std::in_place, hanging);
        report(terminal, hanging);
        ASSERT_TRUE(testutil::waitUntil([&] { return mount->hanging() == 1; }));
        if (newerReport) {
            report(terminal, other);
            ASSERT_TRUE(testutil::waitUntil([&] { return !reports.isEmpty(); }));
            EXPECT_EQ(reports, QStringList{other});
        } else {
            ASSERT_TRUE(testutil::waitUntil([&] { return !session.hasPendingFolderNotes(); }));
            EXPECT_TRUE(reports.isEmpty());
        }
        mount.reset(); // answers, and waits for the answer to be queued
        applyFolderReports();
        EXPECT_EQ(reports, newerReport ? QStringList{other} : QStringList{hanging});
    }
}
