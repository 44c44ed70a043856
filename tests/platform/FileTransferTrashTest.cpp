/*
 * Tests Trash::moveToTrash against GIO, using a private Trash under a temporary folder. The
 * fixture points HOME and XDG_DATA_HOME there before each test body runs and skips if GIO had
 * already read other values. Each test then moves items and checks either the Trash's files and
 * info folders or the TransferError it gets back. Failures reported by GIO carry the domain "gio",
 * while the other refusals seen here carry "quillon".
 */
#include "platform/PathNames.h"
#include "platform/Trash.h"
#include "support/ScopedVariable.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testfiles::readFile;
using testfiles::writeFile;

// Each test runs in a process of its own (ctest), so pointing the user's home
// and data folders into a temporary one before GIO first reads them gives a
// private Trash. Home goes there too: GIO puts into the home Trash only items
// on home's file system, and TMPDIR may be on another (a tmpfs).
class TrashTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        root = m_dir.path();
        ASSERT_TRUE(QDir().mkpath(root + "/data"));
        ASSERT_TRUE(QDir().mkpath(root + "/items"));
        // GIO caches these folders the first time it reads them. If they differ from the
        // redirected ones, trashing would reach the user's real Trash, so the test skips instead.
        if (QFile::decodeName(g_get_user_data_dir()) != root + "/data" || QFile::decodeName(g_get_home_dir()) != root)
            GTEST_SKIP() << "GIO read the home or data folder before this test could redirect them";
        trash = root + "/data/Trash";
    }

    QTemporaryDir m_dir;
    // Members are built in declaration order, so m_dir already exists when its path is read here.
    const testutil::ScopedVariable m_home{"HOME", QFile::encodeName(m_dir.path())};
    const testutil::ScopedVariable m_dataHome{"XDG_DATA_HOME", QFile::encodeName(m_dir.path() + "/data")};
    QString root;
    QString trash;
};

TEST_F(TrashTest, ItemsLandInTheTrashWithTheirInfo)
{
    const QString items = root + "/items";
    {
        QFile file(items + "/note 1.txt");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("note");
    }
    ASSERT_TRUE(QDir().mkpath(items + "/folder/inner"));
    // The link's target never exists, so the item can only be trashed as a link; following it
    // would fail.
    ASSERT_EQ(::symlink("/nowhere/at/all", QFile::encodeName(items + "/dangling").constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(items + "/folder").constData(),
                        QFile::encodeName(items + "/to-folder").constData()),
              0);

    // "folder" goes before "to-folder", so that link is dangling by the time it is trashed.
    // symLinkTarget still reports its stored path.
    for (const QString name : {"note 1.txt", "folder", "dangling", "to-folder"}) {
        SCOPED_TRACE(name.toStdString());
        const std::optional<TransferError> error = Trash::moveToTrash(items + "/" + name);
        // A missing Trash folder means GIO refused to trash anything at all. An error once the
        // Trash exists fails the test instead.
        if (error && !QDir(trash).exists())
            GTEST_SKIP() << "GIO refuses to trash here: " << error->description.toStdString();
        ASSERT_FALSE(error) << error->description.toStdString();
        struct stat st;
        // lstat looks at links themselves, not their targets. Nonzero means the name is gone from
        // items.
        EXPECT_NE(::lstat(QFile::encodeName(items + "/" + name).constData(), &st), 0);
        EXPECT_EQ(::lstat(QFile::encodeName(trash + "/files/" + name).constData(), &st), 0);
        // The Trash starts empty, so each item keeps its own name and its info file is that name
        // plus ".trashinfo".
        const QByteArray info = readFile(trash + "/info/" + name + ".trashinfo");
        EXPECT_TRUE(info.startsWith("[Trash Info]")) << info.constData();
        EXPECT_TRUE(info.contains("Path=")) << info.constData();
        EXPECT_TRUE(info.contains("DeletionDate=")) << info.constData();
    }
    // Links went as links; what they point to stayed.
    EXPECT_EQ(QFile::symLinkTarget(trash + "/files/to-folder"), items + "/folder");
    EXPECT_TRUE(QFileInfo(trash + "/files/to-folder").isSymLink());
    EXPECT_EQ(readFile(trash + "/files/note 1.txt"), "note");
    EXPECT_TRUE(QDir(trash + "/files/folder/inner").exists());
    // The info file escapes the blank in the original path.
    EXPECT_TRUE(readFile(trash + "/info/note 1.txt.trashinfo").contains("note%201.txt"));
}

TEST_F(TrashTest, APathHoldingANulIsRefusedAndNamesNoOtherItem)
{
    // Cut short at the NUL, the path would name items/a.txt.
    const QString items = root + "/items";
    {
        QFile file(items + "/a.txt");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kept");
    }
    // Turned into a C string, this path would stop at the NUL and name a.txt. The file must stay
    // put and the Trash must stay empty.
    const std::optional<TransferError> error = Trash::moveToTrash(items + "/a.txt" + QChar(0) + "tail");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "quillon");
    EXPECT_EQ(readFile(items + "/a.txt"), "kept");
    // A files folder that is absent and one that is empty both show that nothing was moved.
    EXPECT_FALSE(QDir(trash + "/files").exists() && !QDir(trash + "/files").isEmpty());
}

TEST_F(TrashTest, AnotherOperationsCopyUnderWayIsNotTrashed)
{
    // The name is this process's temporary prefix plus a hex suffix, like a copy still being
    // written. It is refused as InProgress and left in place.
    const QString live = root + "/items/" + FileTransfer::temporaryPrefix(::getpid()) + "00000000000000ab";
    ASSERT_TRUE(QDir().mkpath(live));
    const std::optional<TransferError> error = Trash::moveToTrash(live);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, int(TransferErrorCode::InProgress));
    EXPECT_TRUE(QFileInfo(live).isDir());
}

TEST(TrashFailureTest, FailureIsGiosMessage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A path that does not exist gets GIO's own error, with a non-empty message.
    const std::optional<TransferError> missing = Trash::moveToTrash(dir.path() + "/missing");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->domain, "gio");
    EXPECT_FALSE(missing->description.isEmpty());

    // A relative path is refused with the "quillon" domain rather than "gio".
    const std::optional<TransferError> relative = Trash::moveToTrash("items/x");
    ASSERT_TRUE(relative);
    EXPECT_EQ(relative->domain, "quillon");
}

TEST(TrashFailureTest, AFileSystemWithoutATrashIsSaidWithTheItem)
{
    // GIO refuses /dev/shm as a system mount, as it does a user's tmpfs.
    struct stat st;
    if (::stat("/dev/shm", &st) != 0 || !S_ISDIR(st.st_mode))
        GTEST_SKIP() << "no /dev/shm here";
    QTemporaryDir dir(QStringLiteral("/dev/shm/quillon-trash-XXXXXX"));
    if (!dir.isValid())
        GTEST_SKIP() << "/dev/shm is not writable here";
    writeFile(dir.path() + "/note.txt", "n");
    const std::optional<TransferError> error = Trash::moveToTrash(dir.path() + "/note.txt");
    ASSERT_TRUE(error);
    // For GIO failures the code field holds GIO's error code, so this picks out the "no Trash on
    // this file system" case.
    if (error->code != G_IO_ERROR_NOT_SUPPORTED)
        GTEST_SKIP() << "GIO trashes here or fails otherwise: " << error->description.toStdString();
    EXPECT_EQ(error->description,
              QStringLiteral("Could not move \u201Cnote.txt\u201D to the Trash: the file system it "
                             "is on has no Trash. It was left where it is."));
    EXPECT_EQ(readFile(dir.path() + "/note.txt"), "n");

    // The folder that is not text is named as such, not the item.
    const QString inOddFolder = PathNames::fromDisk(QFile::encodeName(dir.path()) + "/dir\xe9") + "/same.txt";
    const std::optional<TransferError> odd = Trash::moveToTrash(inOddFolder);
    ASSERT_TRUE(odd);
    EXPECT_TRUE(odd->description.contains("\u201Csame.txt\u201D to the Trash: the name of a folder that holds it"))
        << odd->description.toStdString();
}

} // namespace
