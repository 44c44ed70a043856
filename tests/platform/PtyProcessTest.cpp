#include "platform/terminal/PtyProcess.h"
#include "platform/ProcessLimits.h"
#include "support/EventLoopGaps.h"
#include "support/HangingChdir.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

namespace {

// One child on a pty with everything it reported collected.
struct ChildRun {
    std::unique_ptr<PtyProcess> process = std::make_unique<PtyProcess>();
    QByteArray output;
    QList<pid_t> startedPids;
    QList<int> exitCodes;
    bool outputAfterFinish = false;

    ChildRun()
    {
        QObject::connect(process.get(), &PtyProcess::outputReceived, process.get(), [this](const QByteArray &bytes) {
            if (!exitCodes.isEmpty())
                outputAfterFinish = true;
            output += bytes;
        });
        QObject::connect(process.get(), &PtyProcess::started, process.get(),
                         [this] { startedPids.append(process->pid()); });
        QObject::connect(process.get(), &PtyProcess::finished, process.get(),
                         [this](int code) { exitCodes.append(code); });
    }

    bool start(const QString &exe, const QStringList &args, const QStringList &env, const QString &argv0,
               const QString &cwd, int columns = 80, int rows = 24)
    {
        return process->start(exe, args, env, argv0, cwd, columns, rows);
    }
    bool sh(const QString &script, const QStringList &env = baseEnv(), const QString &cwd = QDir::rootPath())
    {
        return start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, env, QStringLiteral("sh"), cwd);
    }
    bool waitFinished(int timeoutMs = 10000)
    {
        return testutil::waitUntil([this] { return !exitCodes.isEmpty(); }, timeoutMs);
    }
    bool waitOutput(const QByteArray &text, int timeoutMs = 10000)
    {
        return testutil::waitUntil([&] { return output.contains(text); }, timeoutMs);
    }
    // The child runs its program: its pid is known (until it has ended).
    bool waitStarted()
    {
        return testutil::waitUntil([this] { return !startedPids.isEmpty(); });
    }

    static QStringList baseEnv() { return {QStringLiteral("PATH=/usr/bin:/bin")}; }
};

// An interactive zsh without any startup file and with a known prompt.
QStringList zshEnv(const QString &home)
{
    return {QStringLiteral("HOME=") + home, QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("PS1=%% "),
            QStringLiteral("TERM=xterm-256color"), QStringLiteral("ZDOTDIR=") + home};
}

bool startZsh(ChildRun &run, const QString &home)
{
    return run.start(QStringLiteral("/bin/zsh"), {QStringLiteral("-f"), QStringLiteral("-i")}, zshEnv(home),
                     QStringLiteral("zsh"), home);
}

} // namespace

TEST(PtyProcess, ReportsOutputThenTheExitCodeOnce)
{
    ChildRun run;
    ASSERT_TRUE(run.sh(QStringLiteral("printf 'hello from the child'; exit 3")));
    EXPECT_TRUE(run.process->isRunning());
    ASSERT_TRUE(run.waitStarted());
    EXPECT_GT(run.startedPids.constFirst(), 0);
    ASSERT_TRUE(run.waitFinished());
    EXPECT_TRUE(run.output.contains("hello from the child"));
    // Nothing more arrives later: the end is reported once, after the output.
    // A second child run from start to end passes through the same kinds of
    // notices; anything still due for the first one has been delivered by then.
    ChildRun marker;
    ASSERT_TRUE(marker.sh(QStringLiteral("printf marker; exit 4")));
    ASSERT_TRUE(marker.waitFinished());
    EXPECT_TRUE(marker.output.contains("marker"));
    EXPECT_EQ(run.exitCodes, QList<int>{3});
    EXPECT_FALSE(run.outputAfterFinish);
    EXPECT_FALSE(run.process->isRunning());
    EXPECT_EQ(run.process->pid(), -1);
    EXPECT_EQ(run.process->masterFd(), -1);
}

TEST(PtyProcess, AChildKilledBySignalReportsTheShellsExitCode)
{
    ChildRun run;
    ASSERT_TRUE(run.sh(QStringLiteral("kill -TERM $$; sleep 5")));
    ASSERT_TRUE(run.waitFinished());
    EXPECT_EQ(run.exitCodes, QList<int>{128 + SIGTERM});
}

TEST(PtyProcess, PassesExactlyTheGivenArgvEnvironmentAndFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + QStringLiteral("/it's a folder");
    ASSERT_TRUE(QDir().mkpath(folder));

    ChildRun run;
    const QStringList env
        = {QStringLiteral("A_VAR=one two"), QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("Z_VAR=ünïcode")};
    ASSERT_TRUE(
        run.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"),
                   QStringLiteral("echo \"[$(tr '\\0' '|' </proc/$$/cmdline)$(pwd -P)]\"; env | sort | tr '\\n' ';'"),
                   QStringLiteral("first arg")},
                  env, QStringLiteral("custom-zero"), folder));
    ASSERT_TRUE(run.waitFinished());
    const QString text = QString::fromUtf8(run.output);
    EXPECT_TRUE(text.contains(QStringLiteral("[custom-zero|-c|"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("|first arg|") + folder + QStringLiteral("]"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("A_VAR=one two;"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("Z_VAR=ünïcode;"))) << qPrintable(text);
    // Nothing of our own environment leaks in.
    EXPECT_FALSE(text.contains(QStringLiteral("QT_QPA_PLATFORM"))) << qPrintable(text);
    EXPECT_FALSE(text.contains(QStringLiteral("HOME="))) << qPrintable(text);
}

TEST(PtyProcess, ChildHasOnlyTheTerminalOpenAndDefaultSignals)
{
    // An ignored signal in the parent must not reach the shell.
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGINT, &ignore, &previous);
    ChildRun run;
    // No pipeline and no command substitution: the shell would hold a pipe
    // of its own while they run.
    const bool started = run.sh(QStringLiteral("ls /proc/$$/fd; echo fds-end; grep SigIgn /proc/$$/status"));
    ::sigaction(SIGINT, &previous, nullptr);
    ASSERT_TRUE(started);
    ASSERT_TRUE(run.waitFinished());
    const QString text = QString::fromUtf8(run.output);
    // 0, 1 and 2 are the pty; dash may hold one more for itself (e.g. 10).
    ASSERT_TRUE(text.contains(QStringLiteral("fds-end"))) << qPrintable(text);
    const QStringList fds = text.section(QStringLiteral("fds-end"), 0, 0).simplified().split(QLatin1Char(' '));
    for (const QString &fd : fds)
        EXPECT_TRUE(fd.toInt() <= 2 || fd.toInt() >= 10) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("SigIgn:\t0000000000000000"))) << qPrintable(text);
}

TEST(PtyProcess, TheShellGetsTheUsualDescriptorLimitBackWhenOursWasRaised)
{
    struct rlimit original {
    };
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    if (original.rlim_max != RLIM_INFINITY && original.rlim_max <= 1024)
        GTEST_SKIP() << "the hard descriptor limit is 1,024 or less: nothing to raise";
    struct rlimit usual = original;
    usual.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &usual), 0);
    ProcessLimits::raiseOpenFileLimit();
    ChildRun run;
    const bool started = run.sh(QStringLiteral("echo limit=$(ulimit -n)"));
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);
    ASSERT_TRUE(started);
    ASSERT_TRUE(run.waitFinished());
    EXPECT_TRUE(run.output.contains("limit=1024")) << run.output.constData();
}

TEST(PtyProcess, ZshSeesResizesAndTheForegroundCheckFollowsJobs)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ChildRun run;
    ASSERT_TRUE(startZsh(run, home.path()));
    ASSERT_TRUE(testutil::waitUntil([&] { return run.process->isChildInForeground(); }));

    run.process->resize(101, 37);
    run.process->write("stty size\n");
    ASSERT_TRUE(run.waitOutput("37 101")) << run.output.constData();
    ASSERT_TRUE(testutil::waitUntil([&] { return run.process->isChildInForeground(); }));

    run.process->write("sleep 30\n");
    ASSERT_TRUE(testutil::waitUntil([&] { return !run.process->isChildInForeground(); }));
    // End the job (SIGKILL: zsh's forked child may not have reset SIGINT yet);
    // the shell takes the terminal back.
    const pid_t job = ::tcgetpgrp(run.process->masterFd());
    ASSERT_GT(job, 0);
    EXPECT_NE(job, run.process->pid());
    ::kill(-job, SIGKILL);
    ASSERT_TRUE(testutil::waitUntil([&] { return run.process->isChildInForeground(); })) << run.output.constData();

    EXPECT_EQ(run.process->currentDirectory(), home.path());
    run.process->write("cd /\n");
    EXPECT_TRUE(testutil::waitUntil([&] { return run.process->currentDirectory() == QStringLiteral("/"); }))
        << run.output.constData();

    run.process->write("exit 7\n");
    ASSERT_TRUE(run.waitFinished());
    EXPECT_EQ(run.exitCodes, QList<int>{7});
    EXPECT_FALSE(run.process->isChildInForeground());
    EXPECT_TRUE(run.process->currentDirectory().isEmpty());
}

TEST(PtyProcess, LargeOutputAndLargeInputDoNotDeadlock)
{
    ChildRun run;
    // 4 MB out while we push 1 MB in: neither side may block the other.
    ASSERT_TRUE(run.sh(QStringLiteral("head -c 4000000 /dev/zero | tr '\\0' o; echo; head -c 1000000 | wc -c")));
    QByteArray line(99, 'x');
    line += '\n';
    QByteArray input;
    for (int i = 0; i < 10000; ++i)
        input += line;
    run.process->write(input); // returns at once; the rest is queued
    ASSERT_TRUE(run.waitFinished(60000));
    EXPECT_EQ(run.exitCodes, QList<int>{0});
    EXPECT_GE(run.output.count('o'), 4000000);
    EXPECT_TRUE(run.output.contains("1000000")) << run.output.right(200).constData();
}

TEST(PtyProcess, AFolderThatCannotBeEnteredFallsBackToHome)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ChildRun run;
    ASSERT_TRUE(run.sh(QStringLiteral("pwd -P"),
                       {QStringLiteral("HOME=") + home.path(), QStringLiteral("PATH=/usr/bin:/bin")},
                       home.path() + QStringLiteral("/missing")));
    ASSERT_TRUE(run.waitFinished());
    const QString text = QString::fromUtf8(run.output);
    EXPECT_TRUE(text.contains(QStringLiteral("cannot open the folder ") + home.path() + QStringLiteral("/missing")))
        << qPrintable(text);
    EXPECT_TRUE(text.contains(home.path() + QStringLiteral("\r\n"))) << qPrintable(text);
    EXPECT_EQ(run.exitCodes, QList<int>{0});
}

TEST(PtyProcess, AProgramThatCannotRunEndsWith127AndSaysWhy)
{
    ChildRun run;
    ASSERT_TRUE(run.start(QStringLiteral("/nonexistent/zsh"), {}, ChildRun::baseEnv(), QStringLiteral("zsh"),
                          QDir::rootPath()));
    ASSERT_TRUE(run.waitFinished());
    EXPECT_EQ(run.exitCodes, QList<int>{127});
    EXPECT_TRUE(run.output.contains("cannot run /nonexistent/zsh")) << run.output.constData();
}

TEST(PtyProcess, EndIsNoticedWithoutPidfdToo)
{
    PtyProcess::setPidfdDisabledForTesting(true);
    ChildRun run;
    const bool started = run.sh(QStringLiteral("echo bye; exit 5"));
    PtyProcess::setPidfdDisabledForTesting(false);
    ASSERT_TRUE(started);
    ASSERT_TRUE(run.waitFinished());
    EXPECT_EQ(run.exitCodes, QList<int>{5});
    EXPECT_TRUE(run.output.contains("bye"));
}

TEST(PtyProcess, CanStartAgainAfterTheChildEnded)
{
    ChildRun run;
    ASSERT_TRUE(run.sh(QStringLiteral("exit 1")));
    ASSERT_TRUE(run.waitFinished());
    ASSERT_TRUE(run.sh(QStringLiteral("read line; exit 2")));
    EXPECT_FALSE(run.sh(QStringLiteral("exit 3"))); // no second child while one runs
    run.process->write("go\n");
    ASSERT_TRUE(testutil::waitUntil([&] { return run.exitCodes.size() == 2; }));
    EXPECT_EQ(run.exitCodes, (QList<int>{1, 2}));
}

TEST(PtyProcess, DestroyingHangsUpAndReapsTheChildWithoutBlocking)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    for (bool pidfd : {true, false}) {
        PtyProcess::setPidfdDisabledForTesting(!pidfd);
        ChildRun run;
        const bool started = startZsh(run, home.path());
        PtyProcess::setPidfdDisabledForTesting(false);
        ASSERT_TRUE(started);
        ASSERT_TRUE(testutil::waitUntil([&] { return run.process->isChildInForeground(); }));
        const pid_t pid = run.process->pid();
        run.process.reset();
        // SIGHUP ends the shell, and it is reaped (no zombie is left behind).
        EXPECT_TRUE(testutil::waitUntil([pid] { return ::kill(pid, 0) != 0; })) << (pidfd ? "pidfd" : "SIGCHLD");
        EXPECT_TRUE(run.exitCodes.isEmpty());
    }
}

TEST(PtyProcess, AChildThatIgnoresTheHangupIsLeftRunningWithoutBlockingAndReapedWhenItEnds)
{
    for (bool pidfd : {true, false}) {
        PtyProcess::setPidfdDisabledForTesting(!pidfd);
        ChildRun run;
        // Ignores SIGHUP and ends only when writing to the hung-up terminal fails.
        const bool started = run.sh(QStringLiteral("trap '' HUP; echo ready; while echo x; do :; done"));
        PtyProcess::setPidfdDisabledForTesting(false);
        ASSERT_TRUE(started);
        ASSERT_TRUE(run.waitOutput("ready"));
        ASSERT_TRUE(run.waitStarted());
        const pid_t pid = run.process->pid();
        QElapsedTimer timer;
        timer.start();
        run.process.reset();
        EXPECT_LT(timer.elapsed(), 1000);
        EXPECT_TRUE(testutil::waitUntil([pid] { return ::kill(pid, 0) != 0; })) << (pidfd ? "pidfd" : "SIGCHLD");
        EXPECT_TRUE(run.exitCodes.isEmpty());
    }
}

// The pty is read off the GUI thread: a child's flood gets through while the
// GUI thread is busy elsewhere (the kernel alone holds far less than this),
// yet pausing holds the child in its write, and all of it arrives in order
// before the end.
TEST(PtyProcess, OutputIsReadWhileTheGuiThreadIsBusyAndPausingHoldsTheChild)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString written = dir.filePath(QStringLiteral("written"));
    const QString resumed = dir.filePath(QStringLiteral("resumed"));
    auto fileAppears = [](const QString &path, int timeoutMs) {
        QElapsedTimer timer;
        timer.start();
        while (!QFile::exists(path) && timer.elapsed() < timeoutMs)
            ::usleep(2000); // polls without turning the event loop
        return QFile::exists(path);
    };

    // 1. 200 KB pass while no event is handled.
    ChildRun run;
    const QString script
        = QStringLiteral("head -c %1 /dev/zero | tr '\\0' %2; : > '%3'; "
                         "while [ ! -e '%4' ]; do sleep 0.01; done; head -c %5 /dev/zero | tr '\\0' %6");
    const int first = 200 * 1000;
    const int second = 1000 * 1000;
    ASSERT_TRUE(
        run.sh(script.arg(first).arg(QLatin1Char('a')).arg(written, resumed).arg(second).arg(QLatin1Char('b'))));
    EXPECT_TRUE(fileAppears(written, 10000));

    // 2. Paused, the second megabyte cannot all leave the child (the pty and
    // the reader together hold far less).
    run.process->setReadingPaused(true);
    QFile(resumed).open(QIODevice::WriteOnly);
    testutil::waitUntil([&] { return run.output.size() >= first; }, 10000);
    QElapsedTimer held;
    held.start();
    while (held.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(run.exitCodes.isEmpty());
    EXPECT_LT(run.output.size(), first + second);

    run.process->setReadingPaused(false);
    ASSERT_TRUE(run.waitFinished());
    EXPECT_EQ(run.exitCodes, QList<int>{0});
    EXPECT_FALSE(run.outputAfterFinish);
    ASSERT_EQ(run.output.size(), first + second);
    EXPECT_EQ(run.output.count('a'), first);
    EXPECT_EQ(run.output.indexOf('b'), first);
}

// The child's folder is read from /proc alone, never through the link into the
// folder's own file system (a mount that does not answer would hold the caller):
// a folder removed under the child reads with the kernel's mark, and a folder
// that is really named so reads the same way while it exists.
TEST(PtyProcess, TheChildsFolderIsReadWithoutLookingIntoIt)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString root = QDir(base.path()).canonicalPath();
    const QString removed = root + QStringLiteral("/gone");
    const QString named = root + QStringLiteral("/kept (deleted)");
    ASSERT_TRUE(QDir().mkpath(removed));
    ASSERT_TRUE(QDir().mkpath(named));

    ChildRun inRemoved;
    ChildRun inNamed;
    ASSERT_TRUE(inRemoved.sh(QStringLiteral("read line"), ChildRun::baseEnv(), removed));
    ASSERT_TRUE(inNamed.sh(QStringLiteral("read line"), ChildRun::baseEnv(), named));
    ASSERT_TRUE(testutil::waitUntil([&] { return inRemoved.process->currentDirectory() == removed; }));
    ASSERT_TRUE(testutil::waitUntil([&] { return inNamed.process->currentDirectory() == named; }));

    ASSERT_TRUE(QDir().rmdir(removed));
    EXPECT_EQ(inRemoved.process->currentDirectory(), removed + QStringLiteral(" (deleted)"));
    EXPECT_EQ(inNamed.process->currentDirectory(), named);

    inRemoved.process->write("\n");
    inNamed.process->write("\n");
    EXPECT_TRUE(inRemoved.waitFinished());
    EXPECT_TRUE(inNamed.waitFinished());
}

// Entering the working folder waits for as long as its file system takes (a
// mount whose server is gone: for ever), so the child is made off the
// caller's thread: start() returns at once, the event loop keeps turning
// while the child waits, and the child starts in that folder once it answers.
TEST(PtyProcess, AChildWhoseFolderDoesNotAnswerStartsLateWithoutHoldingTheCaller)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = QDir(dir.path()).canonicalPath() + QStringLiteral("/slow mount");
    ASSERT_TRUE(QDir().mkpath(folder));

    testutil::HangingChdir mount;
    ChildRun run;
    const QList<pid_t> &started = run.startedPids;
    testutil::EventLoopGaps gaps;
    ASSERT_TRUE(run.sh(QStringLiteral("pwd -P; read line; printf 'got[%s]' \"$line\""), ChildRun::baseEnv(), folder));
    EXPECT_FALSE(mount.released()) << "start() waited for the folder";
    EXPECT_TRUE(run.process->isRunning());
    EXPECT_TRUE(run.process->isStarting());
    EXPECT_EQ(run.process->pid(), -1);
    ASSERT_TRUE(testutil::waitUntil([&] { return mount.waiting() == 1; }));
    EXPECT_TRUE(started.isEmpty());
    EXPECT_FALSE(run.process->isChildInForeground());
    EXPECT_FALSE(run.process->sendSignal(SIGTERM)); // no pid to send it to yet
    EXPECT_LT(gaps.longestMs(), 50);

    mount.release();
    ASSERT_TRUE(testutil::waitUntil([&] { return !started.isEmpty(); }));
    EXPECT_EQ(started, QList<pid_t>{run.process->pid()});
    EXPECT_EQ(started.constFirst(), mount.child());
    EXPECT_FALSE(run.process->isStarting());
    run.process->write("typed once it runs\n");
    ASSERT_TRUE(run.waitFinished());
    EXPECT_EQ(run.exitCodes, QList<int>{0});
    EXPECT_TRUE(run.output.contains(QFile::encodeName(folder) + "\r\n")) << run.output.constData();
    EXPECT_TRUE(run.output.contains("got[typed once it runs]")) << run.output.constData();
}

// A PtyProcess that goes while its child still waits for the folder does not
// wait for it either; the child, once made, is hung up and reaped.
TEST(PtyProcess, DestroyedWhileItsChildWaitsForTheFolderTheChildIsHungUpAndReapedOnceMade)
{
    for (bool pidfd : {true, false}) {
        testutil::HangingChdir mount;
        PtyProcess::setPidfdDisabledForTesting(!pidfd);
        ChildRun run;
        const bool started = run.sh(QStringLiteral("read line"));
        PtyProcess::setPidfdDisabledForTesting(false);
        ASSERT_TRUE(started);
        ASSERT_TRUE(testutil::waitUntil([&] { return mount.waiting() == 1; }));
        const pid_t child = mount.child();
        ASSERT_GT(child, 0);
        QElapsedTimer timer;
        timer.start();
        run.process.reset();
        EXPECT_LT(timer.elapsed(), 1000);
        mount.release();
        EXPECT_TRUE(testutil::waitUntil([child] { return ::kill(child, 0) != 0; })) << (pidfd ? "pidfd" : "SIGCHLD");
        EXPECT_TRUE(run.exitCodes.isEmpty());
    }
}
