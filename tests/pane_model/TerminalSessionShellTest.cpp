// TerminalSession driving a real login zsh on a real pty. Startup files come
// from a private ZDOTDIR (empty apart from a known prompt) so that the shell
// starts fast and the same everywhere.
#include "pane_model/TerminalSession.h"
#include "platform/terminal/PtyProcess.h"
#include "platform/terminal/TerminalWidget.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

QByteArray readProcFile(pid_t pid, const char *name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

class TerminalSessionShell : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_zdotdir.isValid());
        ASSERT_TRUE(m_root.isValid());
        for (const char *name : {".zshenv", ".zprofile", ".zlogin"}) {
            QFile file(m_zdotdir.filePath(QLatin1String(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        QFile rc(m_zdotdir.filePath(QStringLiteral(".zshrc")));
        ASSERT_TRUE(rc.open(QIODevice::WriteOnly));
        rc.write("PS1='%% '\nunset HISTFILE\n");
        rc.close();
        m_savedZdotdir = qgetenv("ZDOTDIR");
        m_hadZdotdir = qEnvironmentVariableIsSet("ZDOTDIR");
        qputenv("ZDOTDIR", QFile::encodeName(m_zdotdir.path()));
        session = std::make_unique<TerminalSession>();
        session->onDirectoryChange = [this](const QString &path) { reported.append(path); };
    }

    void TearDown() override
    {
        session.reset();
        if (m_hadZdotdir)
            qputenv("ZDOTDIR", m_savedZdotdir);
        else
            qunsetenv("ZDOTDIR");
    }

    QString makeFolder(const QString &name)
    {
        const QString path = m_root.path() + QLatin1Char('/') + name;
        EXPECT_TRUE(QDir().mkdir(path)) << qPrintable(path);
        return path;
    }
    QString root() const { return m_root.path(); }

    PtyProcess *process() const { return session->terminalView()->process(); }
    pid_t shellPid() const { return process() ? process()->pid() : -1; }
    QString shellFolder() const { return process() ? process()->currentDirectory() : QString(); }

    // Starts the shell and waits until zsh itself runs (exec done).
    bool startShell(const QString &folder)
    {
        session->start(folder);
        return session->isRunning() && waitForShell();
    }
    // zsh runs and holds the terminal (no job in the foreground).
    bool waitForShell()
    {
        return testutil::waitUntil([this] {
            return process() && readProcFile(shellPid(), "cmdline") == QByteArray("-zsh\0-l\0", 8)
                   && process()->isChildInForeground();
        });
    }
    bool waitForFolder(const QString &folder)
    {
        return testutil::waitUntil([&] { return shellFolder() == folder; });
    }

    std::unique_ptr<TerminalSession> session;
    QStringList reported;

private:
    QTemporaryDir m_zdotdir;
    QTemporaryDir m_root;
    QByteArray m_savedZdotdir;
    bool m_hadZdotdir = false;
};

} // namespace

TEST_F(TerminalSessionShell, StartsALoginZshInTheFolderWithTheTerminalEnvironment)
{
    const QString folder = makeFolder(QStringLiteral("start here"));
    qputenv("TERM_SESSION_ID", "w0t0p0:stale");
    qputenv("TERM", "dumb");
    session->start(folder);
    qunsetenv("TERM_SESSION_ID");
    ASSERT_TRUE(session->isRunning());
    EXPECT_EQ(session->title(), QStringLiteral("Terminal"));
    const pid_t pid = shellPid();
    ASSERT_GT(pid, 0);

    ASSERT_TRUE(waitForShell()) << readProcFile(pid, "cmdline").constData();
    EXPECT_TRUE(waitForFolder(folder)) << qPrintable(shellFolder());
    // The environment the shell was started with, in its order.
    const QList<QByteArray> environment = readProcFile(pid, "environ").split('\0');
    QStringList entries;
    for (const QByteArray &entry : environment) {
        if (!entry.isEmpty())
            entries.append(QString::fromLocal8Bit(entry));
    }
    EXPECT_EQ(entries, TerminalSession::shellEnvironment(TerminalSession::processEnvironment(), folder));
    EXPECT_TRUE(entries.contains(QStringLiteral("PWD=") + folder));
    EXPECT_TRUE(entries.contains(QStringLiteral("TERM=xterm-256color")));
    EXPECT_TRUE(entries.contains(QStringLiteral("COLORTERM=truecolor")));
    EXPECT_TRUE(entries.contains(QStringLiteral("TERM_PROGRAM=Apple_Terminal")));
    EXPECT_FALSE(entries.join(QLatin1Char('\n')).contains(QStringLiteral("TERM_SESSION_ID")));
    // The title stays "Terminal" until the shell sets one.
    EXPECT_EQ(session->title(), QStringLiteral("Terminal"));
}

TEST_F(TerminalSessionShell, FolderChangesReachOnlyCdWhateverTheFolderIsCalled)
{
    const QStringList names = {
        QStringLiteral("plain"),
        QStringLiteral("it's"),
        QStringLiteral("\"double\" 'single' ''"),
        QStringLiteral("-leading dash"),
        QStringLiteral("$(touch pwned1)"),
        QStringLiteral("`touch pwned2`"),
        QStringLiteral("${HOME};touch pwned3"),
        QStringLiteral("bang!! !$ ^x^y"),
        QStringLiteral("back\\slash \\n"),
        QStringLiteral("new\nline; touch pwned4"),
        QStringLiteral("ctrl\x01" "a"),
        QStringLiteral("ctrl\x02 bang!! !$ 'q' \\x41"),
        QStringLiteral("x\x15touch pwned5; echo '"),
        QStringLiteral("esc\x1b[31m red\x1b" "b"),
        QStringLiteral("tab\tcr\rdel\x7f"),
        QStringLiteral("c1 ") + QChar(0x85) + QChar(0x9b) + QStringLiteral("31m"),
        QStringLiteral("ünïcødé ✓ 🎉"),
        QStringLiteral("*glob? [ab] ~tilde #hash"),
    };
    ASSERT_TRUE(startShell(root()));
    QStringList folders;
    for (const QString &name : names) {
        const QString folder = makeFolder(name);
        folders.append(folder);
        session->changeDirectory(folder);
        EXPECT_TRUE(waitForFolder(folder)) << "cd to " << qPrintable(name) << " ended in " << qPrintable(shellFolder());
        EXPECT_TRUE(waitForShell());
    }
    // The shell ran nothing else: the tree holds exactly the folders made here.
    QStringList found;
    QDirIterator it(root(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    found.sort();
    folders.sort();
    EXPECT_EQ(found, folders);
}

TEST_F(TerminalSessionShell, AHalfTypedCommandIsNeverRunByAFolderChange)
{
    const QString target = makeFolder(QStringLiteral("target"));
    ASSERT_TRUE(startShell(root()));
    session->terminalView()->send("touch typed");
    ASSERT_TRUE(testutil::waitUntil([this] { return session->terminalView()->screenText().contains(QLatin1String("touch typed")); }));
    session->changeDirectory(target);
    ASSERT_TRUE(waitForFolder(target));
    ASSERT_TRUE(waitForShell());
    // A command typed afterwards still runs, in the new folder.
    session->terminalView()->send("touch after\n");
    ASSERT_TRUE(testutil::waitUntil([&] { return QFile::exists(target + QStringLiteral("/after")); }));
    EXPECT_FALSE(QFile::exists(root() + QStringLiteral("/typed")));
    EXPECT_FALSE(QFile::exists(target + QStringLiteral("/typed")));
}

TEST_F(TerminalSessionShell, AProgramInTheForegroundGetsNoFolderChangeAndItHappensAfterwards)
{
    const QString first = makeFolder(QStringLiteral("first"));
    const QString second = makeFolder(QStringLiteral("second"));
    ASSERT_TRUE(startShell(root()));
    session->terminalView()->send("cat > captured.txt\n");
    ASSERT_TRUE(testutil::waitUntil([this] { return process() && !process()->isChildInForeground(); }));

    session->changeDirectory(first);
    session->changeDirectory(second); // only the newest request is carried out
    // Output while cat runs makes the session look again; it still must wait.
    session->terminalView()->send("hello\n");
    const QString captured = root() + QStringLiteral("/captured.txt");
    ASSERT_TRUE(testutil::waitUntil([&] {
        QFile file(captured);
        return file.open(QIODevice::ReadOnly) && file.readAll() == "hello\n";
    }));
    EXPECT_EQ(shellFolder(), root());

    session->terminalView()->send("\x04"); // end of input: cat ends, the shell takes over again
    ASSERT_TRUE(waitForFolder(second));
    QFile file(captured);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("hello\n"));
}

TEST_F(TerminalSessionShell, AFolderTheShellMovesToIsReported)
{
    const QString elsewhere = makeFolder(QStringLiteral("else where"));
    ASSERT_TRUE(startShell(root()));
    session->terminalView()->send("cd 'else where'\n");
    ASSERT_TRUE(testutil::waitUntil([&] { return reported.contains(elsewhere); }))
        << qPrintable(reported.join(QLatin1Char('|')));
}

TEST_F(TerminalSessionShell, ShellTitlesAreShown)
{
    ASSERT_TRUE(startShell(root()));
    session->terminalView()->send("print -n $'\\e]2;my title\\a'\n");
    ASSERT_TRUE(testutil::waitUntil([this] { return session->title() == QStringLiteral("my title"); }))
        << qPrintable(session->title());
    session->terminalView()->send("print -n $'\\e]2;\\a'\n");
    EXPECT_TRUE(testutil::waitUntil([this] { return session->title() == QStringLiteral("Terminal"); }))
        << qPrintable(session->title());
}

TEST_F(TerminalSessionShell, AfterExitTheNextStartRunsANewShell)
{
    const QString first = makeFolder(QStringLiteral("first"));
    const QString second = makeFolder(QStringLiteral("second"));
    ASSERT_TRUE(startShell(first));
    const pid_t firstPid = shellPid();

    // Starting while the shell runs only changes its folder.
    session->start(second);
    ASSERT_TRUE(waitForFolder(second));
    EXPECT_EQ(shellPid(), firstPid);

    ASSERT_TRUE(waitForShell());
    session->terminalView()->send("exit\n");
    ASSERT_TRUE(testutil::waitUntil([this] { return !session->isRunning(); }));
    EXPECT_EQ(session->title(), QStringLiteral("Terminal — exited"));
    session->changeDirectory(first); // nothing runs: nothing happens
    EXPECT_FALSE(session->isRunning());

    ASSERT_TRUE(startShell(first));
    EXPECT_EQ(session->title(), QStringLiteral("Terminal"));
    EXPECT_NE(shellPid(), firstPid);
    EXPECT_TRUE(waitForFolder(first)) << qPrintable(shellFolder());
}
