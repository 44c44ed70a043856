/*
 * Tests ZshIntegration: how it prepares a private folder under XDG_RUNTIME_DIR (or XDG_CACHE_HOME
 * when the runtime folder cannot be used), the environment it gives a shell, and the numbered
 * request file it writes and removes. As root, it also runs a real zsh as an unprivileged user.
 * Each test points the XDG variables at temporary folders through ScopedVariable before calling
 * prepare(), since prepare() reads them. folder(), token(), requestFile() and environment() are
 * checked only after prepare() succeeds.
 */
#include "platform/terminal/ZshIntegration.h"
#include "platform/ChildProcess.h"
#include "platform/terminal/PtyProcess.h"
#include "support/ScopedVariable.h"
#include "support/TestFiles.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t Nobody = 65534;

// Gives `path` to Nobody and, when it is a real folder, everything below it; stops at the first
// failure. lchown changes a link itself, not what it points to.
bool chownTree(const QString &path)
{
    if (::lchown(QFile::encodeName(path).constData(), Nobody, Nobody) != 0)
        return false;
    const QFileInfo info(path);
    // isDir() follows links, so a link to a folder has to be ruled out here, or the recursion
    // would walk into its target.
    if (!info.isDir() || info.isSymLink())
        return true;
    for (const QString &name : testfiles::entries(path)) {
        if (!chownTree(path + QLatin1Char('/') + name))
            return false;
    }
    return true;
}

// Mode bits of the entry itself (lstat, not its target), setuid, setgid and sticky included; 0
// when lstat fails, which no expectation here equals, so a missing folder fails its check.
mode_t modeOf(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

} // namespace

TEST(ZshIntegration, EnvironmentPointsZdotdirAtThePrivateFolderAndHandsTheUsersOver)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    testutil::ScopedVariable runtimeVariable("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    ZshIntegration integration;
    ASSERT_TRUE(integration.prepare());
    const QString folder = integration.folder();
    EXPECT_EQ(folder, runtime.path() + QStringLiteral("/quillon-zsh"));
    EXPECT_EQ(integration.token().size(), 32);
    EXPECT_TRUE(integration.requestFile().startsWith(folder + QStringLiteral("/request-")));
    const QString request = QStringLiteral("QUILLON_SHELL_REQUEST=") + integration.requestFile();
    const QString token = QStringLiteral("QUILLON_SHELL_TOKEN=") + QString::fromLatin1(integration.token());

    struct Case {
        const char *name;
        QStringList given;
        QStringList expected;
    };
    // Each expected list is in name order (HOME, QUILLON_SHELL_REQUEST, QUILLON_SHELL_TOKEN, ...,
    // ZDOTDIR), so environment() must return sorted entries. An inherited hook variable is
    // dropped, not kept next to the new one. A ZDOTDIR, even an empty one, moves to
    // QUILLON_USER_ZDOTDIR.
    const QList<Case> cases = {
        {"no ZDOTDIR",
         {QStringLiteral("HOME=/h"), QStringLiteral("TERM=xterm-256color")},
         {QStringLiteral("HOME=/h"), request, token, QStringLiteral("TERM=xterm-256color"),
          QStringLiteral("ZDOTDIR=") + folder}},
        {"the user's ZDOTDIR is handed over",
         {QStringLiteral("HOME=/h"), QStringLiteral("ZDOTDIR=/h/.config/zsh dir")},
         {QStringLiteral("HOME=/h"), request, token, QStringLiteral("QUILLON_USER_ZDOTDIR=/h/.config/zsh dir"),
          QStringLiteral("ZDOTDIR=") + folder}},
        {"an empty ZDOTDIR stays set",
         {QStringLiteral("ZDOTDIR=")},
         {request, token, QStringLiteral("QUILLON_USER_ZDOTDIR="), QStringLiteral("ZDOTDIR=") + folder}},
        {"inherited hook variables are replaced",
         {QStringLiteral("QUILLON_SHELL_TOKEN=old"), QStringLiteral("QUILLON_USER_ZDOTDIR=/stale"),
          QStringLiteral("QUILLON_SHELL_REQUEST=/tmp/x")},
         {request, token, QStringLiteral("ZDOTDIR=") + folder}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(integration.environment(c.given), c.expected) << c.name;

    // The start-up files are there, and only the user can enter the folder.
    EXPECT_EQ(modeOf(folder), mode_t(0700));
    // Every start-up file the class names must sit in the folder with exactly the bytes
    // startupFile() gives.
    for (const QString &name : ZshIntegration::startupFileNames())
        EXPECT_EQ(testfiles::readFile(folder + QLatin1Char('/') + name), ZshIntegration::startupFile(name))
            << qPrintable(name);
}

TEST(ZshIntegration, RequestFileHoldsTheNewestFolderAndGoesWithTheShell)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    testutil::ScopedVariable runtimeVariable("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QString requestFile;
    {
        ZshIntegration integration;
        ASSERT_TRUE(integration.prepare());
        requestFile = integration.requestFile();
        EXPECT_FALSE(QFile::exists(requestFile));
        // A quote, a double quote, a newline and non-ASCII letters must all reach the file
        // unchanged, so the record cannot be line based.
        const QString first = QStringLiteral("/tmp/it's \"new\nline\"/ünï ✓");
        EXPECT_EQ(integration.writeRequest(first), 1u);
        // Layout: the path in UTF-8, NUL, the request number in decimal, NUL. The explicit length
        // 3 keeps the NULs, which would otherwise end the literal.
        EXPECT_EQ(testfiles::readFile(requestFile),
                  first.toUtf8()
                      + QByteArray("\0"
                                   "1\0",
                                   3));
        // A second write replaces the whole file: "/b", NUL, "2", NUL is 5 bytes.
        EXPECT_EQ(integration.writeRequest(QStringLiteral("/b")), 2u);
        EXPECT_EQ(testfiles::readFile(requestFile),
                  QByteArray("/b\0"
                             "2\0",
                             5));
        // An empty path is refused with 0 and uses up no number, so the next write is number 3.
        EXPECT_EQ(integration.writeRequest(QString()), 0u);
        EXPECT_EQ(integration.writeRequest(QStringLiteral("/c")), 3u);
        // Two shells never share a request file or a token.
        ZshIntegration other;
        ASSERT_TRUE(other.prepare());
        EXPECT_NE(other.requestFile(), requestFile);
        EXPECT_NE(other.token(), integration.token());
    }
    // Leaving the scope destroys both objects, and with them the request file.
    EXPECT_FALSE(QFile::exists(requestFile));
    // An object that was never prepared has no request file and writes nothing.
    EXPECT_EQ(ZshIntegration().writeRequest(QStringLiteral("/tmp")), 0u); // not prepared
}

TEST(ZshIntegration, PrivateFolderIsOnlyEverAFolderOfTheUsersThatOthersCannotEnter)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString runtime = scratch.path() + QStringLiteral("/runtime");
    const QString cache = scratch.path() + QStringLiteral("/cache");
    ASSERT_TRUE(QDir().mkdir(runtime));
    // Only the user may enter the runtime folder, so the private folder goes there.
    ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
    testutil::ScopedVariable runtimeVariable("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    testutil::ScopedVariable cacheVariable("XDG_CACHE_HOME", QFile::encodeName(cache));
    const QString inRuntime = runtime + QStringLiteral("/quillon-zsh");
    const QString inCache = cache + QStringLiteral("/quillon/zsh");

    // Made with mode 0700; a folder others could enter is closed again.
    EXPECT_EQ(ZshIntegration::privateFolder(), inRuntime);
    EXPECT_EQ(modeOf(inRuntime), mode_t(0700));
    // Opening the folder to others must not stick: the next privateFolder() closes it again to
    // 0700.
    ASSERT_EQ(::chmod(QFile::encodeName(inRuntime).constData(), 0755), 0);
    EXPECT_EQ(ZshIntegration::privateFolder(), inRuntime);
    EXPECT_EQ(modeOf(inRuntime), mode_t(0700));

    // A symbolic link (even to a folder of ours) or another user's folder is
    // never used: the cache folder is used instead.
    ASSERT_TRUE(QDir(inRuntime).removeRecursively());
    const QString elsewhere = scratch.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkdir(elsewhere));
    // A link is refused even though its target is a folder of the same user.
    ASSERT_TRUE(QFile::link(elsewhere, inRuntime));
    EXPECT_EQ(ZshIntegration::privateFolder(), inCache);
    EXPECT_EQ(modeOf(inCache), mode_t(0700));
    // The parent folder made in the cache is closed to others as well.
    EXPECT_EQ(modeOf(cache + QStringLiteral("/quillon")), mode_t(0700));
    ASSERT_TRUE(QFile::remove(inRuntime));
    // Giving the folder to another user needs root, so this case runs only as root.
    if (::geteuid() == 0) {
        ASSERT_TRUE(QDir().mkdir(inRuntime));
        ASSERT_EQ(::chown(QFile::encodeName(inRuntime).constData(), 65534, 65534), 0);
        EXPECT_EQ(ZshIntegration::privateFolder(), inCache);
        ASSERT_TRUE(QDir().rmdir(inRuntime));
    }

    // A runtime folder others can enter is not used either.
    ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0777), 0);
    // Once others can enter the runtime folder, the cache folder is used and nothing is made in
    // the runtime folder.
    EXPECT_EQ(ZshIntegration::privateFolder(), inCache);
    EXPECT_FALSE(QFileInfo::exists(inRuntime));

    // With neither a usable runtime folder nor a cache folder there is none.
    testutil::ScopedVariable noRuntime("XDG_RUNTIME_DIR", std::nullopt);
    testutil::ScopedVariable noCache("XDG_CACHE_HOME", std::nullopt);
    // With both XDG variables unset and HOME relative, the test expects no private folder at all.
    testutil::ScopedVariable relativeHome("HOME", QByteArray("relative/home"));
    EXPECT_EQ(ZshIntegration::privateFolder(), QString());
    ZshIntegration integration;
    EXPECT_FALSE(integration.prepare());
    // After a failed prepare(), environment() returns its input unchanged.
    EXPECT_EQ(integration.environment({QStringLiteral("A=1")}), QStringList{QStringLiteral("A=1")});
}

// zsh shows its new-user menu to a user (not root) without start-up files, and
// anything typed then picks its entries and writes ~/.zshrc. With the private
// start-up files there is no menu, nothing is written in HOME, and the hook
// works. Needs root, to run the shell as an unprivileged user.
TEST(ZshIntegration, AUserWithoutStartupFilesGetsNoNewUserMenuAndTheHookWorks)
{
    if (::geteuid() != 0 || !QFile::exists(QStringLiteral("/usr/bin/setpriv")))
        GTEST_SKIP() << "needs root and setpriv";
    // The unprivileged shell must reach these folders, whatever TMPDIR is.
    QString why;
    // Fills `why` and returns null when no temporary folder that the unprivileged shell can reach
    // is found.
    const std::unique_ptr<QTemporaryDir> base = childprocess::reachableTemporaryFolder(&why);
    if (!base)
        GTEST_SKIP() << why.toStdString();
    const QString runtime = base->filePath(QStringLiteral("runtime"));
    const QString home = base->filePath(QStringLiteral("home"));
    const QString target = base->filePath(QStringLiteral("target"));
    for (const QString &folder : {runtime, home, target})
        ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0700), 0) << qPrintable(folder);
    testutil::ScopedVariable runtimeVariable("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    ZshIntegration integration;
    // prepare() runs before the chown, so the private folder made inside `runtime` is handed to
    // Nobody too; otherwise the shell could not read its start-up files.
    ASSERT_TRUE(integration.prepare());
    ASSERT_TRUE(chownTree(runtime) && chownTree(home) && chownTree(target));

    const QStringList plain
        = {QStringLiteral("HOME=") + home, QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("TERM=xterm-256color")};
    // setpriv runs /bin/zsh -l as a login shell, with real user and group Nobody and no
    // supplementary groups.
    const QStringList asNobody = {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                  QStringLiteral("--clear-groups"), QStringLiteral("/bin/zsh"), QStringLiteral("-l")};
    // `output` is captured by reference, so it must outlive the returned process. The caller keeps
    // the process alive for as long as it needs the shell.
    auto run = [&](const QStringList &environment, QByteArray &output) {
        auto process = std::make_unique<PtyProcess>();
        QObject::connect(process.get(), &PtyProcess::outputReceived, process.get(),
                         [&output](const QByteArray &bytes) { output += bytes; });
        // An 80×24 terminal whose working folder is `home`.
        EXPECT_TRUE(process->start(QStringLiteral("/usr/bin/setpriv"), asNobody, environment, QStringLiteral("setpriv"),
                                   home, 80, 24));
        return process;
    };

    // The control: zsh as it is, which shows the menu.
    {
        QByteArray output;
        const auto shell = run(plain, output);
        // The control shows the menu does appear without the integration, so the later absence of
        // "newuser" means something.
        EXPECT_TRUE(testutil::waitUntil([&] { return output.contains("zsh-newuser-install"); })) << output.constData();
    }

    QByteArray output;
    const auto shell = run(integration.environment(plain), output);
    // The announcement is an OSC sequence: ESC ], the announcementOsc number, ';', the token, then
    // BEL. Seeing it means the private start-up files ran.
    const QByteArray announcement
        = "\x1b]" + QByteArray::number(ZshIntegration::announcementOsc) + ';' + integration.token() + '\a';
    ASSERT_TRUE(testutil::waitUntil([&] { return output.contains(announcement); })) << output.constData();
    // Writes the request and then sends SIGURG. The shell must then change to `target`, which
    // shows the hook reads the request file.
    ASSERT_TRUE(integration.writeRequest(target));
    ASSERT_TRUE(shell->sendSignal(SIGURG));
    EXPECT_TRUE(testutil::waitUntil([&] { return shell->currentDirectory() == target; }))
        << qPrintable(shell->currentDirectory());
    EXPECT_FALSE(output.contains("newuser"));
    // Nothing was written in HOME, in particular no ~/.zshrc from the menu.
    EXPECT_TRUE(testfiles::entries(home).isEmpty()) << qPrintable(testfiles::entries(home).join(u' '));
}
