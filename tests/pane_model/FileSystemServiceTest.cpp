/*
 * Tests FileSystemService against real temporary folders: listing errors, names for copies,
 * expansion of typed paths, and listing names whose bytes are not valid text. contents returns a
 * result with ok(), error() or value(), and an error carries a domain, a code, a description and
 * isPermissionError(). Permission failures are checked twice, once through an injected listing
 * hook and once through a folder with mode 0. The mode-0 check runs in a forked child that gives
 * up root when the test runs as root. uniqueDestination and expandedURL are driven by tables of
 * cases.
 */
#include "pane_model/FileSystemService.h"
#include "FileItemPrinter.h"
#include "platform/ChildProcess.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Opening write-only creates the file or truncates it to empty.
void touch(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

} // namespace

TEST(FileSystemServiceErrors, MissingFolderAndFileAreNotPermissionErrors)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto missing = FileSystemService::contents(dir.path() + "/gone", true);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().domain, FileSystemError::Domain::Posix);
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_FALSE(missing.error().isPermissionError());
    // The description names the missing path, so the folder's last part appears in it.
    EXPECT_TRUE(missing.error().description.contains("gone"));

    touch(dir.path() + "/file");
    const auto notFolder = FileSystemService::contents(dir.path() + "/file", true);
    ASSERT_FALSE(notFolder.ok());
    EXPECT_EQ(notFolder.error().code, ENOTDIR);
    EXPECT_FALSE(notFolder.error().isPermissionError());

    const auto relative = FileSystemService::contents("relative/path", true);
    ASSERT_FALSE(relative.ok());
    // A relative path is refused with an App-domain error, not a Posix code.
    EXPECT_EQ(relative.error().domain, FileSystemError::Domain::App);
}

TEST(FileSystemServiceErrors, InjectedPermissionFailureIsReportedNotEmpty)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    touch(dir.path() + "/inside");
    const QString target = dir.path();
    // The hook returns the errno to fake for a folder, or 0 to let the listing run.
    FileSystemService::setListingFailureHookForTesting(
        [target](const QString &folder) { return folder == target ? EACCES : 0; });
    const auto denied = FileSystemService::contents(target, true);
    const auto other = FileSystemService::contents(QDir::tempPath(), true);
    // The hook is cleared before any ASSERT can return early, so it can't leak into later listings
    // or tests.
    FileSystemService::setListingFailureHookForTesting({});

    ASSERT_FALSE(denied.ok());
    EXPECT_TRUE(denied.error().isPermissionError());
    EXPECT_EQ(denied.error().code, EACCES);
    EXPECT_FALSE(denied.error().description.isEmpty());
    // QDir::tempPath differs from target, so the hook lets it through; the failure is per folder.
    EXPECT_TRUE(other.ok());
    EXPECT_TRUE(FileSystemService::contents(target, true).ok());

    EXPECT_TRUE(FileSystemError::fromErrno(EPERM, "/x").isPermissionError());
}

TEST(FileSystemServiceErrors, UnreadableFolderGivesPermissionError)
{
    // Root reads every folder, so as root the listing runs in a child process
    // that has given up its privileges; it must reach the folder above the
    // locked one whatever TMPDIR is, or the test would prove nothing.
    QString why;
    const std::unique_ptr<QTemporaryDir> dir
        = geteuid() == 0 ? childprocess::reachableTemporaryFolder(&why) : std::make_unique<QTemporaryDir>();
    if (!dir)
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(dir->isValid());
    // 0755 on the parent lets the lowered child traverse into it; only the inner folder is locked.
    ASSERT_EQ(chmod(QFile::encodeName(dir->path()).constData(), 0755), 0);
    const QString locked = dir->path() + "/locked";
    ASSERT_TRUE(QDir().mkdir(locked));
    touch(locked + "/secret");
    ASSERT_EQ(chmod(QFile::encodeName(locked).constData(), 0), 0);

    // The outcome becomes the child's exit status: 0 for a permission error, 1 if listed anyway, 2
    // for another error.
    auto classify = [&locked]() -> int {
        const auto result = FileSystemService::contents(locked, true);
        if (result.ok())
            return 1;
        if (result.error().isPermissionError())
            return 0;
        return 2;
    };
    int outcome = -1;
    if (geteuid() != 0) {
        outcome = classify();
    } else {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Supplementary groups and the gid are dropped before the uid, because once the uid is
            // lowered the process can no longer change its gid. Failure exits with 3, which turns
            // into a skip.
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
                _exit(3);
            // _exit leaves the forked copy without running exit handlers or test teardown that
            // belong to the parent.
            _exit(classify());
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        outcome = WEXITSTATUS(status);
    }
    // Permission is restored so the temporary folder can delete the locked folder and its file.
    chmod(QFile::encodeName(locked).constData(), 0700);
    if (outcome == 3)
        GTEST_SKIP() << "could not drop privileges";
    EXPECT_EQ(outcome, 0) << "1: listed anyway, 2: another error";
}

TEST(FileSystemServiceUniqueDestination, NamesThatAreTakenMoveOnToTheNextCopyName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString d = dir.path();
    const QString source = "/elsewhere";

    // item name, names already in the folder (links start with "@"), expected name
    struct Case {
        const char *item;
        QStringList taken;
        const char *expected;
    };
    // The next name after "copy" is "copy 3", and the first free name wins. With only "copy 3"
    // taken, "Report copy.pdf" is free and chosen. The extension is split at the last dot
    // (a.tar.gz gives "a.tar copy.gz"). A leading or trailing dot, or an extension holding a
    // space, gets " copy" at the end instead.
    const Case cases[] = {
        {"Report.pdf", {}, "Report.pdf"},
        {"Report.pdf", {"Report.pdf"}, "Report copy.pdf"},
        {"Report.pdf", {"Report.pdf", "Report copy.pdf"}, "Report copy 3.pdf"},
        {"Report.pdf", {"Report.pdf", "Report copy.pdf", "Report copy 3.pdf"}, "Report copy 4.pdf"},
        {"Report.pdf", {"Report.pdf", "Report copy 3.pdf"}, "Report copy.pdf"},
        {"Makefile", {"Makefile", "Makefile copy"}, "Makefile copy 3"},
        {"a.tar.gz", {"a.tar.gz"}, "a.tar copy.gz"},
        {".bashrc", {".bashrc"}, ".bashrc copy"},
        {"file.", {"file."}, "file. copy"},
        {"notes.my ext", {"notes.my ext"}, "notes.my ext copy"},
        // A dangling link takes its name: nothing is ever written through it.
        {"Report.pdf", {"@Report.pdf"}, "Report copy.pdf"},
        {"Report.pdf", {"@Report.pdf", "@Report copy.pdf"}, "Report copy 3.pdf"},
    };
    int round = 0;
    for (const Case &c : cases) {
        // Each case gets its own folder, so names taken in one case don't affect another.
        const QString folder = d + QStringLiteral("/case%1").arg(round++);
        ASSERT_TRUE(QDir().mkdir(folder));
        for (const QString &name : c.taken) {
            if (name.startsWith('@')) {
                const QByteArray link = QFile::encodeName(folder + "/" + name.mid(1));
                ASSERT_EQ(symlink("/nonexistent/target", link.constData()), 0);
            } else {
                touch(folder + "/" + name);
            }
        }
        // The source folder doesn't exist; only the source's name shows in the expected result.
        EXPECT_EQ(FileSystemService::uniqueDestination(source + "/" + c.item, folder), folder + "/" + c.expected)
            << c.item << " with " << c.taken.join(", ").toStdString();
    }

    // A folder keeps its extension too, and a FileItem works as the source.
    const QString apps = d + "/apps";
    ASSERT_TRUE(QDir().mkpath(apps + "/Photos.app"));
    FileItem photos;
    photos.url = "/Applications/Photos.app";
    photos.name = "Photos.app";
    photos.isDirectory = true;
    EXPECT_EQ(FileSystemService::uniqueDestination(photos, apps), apps + "/Photos copy.app");
    // In d there is no Photos.app, so the name is kept unchanged.
    EXPECT_EQ(FileSystemService::uniqueDestination(photos, d), d + "/Photos.app");
}

TEST(FileSystemServiceExpandedUrl, TypedPathsBecomeStandardizedAbsolutePaths)
{
    const QString home = QDir::homePath();
    struct Case {
        QString text;
        QString relativeTo;
        QString expected;
    };
    // A relative text is joined to relativeTo and cleaned. Example: "../c" from /a/b gives /a/c.
    // Empty text gives relativeTo itself, and ".." above the root stops at "/". "~user" expands to
    // that user's home, but an unknown user is kept as literal text.
    const Case cases[] = {
        {"~", "/a/b", home},
        {"~/x", "/a/b", home + "/x"},
        {"~/x/../y", "/anything", home + "/y"},
        {"../c", "/a/b", "/a/c"},
        {"./x/../y", "/a/b", "/a/b/y"},
        {"/p//q/", "/a/b", "/p/q"},
        {"", "/a/b", "/a/b"},
        {"sub", "/", "/sub"},
        {"../..", "/a", "/"},
        // Nothing but a leading tilde is expanded.
        {"$HOME/x", "/a/b", "/a/b/$HOME/x"},
        {"a~", "/a/b", "/a/b/a~"},
        {"x/~", "/a/b", "/a/b/x/~"},
        {"`id`", "/a/b", "/a/b/`id`"},
        {"~nosuchuserzq/x", "/a/b", "/a/b/~nosuchuserzq/x"},
        {"~root/x", "/a/b", "/root/x"},
    };
    for (const Case &c : cases) {
        const auto result = FileSystemService::expandedURL(c.text, c.relativeTo);
        ASSERT_TRUE(result.has_value()) << c.text.toStdString();
        EXPECT_EQ(*result, c.expected) << c.text.toStdString() << " relative to " << c.relativeTo.toStdString();
    }
    // A path holding a NUL character gives no result at all.
    EXPECT_FALSE(FileSystemService::expandedURL(QStringLiteral("/tmp/a") + QChar(0) + "b", "/").has_value());
}

// A listing decides from the bytes which names are not text: "bad\xFF" and
// "bad\xEF\xBF\xBD" both show as "bad\uFFFD" but are two entries with two
// paths, and only the first is marked; each path reads its own entry.
TEST(FileSystemServiceListing, NamesThatLookAlikeAreTwoEntriesAndOnlyBytesDecideWhichIsNotText)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const testfiles::RawNameRemoval removal(dir.path());
    const testfiles::LookAlikeNames names(dir.path());
    ASSERT_TRUE(names.make());

    const auto listing = FileSystemService::contents(dir.path(), false);
    ASSERT_TRUE(listing.ok());
    QHash<QString, FileItem> byPath;
    for (const FileItem &item : listing.value())
        byPath.insert(item.url, item);
    ASSERT_EQ(listing.value().size(), 4);
    ASSERT_EQ(byPath.size(), 4) << "two entries with one path";

    struct Case {
        QString path;
        QString shown;
        bool notText;
        qint64 size;
    };
    const Case cases[] = {
        {names.okFolder, QStringLiteral("ok\uFFFDname"), false, 0},
        {names.validFile, QStringLiteral("file\uFFFD.txt"), false, 5},
        {names.lookAlike, QStringLiteral("bad\uFFFD"), false, 10},
        {names.raw, QStringLiteral("bad\uFFFD"), true, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(PathNames::displayed(c.path).toStdString());
        ASSERT_TRUE(byPath.contains(c.path));
        const FileItem &item = byPath.value(c.path);
        EXPECT_EQ(item.name, c.shown);
        EXPECT_EQ(PathNames::holdsUndecodedBytes(item.url), c.notText);
        EXPECT_EQ(item.size, c.size);
        // Read again by its path alone, the item is its own entry.
        const std::optional<FileItem> again = FileItem::load(item.url);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->name, c.shown);
        EXPECT_EQ(again->size, c.size);
    }
}
