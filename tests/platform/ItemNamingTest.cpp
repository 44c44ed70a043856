/*
 * Tests ItemNaming's rename and folder creation in a temporary folder, making fixtures with raw
 * POSIX calls so that names which are not valid UTF-8 can exist on disk and be read back by their
 * bytes. Each test checks both the returned FileSystemError, which is empty on success, and what
 * is left on disk. One test installs RenameHooks globally and must reset them before it ends.
 */
#include "platform/ItemNaming.h"
#include "platform/PathNames.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// O_EXCL refuses an existing name, so every fixture is a fresh file. A failed ASSERT here returns
// from this helper only.
void writeRaw(const QByteArray &path, const QByteArray &content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << path.constData();
    ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
    ::close(fd);
}

QByteArray readRaw(const QByteArray &path)
{
    // By its bytes: a QString path would lose what is not valid UTF-8.
    const int fd = ::open(path.constData(), O_RDONLY);
    // These markers match no fixture content, so a missing file shows up as a plain mismatch.
    if (fd < 0)
        return "<missing>";
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return n < 0 ? QByteArray("<unreadable>") : QByteArray(buffer, int(n));
}

TEST(ItemNamingTest, AnItemWhoseNameIsNotTextIsNeverConfusedWithItsLookAlike)
{
    // "a\xff" shows as "a\uFFFD", the name of another file; renaming the
    // listed item must fail and touch neither.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path());
    writeRaw(folder + "/a\xff", "raw");
    writeRaw(folder + "/a\xef\xbf\xbd", "look-alike");
    // listed is the QString the program holds for the raw name. The rename must refuse it rather
    // than resolve it to the look-alike's bytes.
    const QString listed = PathNames::fromDisk(folder + "/a\xff");

    const std::optional<FileSystemError> failure = ItemNaming::renameItem(listed, dir.path() + "/b");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->domain, FileSystemError::Domain::App);
    EXPECT_EQ(failure->code, FileSystemError::InvalidEncoding);
    EXPECT_FALSE(failure->description.isEmpty());
    EXPECT_EQ(readRaw(folder + "/a\xff"), "raw");
    EXPECT_EQ(readRaw(folder + "/a\xef\xbf\xbd"), "look-alike");
    EXPECT_EQ(readRaw(folder + "/b"), "<missing>");
    // QDir cannot remove names that are not text.
    ::unlink(folder + "/a\xff");
    ::unlink(folder + "/b");
}

TEST(ItemNamingTest, WithoutNoReplaceRenameStillNeverReplacesANameTakenAtTheLastMoment)
{
    // Some file systems (NFS among them) refuse RENAME_NOREPLACE; the name
    // must then still be claimed exclusively, not looked at and then renamed.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    const QByteArray bytes = QFile::encodeName(root);
    writeRaw(bytes + "/file", "mine");
    ASSERT_EQ(::mkdir(bytes + "/folder", 0755), 0);
    writeRaw(bytes + "/folder/inner", "inner");
    ASSERT_EQ(::symlink("file", bytes + "/link"), 0);

    ItemNaming::RenameHooks hooks;
    // The hooks are global, so Reset clears them however the test leaves. Because it is declared
    // after hooks, it is destroyed first.
    hooks.noReplaceUnsupported = true;
    ItemNaming::setRenameHooksForTesting(&hooks);
    struct Reset {
        ~Reset() { ItemNaming::setRenameHooksForTesting(nullptr); }
    } reset;

    for (const char *name : {"file", "folder", "link"}) {
        SCOPED_TRACE(name);
        const QString from = root + "/" + name;
        const QString to = root + "/taken-" + name;
        // Creates the target just before the claim, so a rename that only looked first would
        // overwrite it. The lambda holds this pass's to by reference.
        hooks.beforeClaim = [&] { writeRaw(QFile::encodeName(to), "someone else's"); };
        const std::optional<FileSystemError> failure = ItemNaming::renameItem(from, to);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->code, EEXIST);
        EXPECT_EQ(readRaw(QFile::encodeName(to)), "someone else's");
        struct stat st;
        // lstat checks that the link itself remains, not its target.
        EXPECT_EQ(::lstat(QFile::encodeName(from).constData(), &st), 0);
    }
    EXPECT_EQ(readRaw(bytes + "/file"), "mine");
    EXPECT_EQ(readRaw(bytes + "/folder/inner"), "inner");

    // A free name is taken as before; a link stays a link.
    hooks.beforeClaim = nullptr;
    for (const char *name : {"file", "folder", "link"}) {
        SCOPED_TRACE(name);
        const QString from = root + "/" + name;
        const QString to = root + "/renamed-" + name;
        ASSERT_FALSE(ItemNaming::renameItem(from, to));
        // Once file has been renamed, link points at nothing, so exists alone would be false even
        // if the link stayed. isSymLink catches that case.
        EXPECT_FALSE(QFileInfo::exists(from) || QFileInfo(from).isSymLink());
    }
    EXPECT_EQ(readRaw(bytes + "/renamed-file"), "mine");
    EXPECT_EQ(readRaw(bytes + "/renamed-folder/inner"), "inner");
    EXPECT_TRUE(QFileInfo(root + "/renamed-link").isSymLink());
    // The three taken-* files from the hook plus the three renamed-* items make 6. Any leftover
    // temporary name would raise the count.
    EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size(), 6);
}

} // namespace

TEST(ItemNamingTest, FailuresNameTheCulpritNotABystander)
{
    // Each failure names what caused it: the new name that is too long, the
    // folder that went away, the item that went away.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    writeRaw(QFile::encodeName(root + "/old.txt"), "o");
    // 256 characters, one past the 255-byte NAME_MAX of Linux file systems.
    const QString longName = QString(256, QLatin1Char('n'));
    ASSERT_TRUE(QDir().mkdir(root + "/gone"));
    // The folder is made and removed again, so the parent of the new folder surely does not exist.
    ASSERT_TRUE(QDir().rmdir(root + "/gone"));
    struct Case {
        const char *what;
        std::optional<FileSystemError> failure;
        QString mentions;
        QString never;
    };
    // Each call runs as the array is built. Every case names text its description must contain and
    // text it must never contain.
    const Case cases[] = {
        {"rename to a name too long", ItemNaming::renameItem(root + "/old.txt", root + "/" + longName), longName,
         "old.txt"},
        {"new folder in a folder removed meanwhile", ItemNaming::createFolder(root + "/gone/new"), "\u201Cgone\u201D",
         "new"},
        {"rename of an item removed meanwhile", ItemNaming::renameItem(root + "/missing.txt", root + "/x.txt"),
         "missing.txt", "x.txt"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(c.failure) << c.what;
        EXPECT_TRUE(c.failure->description.contains(c.mentions))
            << c.what << ": " << c.failure->description.toStdString();
        EXPECT_FALSE(c.failure->description.contains(c.never))
            << c.what << ": " << c.failure->description.toStdString();
    }
    EXPECT_EQ(readRaw(QFile::encodeName(root + "/old.txt")), "o");
}
