// TerminalSession driving a real login zsh on a real pty. The user's start-up
// files come from a ZDOTDIR of the test's (empty apart from a known prompt) so
// that the shell starts fast and the same everywhere; HOME and
// XDG_RUNTIME_DIR are folders of the test's too.
#include "pane_model/FolderSizeService.h"
#include "pane_model/PaneModel.h"
#include "pane_model/TerminalSession.h"
#include "pane_views/terminal/TerminalWidget.h"
#include "platform/terminal/PtyProcess.h"
#include "platform/terminal/TerminalEmulator.h"
#include "platform/terminal/ZshIntegration.h"
#include "support/EventLoopGaps.h"
#include "support/HangingChdir.h"
#include "support/ScopedVariable.h"
#include "support/TestFiles.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>

#include <sys/stat.h>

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
        ASSERT_TRUE(m_home.isValid());
        ASSERT_TRUE(m_runtime.isValid());
        m_homeVariable.emplace("HOME", QFile::encodeName(m_home.path()));
        m_runtimeVariable.emplace("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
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
        m_runtimeVariable.reset();
        m_homeVariable.reset();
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

    PtyProcess *process() const { return session->terminal()->process(); }
    pid_t shellPid() const { return process() ? process()->pid() : -1; }
    QString shellFolder() const { return process() ? process()->currentDirectory() : QString(); }

    // Starts the shell and waits until zsh itself runs (exec done) and has
    // announced its folder hook.
    bool startShell(const QString &folder)
    {
        session->start(folder);
        return session->isRunning() && waitForShell()
            && testutil::waitUntil([this] { return session->isShellHookReady(); });
    }
    void type(const QByteArray &keys) { session->terminal()->send(keys); }
    bool screenShows(const QString &text)
    {
        return testutil::waitUntil([&] { return session->terminal()->screen().screenText().contains(text); });
    }
    // Runs `command` at the prompt and waits for the file it makes.
    bool runAndWait(const QByteArray &command, const QString &madeFile)
    {
        type(command + '\n');
        return testutil::waitUntil([&] { return QFile::exists(madeFile); });
    }
    QString home() const { return m_home.path(); }
    // The signal waits to be delivered to the shell.
    bool isSignalPending(int signo) const
    {
        const quint64 bit = quint64(1) << (signo - 1);
        for (const QByteArray &line : readProcFile(shellPid(), "status").split('\n')) {
            if (line.startsWith("SigPnd:") || line.startsWith("ShdPnd:")) {
                if (line.mid(7).trimmed().toULongLong(nullptr, 16) & bit)
                    return true;
            }
        }
        return false;
    }
    QString userZdotdir() const { return m_zdotdir.path(); }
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
    QTemporaryDir m_home;
    QTemporaryDir m_runtime;
    std::optional<testutil::ScopedVariable> m_homeVariable;
    std::optional<testutil::ScopedVariable> m_runtimeVariable;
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
    ASSERT_TRUE(testutil::waitUntil([this] { return shellPid() > 0; }));
    const pid_t pid = shellPid();

    ASSERT_TRUE(waitForShell()) << readProcFile(pid, "cmdline").constData();
    EXPECT_TRUE(waitForFolder(folder)) << qPrintable(shellFolder());
    // The environment the shell was started with, in its order: the shell's
    // own, plus the private ZDOTDIR and the hook's variables.
    const QList<QByteArray> environment = readProcFile(pid, "environ").split('\0');
    QStringList entries;
    for (const QByteArray &entry : environment) {
        if (!entry.isEmpty())
            entries.append(QString::fromLocal8Bit(entry));
    }
    QStringList expected = TerminalSession::shellEnvironment(TerminalSession::processEnvironment(), folder);
    const QString privateFolder = ZshIntegration::privateFolder();
    EXPECT_TRUE(privateFolder.startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR") + QLatin1Char('/')));
    expected.removeAll(QStringLiteral("ZDOTDIR=") + userZdotdir());
    expected += {QStringLiteral("ZDOTDIR=") + privateFolder, QStringLiteral("QUILLON_USER_ZDOTDIR=") + userZdotdir()};
    for (const QString &entry : std::as_const(entries)) {
        if (entry.startsWith(QLatin1String("QUILLON_SHELL_")))
            expected.append(entry);
    }
    std::sort(expected.begin(), expected.end(), [](const QString &a, const QString &b) {
        return a.left(a.indexOf(QLatin1Char('='))).toUtf8() < b.left(b.indexOf(QLatin1Char('='))).toUtf8();
    });
    EXPECT_EQ(entries, expected);
    EXPECT_TRUE(entries.contains(QStringLiteral("PWD=") + folder));
    EXPECT_TRUE(entries.contains(QStringLiteral("TERM=xterm-256color")));
    EXPECT_TRUE(entries.contains(QStringLiteral("COLORTERM=truecolor")));
    EXPECT_TRUE(entries.contains(QStringLiteral("TERM_PROGRAM=Quillon")));
    EXPECT_TRUE(entries.contains(QStringLiteral("TERM_PROGRAM_VERSION=") + TerminalSession::programVersion()));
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
        QStringLiteral("ctrl\x01"
                       "a"),
        QStringLiteral("ctrl\x02 bang!! !$ 'q' \\x41"),
        QStringLiteral("x\x15touch pwned5; echo '"),
        QStringLiteral("esc\x1b[31m red\x1b"
                       "b"),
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

TEST_F(TerminalSessionShell, AProgramInTheForegroundGetsNoFolderChangeAndItHappensAfterwards)
{
    const QString first = makeFolder(QStringLiteral("first"));
    const QString second = makeFolder(QStringLiteral("second"));
    ASSERT_TRUE(startShell(root()));
    session->terminal()->send("cat > captured.txt\n");
    ASSERT_TRUE(testutil::waitUntil([this] { return process() && !process()->isChildInForeground(); }));

    session->changeDirectory(first);
    session->changeDirectory(second); // only the newest request is carried out
    // Output while cat runs makes the session look again; it still must wait.
    session->terminal()->send("hello\n");
    const QString captured = root() + QStringLiteral("/captured.txt");
    ASSERT_TRUE(testutil::waitUntil([&] {
        QFile file(captured);
        return file.open(QIODevice::ReadOnly) && file.readAll() == "hello\n";
    }));
    EXPECT_EQ(shellFolder(), root());

    session->terminal()->send("\x04"); // end of input: cat ends, the shell takes over again
    ASSERT_TRUE(waitForFolder(second));
    QFile file(captured);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("hello\n"));
}

TEST_F(TerminalSessionShell, AFolderTheShellMovesToIsReported)
{
    const QString elsewhere = makeFolder(QStringLiteral("else where"));
    ASSERT_TRUE(startShell(root()));
    session->terminal()->send("cd 'else where'\n");
    ASSERT_TRUE(testutil::waitUntil([&] { return reported.contains(elsewhere); }))
        << qPrintable(reported.join(QLatin1Char('|')));
}

TEST_F(TerminalSessionShell, ShellTitlesAreShown)
{
    ASSERT_TRUE(startShell(root()));
    session->terminal()->send("print -n $'\\e]2;my title\\a'\n");
    ASSERT_TRUE(testutil::waitUntil([this] { return session->title() == QStringLiteral("my title"); }))
        << qPrintable(session->title());
    session->terminal()->send("print -n $'\\e]2;\\a'\n");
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
    session->terminal()->send("exit\n");
    ASSERT_TRUE(testutil::waitUntil([this] { return !session->isRunning(); }));
    EXPECT_EQ(session->title(), QStringLiteral("Terminal — exited"));
    session->changeDirectory(first); // nothing runs: nothing happens
    EXPECT_FALSE(session->isRunning());

    ASSERT_TRUE(startShell(first));
    EXPECT_EQ(session->title(), QStringLiteral("Terminal"));
    EXPECT_NE(shellPid(), firstPid);
    EXPECT_TRUE(waitForFolder(first)) << qPrintable(shellFolder());
}

// The line editor in each state where typed input would be misread. Folder
// names that would answer, close a quote, edit in vi or pick a menu entry if
// they were typed: nothing runs, nothing is deleted, what the user typed runs
// unchanged in the folder it was typed in, and the shell ends up in the last
// folder asked for, at once where the state allows it, else at its next prompt.
TEST_F(TerminalSessionShell, FolderChangesInEveryLineEditorStateRunNothingAndArriveWhenAllowed)
{
    struct State {
        const char *name;
        QByteArray setup;         // keys that put the shell into the state
        QString shows;            // on the screen once it is in the state
        bool atOnce;              // the folder changes while in the state
        QByteArray finish;        // keys that end the state
        QString typedMakes;       // the file the user's own command makes in "work", or ""
        QByteArray thenKeys = {}; // then typed, ending in vi command mode
    };
    // The line editor tells its keymap, so the test sees vi command mode.
    const QString keymapFile = root() + QStringLiteral("/keymap.txt");
    testfiles::writeFile(userZdotdir() + QStringLiteral("/.zshrc"),
                         "PS1='%% '\n"
                         "zle-keymap-select() { print -r -- $KEYMAP >| "
                             + QFile::encodeName(keymapFile)
                             + " }\n"
                               "zle -N zle-keymap-select\n");
    const QList<State> states = {
        {"empty prompt", "", QStringLiteral("%"), true, "", QString()},
        {"half-typed command", "touch typed-here", QStringLiteral("touch typed-here"), false, "\n",
         QStringLiteral("typed-here")},
        {"rm * asks y/n", "rm *\n", QStringLiteral("[yn]?"), false, "n", QString()},
        {"read -q asks y/n", "read -q '?Proceed? ' && touch answered-yes\n", QStringLiteral("Proceed?"), false, "n",
         QString()},
        {"open quote", "echo 'abc\n", QStringLiteral("quote>"), false, "' > quoted-here\n",
         QStringLiteral("quoted-here")},
        {"vi insert mode, empty line", "bindkey -v\n", QString(), true, "", QString()},
        {"vi command mode, empty line", "bindkey -v\n", QString(), true, "", QString(), "\x1b"},
        {"vi command mode with text", "bindkey -v\n", QString(), false, "\r", QStringLiteral("vi-typed"),
         "touch vi-typed\x1b"},
        {"a program in the foreground", "cat\n", QString(), false, "\x04", QString()},
    };
    const QStringList hostileNames = {
        QStringLiteral("y"),
        QStringLiteral("yes y Y 1 2 3"),
        QStringLiteral("it's '$(touch pwned1)' \"`touch pwned2`\""),
        QStringLiteral("'; touch pwned3; echo '"),
        QStringLiteral("\x03touch pwned4\r"),
        QStringLiteral("\x1b:!touch pwned5\rddx\x15"),
        QStringLiteral("new\nline touch pwned6\n"),
        QStringLiteral("0 q\x04"),
    };

    for (const State &state : states) {
        SCOPED_TRACE(state.name);
        const QString base = makeFolder(QString::fromLatin1(state.name).replace(u'/', u'-'));
        const QString work = base + QStringLiteral("/work");
        ASSERT_TRUE(QDir().mkdir(work));
        testfiles::writeFile(work + QStringLiteral("/a"), "keep");
        testfiles::writeFile(work + QStringLiteral("/b"), "keep");
        QStringList targets;
        for (const QString &name : hostileNames) {
            targets.append(base + QLatin1Char('/') + name);
            ASSERT_TRUE(QDir().mkdir(targets.constLast()));
        }

        session = std::make_unique<TerminalSession>();
        ASSERT_TRUE(startShell(work));
        type(state.setup);
        if (!state.shows.isEmpty()) {
            ASSERT_TRUE(screenShows(state.shows)) << qPrintable(session->terminal()->screen().screenText());
        }
        if (state.setup.startsWith("cat")) {
            ASSERT_TRUE(testutil::waitUntil([this] { return process() && !process()->isChildInForeground(); }));
        } else if (state.setup.startsWith("bindkey")) {
            ASSERT_TRUE(waitForShell());
        }
        if (!state.thenKeys.isEmpty()) {
            QFile::remove(keymapFile);
            type(state.thenKeys);
            ASSERT_TRUE(testutil::waitUntil([&] { return testfiles::readFile(keymapFile) == "vicmd\n"; }));
        }

        for (const QString &target : std::as_const(targets)) {
            session->changeDirectory(target);
            if (state.atOnce) {
                ASSERT_TRUE(waitForFolder(target)) << qPrintable(shellFolder());
            }
        }
        if (!state.atOnce) {
            // Once the shell has taken the signal it still is where it was.
            testutil::waitUntil([this] { return !isSignalPending(SIGURG); }, 2000);
            EXPECT_EQ(shellFolder(), work);
        }
        type(state.finish);
        EXPECT_TRUE(waitForFolder(targets.constLast())) << qPrintable(shellFolder());

        EXPECT_EQ(testfiles::readFile(work + QStringLiteral("/a")), "keep");
        EXPECT_EQ(testfiles::readFile(work + QStringLiteral("/b")), "keep");
        if (!state.typedMakes.isEmpty()) {
            EXPECT_TRUE(testutil::waitUntil([&] { return QFile::exists(work + QLatin1Char('/') + state.typedMakes); }));
        }
        QStringList expected = {QStringLiteral("a"), QStringLiteral("b")};
        if (!state.typedMakes.isEmpty())
            expected.append(state.typedMakes);
        expected.sort();
        EXPECT_EQ(testfiles::entries(work), expected);
        for (const QString &target : std::as_const(targets))
            EXPECT_TRUE(testfiles::entries(target).isEmpty()) << qPrintable(target);
        EXPECT_TRUE(testfiles::entries(home()).isEmpty()) << qPrintable(testfiles::entries(home()).join(u' '));
        // Back at an empty prompt, the next folder change is at once again.
        session->changeDirectory(work);
        EXPECT_TRUE(waitForFolder(work)) << qPrintable(shellFolder());
    }
    QStringList pwned;
    QDirIterator it(root(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QLatin1String("pwned")) || path.contains(QLatin1String("answered-yes")))
            pwned.append(path);
    }
    EXPECT_TRUE(pwned.isEmpty()) << qPrintable(pwned.join(u'\n'));
}

// The user's start-up files run once each, in zsh's order, with the user's
// own ZDOTDIR (also when their .zshenv moves it); the shell keeps that ZDOTDIR
// and still gets the folder hook.
TEST_F(TerminalSessionShell, TheUsersStartupFilesRunOnceEachInZshOrderWithTheirOwnZdotdir)
{
    const QString log = root() + QStringLiteral("/startup.log");
    auto logLine = [&](const char *file) {
        return QByteArray("print -r -- \"") + file + " ${ZDOTDIR-unset}\" >> " + QFile::encodeName(log) + "\n";
    };
    const QString moved = home() + QStringLiteral("/conf dir");
    struct Case {
        const char *name;
        bool zdotdirInEnvironment;
        QString expectedLog;
        QString finalZdotdir;
    };
    const QList<Case> cases = {
        {"ZDOTDIR from the environment", true,
         QStringLiteral(".zshenv %1\n.zprofile %1\n.zshrc %1\n.zlogin %1\n").arg(userZdotdir()), userZdotdir()},
        {"no ZDOTDIR; .zshenv in HOME moves it", false,
         QStringLiteral(".zshenv unset\n.zprofile %1\n.zshrc %1\n.zlogin %1\n").arg(moved), moved},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(log);
        std::optional<testutil::ScopedVariable> zdotdir;
        QString folder = userZdotdir();
        if (!c.zdotdirInEnvironment) {
            zdotdir.emplace("ZDOTDIR", std::nullopt);
            ASSERT_TRUE(QDir().mkpath(moved));
            testfiles::writeFile(home() + QStringLiteral("/.zshenv"),
                                 logLine(".zshenv") + "ZDOTDIR=" + QFile::encodeName(moved).replace(" ", "\\ ") + "\n");
            folder = moved;
        } else {
            testfiles::writeFile(folder + QStringLiteral("/.zshenv"), logLine(".zshenv"));
        }
        testfiles::writeFile(folder + QStringLiteral("/.zprofile"), logLine(".zprofile"));
        testfiles::writeFile(folder + QStringLiteral("/.zshrc"), "PS1='%% '\n" + logLine(".zshrc"));
        testfiles::writeFile(folder + QStringLiteral("/.zlogin"), logLine(".zlogin"));

        session = std::make_unique<TerminalSession>();
        ASSERT_TRUE(startShell(root()));
        EXPECT_EQ(QString::fromUtf8(testfiles::readFile(log)), c.expectedLog);
        const QString where = root() + QStringLiteral("/zdotdir.txt");
        ASSERT_TRUE(runAndWait("print -r -- \"${ZDOTDIR-unset} ${+QUILLON_SHELL_TOKEN} ${+QUILLON_SHELL_REQUEST}\" > "
                                   + QFile::encodeName(where) + ".tmp && mv " + QFile::encodeName(where) + "{.tmp,}",
                               where));
        EXPECT_EQ(QString::fromUtf8(testfiles::readFile(where)), c.finalZdotdir + QStringLiteral(" 0 0\n"));
        QFile::remove(where);
        const QString target = makeFolder(QStringLiteral("target %1").arg(c.zdotdirInEnvironment));
        session->changeDirectory(target);
        EXPECT_TRUE(waitForFolder(target)) << qPrintable(shellFolder());
        QFile::remove(home() + QStringLiteral("/.zshenv"));
    }
}

// A desktop user whose login shell is not zsh has no zsh start-up files: the
// shell starts, nothing is written in HOME, and folder changes work.
TEST_F(TerminalSessionShell, WithoutStartupFilesNothingIsWrittenInHomeAndFoldersChange)
{
    testutil::ScopedVariable noZdotdir("ZDOTDIR", std::nullopt);
    const QString target = makeFolder(QStringLiteral("1 2 3 q y"));
    session = std::make_unique<TerminalSession>();
    ASSERT_TRUE(startShell(root()));
    session->changeDirectory(target);
    EXPECT_TRUE(waitForFolder(target)) << qPrintable(shellFolder());
    ASSERT_TRUE(runAndWait("touch here", target + QStringLiteral("/here")));
    EXPECT_TRUE(testfiles::entries(home()).isEmpty()) << qPrintable(testfiles::entries(home()).join(u' '));
    // The private start-up files are the only ones, in a folder only the user can enter.
    const QString privateFolder = ZshIntegration::privateFolder();
    QFileInfo info(privateFolder);
    EXPECT_EQ(info.permissions()
                  & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
                     | QFile::ExeOther),
              QFile::Permissions());
}

// A user's own prompt and hooks keep working: a folder change at an empty
// prompt runs the user's chpwd and precmd hooks and draws the prompt anew.
TEST_F(TerminalSessionShell, TheUsersPromptAndHooksFollowAFolderChange)
{
    testfiles::writeFile(userZdotdir() + QStringLiteral("/.zshrc"),
                         "PROMPT='<%/> '\n"
                         "typeset -gi precmd_runs=0\n"
                         "count_precmd() { (( precmd_runs++ )); psvar=(run$precmd_runs) }\n"
                         "precmd_functions+=(count_precmd)\n"
                         "RPROMPT='%1v'\n"
                         "chpwd() { print -r -- \"$PWD\" >> "
                             + QFile::encodeName(root()) + "/chpwd.log; print chpwd-said-$#PWD }\n");
    const QString target = makeFolder(QStringLiteral("with hooks"));
    session = std::make_unique<TerminalSession>();
    ASSERT_TRUE(startShell(root()));
    ASSERT_TRUE(screenShows(QStringLiteral("<%1> ").arg(root())));
    session->changeDirectory(target);
    ASSERT_TRUE(waitForFolder(target));
    EXPECT_TRUE(screenShows(QStringLiteral("<%1> ").arg(target)))
        << qPrintable(session->terminal()->screen().screenText());
    EXPECT_TRUE(screenShows(QStringLiteral("run2"))) << qPrintable(session->terminal()->screen().screenText());
    // What chpwd printed stays above the new prompt.
    const QString said = QStringLiteral("chpwd-said-%1").arg(target.size());
    EXPECT_TRUE(screenShows(said + QStringLiteral("\n<%1> ").arg(target)))
        << qPrintable(session->terminal()->screen().screenText());
    EXPECT_EQ(testfiles::readFile(root() + QStringLiteral("/chpwd.log")), QFile::encodeName(target) + "\n");
}

// The pane follows the shell; the folder it then shows is not sent back.
TEST_F(TerminalSessionShell, AFolderTheShellReportedIsNotSentBack)
{
    const QString elsewhere = makeFolder(QStringLiteral("else where"));
    ASSERT_TRUE(startShell(root()));
    const QString requestFile
        = QDir(ZshIntegration::privateFolder()).entryList({QStringLiteral("request-*")}, QDir::Files).value(0);
    session->onDirectoryChange = [this](const QString &path) {
        reported.append(path);
        session->changeDirectory(path); // what the pane does when it follows
    };
    type("cd 'else where'\n");
    ASSERT_TRUE(testutil::waitUntil([&] { return reported.contains(elsewhere); }));
    ASSERT_TRUE(runAndWait("touch after", elsewhere + QStringLiteral("/after")));
    EXPECT_TRUE(requestFile.isEmpty()) << "a request was made: " << qPrintable(requestFile);
    EXPECT_TRUE(QDir(ZshIntegration::privateFolder()).entryList({QStringLiteral("request-*")}, QDir::Files).isEmpty());
    // A folder the pane asks for afterwards is sent as always.
    session->changeDirectory(root());
    EXPECT_TRUE(waitForFolder(root()));
}

// A user's file that ends the start-up early (NO_RCS) leaves a shell without
// the hook: it keeps the user's ZDOTDIR and is never asked to change folder.
TEST_F(TerminalSessionShell, AShellWithoutTheHookGetsNoFolderChangeButIsStillFollowed)
{
    testfiles::writeFile(userZdotdir() + QStringLiteral("/.zprofile"), "PS1='%% '\nsetopt no_rcs\n");
    testfiles::writeFile(userZdotdir() + QStringLiteral("/.zshrc"), "touch zshrc-ran\n");
    const QString target = makeFolder(QStringLiteral("target"));
    const QString elsewhere = makeFolder(QStringLiteral("else where"));
    session->start(root());
    ASSERT_TRUE(waitForShell());
    const QString where = root() + QStringLiteral("/zdotdir.txt");
    ASSERT_TRUE(runAndWait("print -r -- \"${ZDOTDIR-unset}\" > zdotdir.tmp && mv zdotdir.tmp zdotdir.txt", where));
    EXPECT_EQ(QString::fromUtf8(testfiles::readFile(where)), userZdotdir() + QLatin1Char('\n'));
    EXPECT_FALSE(QFile::exists(root() + QStringLiteral("/zshrc-ran")));
    EXPECT_FALSE(session->isShellHookReady());

    session->changeDirectory(target); // a request would be written here and now
    EXPECT_TRUE(QDir(ZshIntegration::privateFolder()).entryList({QStringLiteral("request-*")}, QDir::Files).isEmpty());
    EXPECT_EQ(shellFolder(), root());
    type("cd 'else where'\n");
    EXPECT_TRUE(testutil::waitUntil([&] { return reported.contains(elsewhere); }));
}

// The pane has just taken the shell to another folder when the user types a
// cd back to the folder the shell reported before: that report is the user's
// own move, not the shell's answer to the pane, and the pane follows it. Each
// round types at once, before the terminal has looked at the shell's folder.
TEST_F(TerminalSessionShell, ACdTypedRightAfterThePaneMovedTheShellIsFollowed)
{
    const QString there = makeFolder(QStringLiteral("there"));
    // What the pane does: it follows a report of another folder and sends
    // that folder back; the report of the folder it shows changes nothing.
    QString paneFolder = root();
    session->onDirectoryChange = [&](const QString &path) {
        reported.append(path);
        if (path == paneFolder)
            return;
        paneFolder = path;
        session->changeDirectory(path);
    };
    ASSERT_TRUE(startShell(root()));
    ASSERT_TRUE(testutil::waitUntil([&] { return reported.contains(root()); }));
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        paneFolder = there;
        session->changeDirectory(there);
        ASSERT_TRUE(waitForFolder(there)) << qPrintable(shellFolder());
        type("cd ..\n");
        EXPECT_TRUE(testutil::waitUntil([&] { return paneFolder == root(); }))
            << "the shell is in " << qPrintable(shellFolder()) << ", the pane in " << qPrintable(paneFolder)
            << "; reports: " << qPrintable(reported.join(u'|'));
        ASSERT_TRUE(waitForFolder(root()));
        ASSERT_TRUE(waitForShell());
    }
}

// The session gives the signal again until the hook's answer reaches it; on a
// busy machine the answer can still be on its way when the user has already
// typed a cd of their own. A signal for a request the shell has carried out
// moves it nowhere: neither at the prompt nor after a command it came during.
TEST_F(TerminalSessionShell, ASignalForARequestAlreadyCarriedOutChangesNothing)
{
    // The user's line editor tells when it waits at a new prompt.
    const QString atPrompt = root() + QStringLiteral("/at-prompt");
    testfiles::writeFile(userZdotdir() + QStringLiteral("/.zshrc"),
                         "PS1='%% '\nunset HISTFILE\n"
                         "zle-line-init() { : >| "
                             + QFile::encodeName(atPrompt) + " }\nzle -N zle-line-init\n");
    auto typeUntilPrompt = [&](const QByteArray &keys) {
        QFile::remove(atPrompt);
        type(keys);
        return testutil::waitUntil([&] { return QFile::exists(atPrompt); });
    };
    auto signalAgain = [this] {
        return process()->sendSignal(SIGURG) && testutil::waitUntil([this] { return !isSignalPending(SIGURG); });
    };
    auto printFolderTo = [&](const char *name) {
        return typeUntilPrompt("print -r -- $PWD >| " + QFile::encodeName(root()) + '/' + name + '\n');
    };
    const QString there = makeFolder(QStringLiteral("there"));
    ASSERT_TRUE(startShell(root()));
    ASSERT_TRUE(testutil::waitUntil([&] { return QFile::exists(atPrompt); }));
    session->changeDirectory(there);
    ASSERT_TRUE(waitForFolder(there));
    ASSERT_TRUE(typeUntilPrompt("cd ..\n"));

    // The signal reaches the line editor at the prompt, or once it has read
    // the next command: then the hook would act before the prompt after it.
    ASSERT_TRUE(signalAgain());
    ASSERT_TRUE(printFolderTo("first.txt"));
    ASSERT_TRUE(printFolderTo("second.txt"));
    type("cat\n");
    ASSERT_TRUE(testutil::waitUntil([this] { return process() && !process()->isChildInForeground(); }));
    ASSERT_TRUE(signalAgain());           // while a command runs
    ASSERT_TRUE(typeUntilPrompt("\x04")); // end of input: cat ends
    ASSERT_TRUE(printFolderTo("after-command.txt"));

    const QByteArray expected = QFile::encodeName(root()) + "\n";
    for (const char *name : {"first.txt", "second.txt", "after-command.txt"})
        EXPECT_EQ(testfiles::readFile(root() + QLatin1Char('/') + QLatin1String(name)), expected) << name;
    EXPECT_EQ(shellFolder(), root());
}

// Keys typed before the line editor runs (while the shell reads its start-up
// files or finishes a command) wait in the terminal, where a half line cannot be seen from the
// shell until its line editor reads it. A folder change asked for meanwhile
// waits too: what was typed runs in the folder it was typed in.
TEST_F(TerminalSessionShell, TextTypedBeforeThePromptRunsWhereItWasTyped)
{
    // The user's precmd holds the shell before its prompt until told to go on.
    const QString held = root() + QStringLiteral("/held");
    const QString go = root() + QStringLiteral("/go");
    testfiles::writeFile(userZdotdir() + QStringLiteral("/.zshrc"),
                         "PS1='%% '\nunset HISTFILE\nzmodload zsh/zselect\n"
                         "precmd() { : >| "
                             + QFile::encodeName(held) + "; until [[ -e " + QFile::encodeName(go)
                             + " ]]; do zselect -t 2; done }\n");
    struct Case {
        const char *name;
        QByteArray typedAhead;
        QByteArray thenTyped;
    };
    const QList<Case> cases = {
        {"half a line", "touch typed-here", "\n"},
        {"a whole line", "touch typed-here\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString work = makeFolder(QStringLiteral("work %1").arg(QLatin1String(c.name)));
        const QString target = makeFolder(QStringLiteral("target %1").arg(QLatin1String(c.name)));
        QFile::remove(held);
        QFile::remove(go);
        session = std::make_unique<TerminalSession>();
        ASSERT_TRUE(startShell(work));
        ASSERT_TRUE(testutil::waitUntil([&] { return QFile::exists(held); }));
        type(c.typedAhead);
        ASSERT_TRUE(screenShows(QStringLiteral("touch typed-here")));
        session->changeDirectory(target);
        ASSERT_TRUE(testutil::waitUntil([this] { return !isSignalPending(SIGURG); }));
        testfiles::writeFile(go, "");
        if (!c.thenTyped.isEmpty()) {
            // The line editor has drawn its prompt with the text after it.
            ASSERT_TRUE(screenShows(QStringLiteral("% touch typed-here")));
            type(c.thenTyped);
        }
        EXPECT_TRUE(testutil::waitUntil([&] {
            return QFile::exists(work + QStringLiteral("/typed-here"))
                || QFile::exists(target + QStringLiteral("/typed-here"));
        }));
        EXPECT_EQ(testfiles::entries(work), QStringList{QStringLiteral("typed-here")});
        EXPECT_TRUE(testfiles::entries(target).isEmpty());
        EXPECT_TRUE(waitForFolder(target)) << qPrintable(shellFolder());
    }
}

// A name that is not valid UTF-8 shows with U+FFFD in its place, like a
// look-alike folder that really has U+FFFD in its name; encoded back, the
// listed path would name the look-alike. The shell is never taken there,
// neither by a start nor by a folder change.
TEST_F(TerminalSessionShell, AFolderWhosePathIsNotValidTextIsNeverEntered)
{
    const QByteArray rawName = QFile::encodeName(root()) + "/bad\xff name";
    ASSERT_EQ(::mkdir(rawName.constData(), 0755), 0);
    // QTemporaryDir cannot remove a name that is not valid text.
    const std::unique_ptr<const char, void (*)(const char *)> removeRaw(rawName.constData(),
                                                                        [](const char *path) { ::rmdir(path); });
    const QString listed = PathNames::fromDisk(rawName);
    ASSERT_TRUE(PathNames::holdsUndecodedBytes(listed));
    ASSERT_TRUE(QDir().mkdir(PathNames::displayed(listed))) << "the look-alike";

    session->start(listed);
    ASSERT_TRUE(session->isRunning());
    ASSERT_TRUE(waitForShell());
    EXPECT_EQ(shellFolder(), home());
    EXPECT_TRUE(screenShows(QStringLiteral("quillon: the shell starts in ")))
        << qPrintable(session->terminal()->screen().screenText());
    ASSERT_TRUE(testutil::waitUntil([this] { return session->isShellHookReady(); }));

    // Refused on the spot: no request is made at all.
    session->changeDirectory(listed);
    EXPECT_TRUE(QDir(ZshIntegration::privateFolder()).entryList({QStringLiteral("request-*")}, QDir::Files).isEmpty());
    EXPECT_EQ(shellFolder(), home());
    EXPECT_FALSE(reported.contains(listed));
}

// Showing the terminal of a pane whose folder is on a mount that stops
// answering: the shell enters that folder on its own way to start, so the
// window goes on, the terminal says what it waits for, keys typed meanwhile go
// nowhere (they would otherwise run, unseen, once the shell starts), and the
// shell starts in the folder once the mount answers.
TEST_F(TerminalSessionShell, AFolderThatDoesNotAnswerDelaysTheShellNotTheWindowAndKeysTypedMeanwhileGoNowhere)
{
    const QString folder = makeFolder(QStringLiteral("slow mount"));
    const QString stray = root() + QStringLiteral("/stray");
    TerminalWidget view(session->terminal());
    QStringList titles;
    QObject::connect(session.get(), &TerminalSession::titleChanged,
                     [&](const QString &title) { titles.append(title); });

    testutil::HangingChdir mount;
    session->start(folder);
    EXPECT_FALSE(mount.released()) << "the start waited for the folder";
    testutil::EventLoopGaps gaps; // while the shell waits for its folder
    EXPECT_TRUE(session->isRunning());
    ASSERT_TRUE(testutil::waitUntil([&] { return mount.waiting() == 1; }));

    // Typed into the view before the shell runs: "touch <stray>", Return.
    for (const QChar ch : QStringLiteral("touch ") + stray) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(&view, &key);
    }
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(&view, &enter);
    ASSERT_TRUE(testutil::waitUntil([&] { return session->title() == QStringLiteral("Terminal — starting"); }));
    // The note is one long line, wrapped wherever the folder's path makes it
    // (a space at the end of a row is not kept): compared without white space.
    auto withoutSpace = [](QString text) { return text.remove(QLatin1Char('\n')).remove(QLatin1Char(' ')); };
    const QString note = QStringLiteral("quillon: waiting for the folder ") + folder
        + QStringLiteral(" to answer; keys typed until the shell starts are not sent");
    EXPECT_TRUE(testutil::waitUntil([&] {
        return withoutSpace(session->terminal()->screen().screenText()).contains(withoutSpace(note));
    })) << qPrintable(session->terminal()->screen().screenText());
    // Changing folder meanwhile starts nothing more and waits for the shell.
    session->start(folder);
    EXPECT_EQ(mount.waiting(), 1);
    EXPECT_LT(gaps.longestMs(), 50);

    mount.release();
    ASSERT_TRUE(waitForShell());
    EXPECT_TRUE(waitForFolder(folder)) << qPrintable(shellFolder());
    ASSERT_TRUE(testutil::waitUntil([this] { return session->isShellHookReady(); }));
    EXPECT_EQ(session->title(), QStringLiteral("Terminal"));
    EXPECT_EQ(titles, (QStringList{"Terminal", "Terminal — starting", "Terminal"}));
    // Typed now, it runs; what was typed before would have run first.
    const QString marker = root() + QStringLiteral("/marker");
    ASSERT_TRUE(runAndWait("touch '" + QFile::encodeName(marker) + "'", marker));
    EXPECT_FALSE(QFile::exists(stray));
    EXPECT_EQ(session->terminal()->screen().screenText().count(QStringLiteral("quillon: waiting")), 1);
}

// The pane's folder is on a mount that stops answering when its terminal is
// shown, and the user types another folder into the location bar while the
// shell waits. Once the mount answers, the shell starts in the mount's folder:
// that is where it started, not a move of the user's, so the pane stays where
// the user put it and the shell is taken to the pane's folder.
TEST_F(TerminalSessionShell, AShellThatStartsAfterItsPaneMovedOnGoesToThePanesFolderAndLeavesThePaneThere)
{
    const QString mounted = makeFolder(QStringLiteral("slow mount"));
    const QString healthy = makeFolder(QStringLiteral("healthy"));
    FolderSizeService sizes{300};
    PaneModel pane(mounted, std::nullopt, &sizes, false);
    pane.reload();
    ASSERT_TRUE(testutil::waitUntil([&] { return !pane.isLoading(); }));
    TerminalSession *shell = pane.terminal();
    ASSERT_NE(shell, nullptr);
    auto shellFolderNow = [shell] {
        PtyProcess *child = shell->terminal()->process();
        return child ? child->currentDirectory() : QString();
    };

    testutil::HangingChdir mount;
    pane.toggleTerminal();
    ASSERT_TRUE(testutil::waitUntil([&] { return mount.waiting() == 1; }));
    pane.navigateToTypedPath(healthy);
    ASSERT_TRUE(testutil::waitUntil([&] { return !pane.isLoading(); }));
    ASSERT_EQ(pane.activeTab().location, healthy);
    QStringList shown; // every folder the pane goes to from here on
    QObject::connect(&pane, &PaneModel::tabsChanged, [&] { shown.append(pane.activeTab().location); });

    mount.release();
    ASSERT_TRUE(testutil::waitUntil([&] { return shell->isShellHookReady(); }));
    EXPECT_TRUE(testutil::waitUntil([&] { return shellFolderNow() == healthy; })) << qPrintable(shellFolderNow());
    // Output makes the terminal look at the shell's folder again; what it
    // finds is answered before the command's file is seen.
    const QString marker = healthy + QStringLiteral("/marker");
    shell->terminal()->send("touch marker\n");
    ASSERT_TRUE(testutil::waitUntil([&] { return QFile::exists(marker); }));
    ASSERT_TRUE(testutil::waitUntil(
        [&] { return !shell->hasPendingFolderNotes() && !pane.isNavigationPending() && !pane.isLoading(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(pane.activeTab().location, healthy);
    EXPECT_TRUE(shown.isEmpty()) << qPrintable(shown.join(u'|'));
    EXPECT_EQ(shellFolderNow(), healthy);
}

// The terminal of a pane that shows a folder whose name is not valid text: the
// shell cannot be started there and starts in the home folder. That is where
// it started, not where the user went: the pane stays in its folder, and the
// terminal says where the shell is and why. A folder the user then takes the
// shell to is followed as ever, the home folder included.
TEST_F(TerminalSessionShell, AShellThatCannotStartInThePanesFolderLeavesThePaneThere)
{
    const QByteArray rawName = QFile::encodeName(root()) + "/dir\xe9";
    ASSERT_EQ(::mkdir(rawName.constData(), 0755), 0);
    const std::unique_ptr<const char, void (*)(const char *)> removeRaw(rawName.constData(),
                                                                        [](const char *path) { ::rmdir(path); });
    const QString unreadable = PathNames::fromDisk(rawName);
    ASSERT_TRUE(PathNames::holdsUndecodedBytes(unreadable));
    const QString other = makeFolder(QStringLiteral("other"));
    FolderSizeService sizes{300};
    PaneModel pane(unreadable, std::nullopt, &sizes, false);
    pane.reload();
    ASSERT_TRUE(testutil::waitUntil([&] { return !pane.isLoading(); }));
    ASSERT_EQ(pane.activeTab().location, unreadable);
    TerminalSession *shell = pane.terminal();
    ASSERT_NE(shell, nullptr);
    auto shellFolderNow = [shell] {
        PtyProcess *child = shell->terminal()->process();
        return child ? child->currentDirectory() : QString();
    };
    QStringList shown; // every folder the pane goes to from here on
    QObject::connect(&pane, &PaneModel::tabsChanged, [&] { shown.append(pane.activeTab().location); });

    pane.toggleTerminal();
    ASSERT_TRUE(testutil::waitUntil([&] { return shell->isShellHookReady(); }));
    EXPECT_EQ(shellFolderNow(), home());
    // One line, wrapped wherever the paths make it: compared without white space.
    auto withoutSpace = [](QString text) { return text.remove(QLatin1Char('\n')).remove(QLatin1Char(' ')); };
    const QString note = QStringLiteral("quillon: the shell starts in ") + home()
        + QStringLiteral(": it cannot enter the folder ") + PathNames::displayed(unreadable)
        + QStringLiteral(", whose name is not valid text");
    EXPECT_TRUE(testutil::waitUntil([&] {
        return withoutSpace(shell->terminal()->screen().screenText()).contains(withoutSpace(note));
    })) << qPrintable(shell->terminal()->screen().screenText());

    // Output makes the terminal look at the shell's folder again; what it
    // finds is answered before the command's file is seen.
    const QString marker = home() + QStringLiteral("/marker");
    shell->terminal()->send("touch marker\n");
    ASSERT_TRUE(testutil::waitUntil([&] { return QFile::exists(marker); }));
    ASSERT_TRUE(testutil::waitUntil(
        [&] { return !shell->hasPendingFolderNotes() && !pane.isNavigationPending() && !pane.isLoading(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(pane.activeTab().location == unreadable) << qPrintable(pane.activeTab().location);
    EXPECT_TRUE(shown.isEmpty()) << qPrintable(shown.join(u'|'));

    // The user's own moves are followed, back to the home folder too.
    shell->terminal()->send("cd '" + QFile::encodeName(other) + "'\n");
    EXPECT_TRUE(testutil::waitUntil([&] { return pane.activeTab().location == other; }))
        << qPrintable(pane.activeTab().location);
    shell->terminal()->send("cd\n");
    EXPECT_TRUE(testutil::waitUntil([&] { return pane.activeTab().location == home(); }))
        << qPrintable(pane.activeTab().location);
}
