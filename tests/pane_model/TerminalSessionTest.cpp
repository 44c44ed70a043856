/*
 * Tests TerminalSession: the environment, executable and arguments it builds for the shell, its
 * state before any start, how keyboard focus reported by a TerminalWidget reaches it, and how a
 * start that cannot open a pty ends it. The environment case passes an inherited list holding
 * duplicates, an entry with no "=", and another terminal's variables, and compares the result with
 * one exact sorted list. The failing start is forced by lowering the open-file limit to the lowest
 * free descriptor for the length of the start() call and then restoring it.
 */
#include "pane_model/TerminalSession.h"
#include "pane_views/terminal/TerminalWidget.h"
#include "platform/terminal/TerminalEmulator.h"

#include "support/TestUtil.h"
#include <QApplication>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

TEST(TerminalSessionContract, EnvironmentSetsTheTerminalVariablesAndIsSortedByName)
{
    // The expected list below shows the rules: TERM, COLORTERM, PWD, TERM_PROGRAM and
    // TERM_PROGRAM_VERSION are replaced, TERM_SESSION_ID and "NOEQUALS" are dropped, and of the
    // two HOME entries only the first is kept.
    const QStringList inherited = {
        QStringLiteral("TERM=dumb"),
        QStringLiteral("TERM_SESSION_ID=w0t0p0:1234"),
        QStringLiteral("a_lower=1"),
        QStringLiteral("HOME=/home/u"),
        QStringLiteral("Zed=with=equals"),
        QStringLiteral("_UNDER=x"),
        QStringLiteral("ÉCOLE=é"),
        QStringLiteral("HOME=/second/ignored"),
        QStringLiteral("NOEQUALS"),
        QStringLiteral("COLORTERM=256"),
        QStringLiteral("PWD=/where/the/app/runs"),
        // Started from another terminal's shell: that terminal is not ours.
        QStringLiteral("TERM_PROGRAM=vscode"),
        QStringLiteral("TERM_PROGRAM_VERSION=1.85.0"),
    };
    // The version must be digits in at least two dot-separated parts, such as "1.2" or "0.10.3";
    // the message prints it on failure.
    const QString version = TerminalSession::programVersion();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]+(\\.[0-9]+)+$")).match(version).hasMatch())
        << qPrintable(version);
    // The names sort by code unit, not by locale: upper case ("Zed", 0x5A) comes before "_"
    // (0x5F), which comes before lower case, with "É" (U+00C9) last; "TERM=" sorts before
    // "TERM_PROGRAM" because "=" is 0x3D.
    const QStringList expected = {
        QStringLiteral("COLORTERM=truecolor"),
        QStringLiteral("HOME=/home/u"),
        QStringLiteral("PWD=/the/shell's folder"),
        QStringLiteral("TERM=xterm-256color"),
        QStringLiteral("TERM_PROGRAM=Quillon"),
        QStringLiteral("TERM_PROGRAM_VERSION=") + version,
        QStringLiteral("Zed=with=equals"),
        QStringLiteral("_UNDER=x"),
        QStringLiteral("a_lower=1"),
        QStringLiteral("ÉCOLE=é"),
    };
    EXPECT_EQ(TerminalSession::shellEnvironment(inherited, QStringLiteral("/the/shell's folder")), expected);
    // A login shell: "-l" is passed and argv[0] starts with "-".
    EXPECT_EQ(TerminalSession::shellExecutable(), QStringLiteral("/bin/zsh"));
    EXPECT_EQ(TerminalSession::shellArguments(), QStringList{QStringLiteral("-l")});
    EXPECT_EQ(TerminalSession::shellArgv0(), QStringLiteral("-zsh"));
}

TEST(TerminalSession, StartsInTheNotStartedState)
{
    // A session that was never started must already give a usable terminal object and the default
    // title and font size.
    TerminalSession session;
    EXPECT_FALSE(session.isRunning());
    EXPECT_EQ(session.title(), QStringLiteral("Terminal"));
    EXPECT_EQ(session.fontSize(), 11.0);
    ASSERT_NE(session.terminal(), nullptr);
    EXPECT_FALSE(session.terminal()->isProcessRunning());
    EXPECT_FALSE(session.hasKeyboardFocus());
    // No directory-change callback is set until someone assigns one.
    EXPECT_FALSE(session.onDirectoryChange);

    // Counts fontSizeChanged signals, to show that setting the size it already has emits nothing.
    int announced = 0;
    QObject::connect(&session, &TerminalSession::fontSizeChanged, [&](qreal points) {
        EXPECT_EQ(points, 14.0);
        ++announced;
    });
    session.setFontSize(14);
    // The same value again: no second signal, so announced stays 1.
    session.setFontSize(14);
    EXPECT_EQ(session.fontSize(), 14.0);
    EXPECT_EQ(announced, 1);

    // Nothing runs, so a folder change is dropped.
    session.changeDirectory(QStringLiteral("/tmp"));
    // changeDirectory must not start a shell.
    EXPECT_FALSE(session.isRunning());
}

TEST(TerminalSession, AViewReportsKeyboardFocusOnTheViewOrInsideIt)
{
    TerminalSession session;
    QWidget window;
    auto *other = new QWidget(&window);
    auto *view = new TerminalWidget(session.terminal(), &window);
    // The session learns of focus only through this connection to the view's signal.
    QObject::connect(view, &TerminalWidget::keyboardFocusChanged, &session, &TerminalSession::setHasKeyboardFocus);
    other->setFocusPolicy(Qt::StrongFocus);
    auto *inner = new QWidget(view);
    inner->setFocusPolicy(Qt::StrongFocus);
    window.show();
    // Without an active window, setFocus would only record the focus widget and send no focus
    // events, so the view would report nothing.
    QApplication::setActiveWindow(&window);

    other->setFocus();
    EXPECT_FALSE(session.hasKeyboardFocus());
    view->setFocus();
    EXPECT_TRUE(session.hasKeyboardFocus());
    // Focus on a child of the view still counts as focus in the view.
    inner->setFocus();
    EXPECT_TRUE(session.hasKeyboardFocus());
    // Hiding the focused view moves the focus away, which must read as lost.
    view->hide();
    EXPECT_FALSE(session.hasKeyboardFocus());
    view->show();
    view->setFocus();
    EXPECT_TRUE(session.hasKeyboardFocus());
    delete view; // the view goes, the terminal stays with the session
    EXPECT_FALSE(session.hasKeyboardFocus());
    EXPECT_NE(session.terminal(), nullptr);
}

TEST(TerminalSession, AShellThatCannotBeStartedEndsTheSessionAtOnce)
{
#ifdef QUILLON_SANITIZE
    GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own (its report, /proc/self/maps, the "
                    "symbolizer's pipe), and this test leaves none free";
#endif
    TerminalSession session;
    QList<bool> running;
    // Records every isRunningChanged value in order, so the last one can be checked after the
    // queued end notice.
    QObject::connect(&session, &TerminalSession::isRunningChanged, [&running](bool value) { running.append(value); });
    // Queued after the session's own handler of the same notice, so it runs
    // once the session has handled it.
    int endNotices = 0;
    // Counts the terminal's processTerminated notices; the lambda runs in the event loop, hence
    // the wait below.
    QObject::connect(
        session.terminal(), &TerminalEmulator::processTerminated, &session, [&] { ++endNotices; },
        Qt::QueuedConnection);

    // No file descriptor is left for the pty: opening it fails.
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // dup returns the lowest free descriptor number; with descriptors 0 to 6 open it returns 7,
    // and a soft limit of 7 then allows only 0 to 6, all of which are in use.
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    struct rlimit tight = saved;
    tight.rlim_cur = rlim_t(lowestFree);
    // From here on no new descriptor can be opened, so start() cannot get a pty.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    // The limit is put back right after the call so that the rest of the test, and the waiting
    // below, can open files.
    session.start(QStringLiteral("/"));
    ::setrlimit(RLIMIT_NOFILE, &saved);

    // The session has ended by the time start() returns, without waiting for any event.
    EXPECT_FALSE(session.isRunning());
    EXPECT_EQ(session.title(), QStringLiteral("Terminal — exited"));
    // The view's own end notice for the failed start changes nothing.
    ASSERT_TRUE(testutil::waitUntil([&] { return endNotices == 1; }));
    EXPECT_FALSE(session.isRunning());
    EXPECT_EQ(session.title(), QStringLiteral("Terminal — exited"));
    ASSERT_FALSE(running.isEmpty());
    // Whatever values were announced, the last one says not running.
    EXPECT_FALSE(running.last());
}
