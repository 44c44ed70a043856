// The copy and move engine where another program, or a second operation,
// meets it at a chosen moment (the engine's hooks, never a sleep): an
// original is removed only while its copy stands, a failed copy removes only
// what it made, metadata is kept or the item fails, and each failure names
// the place where it happened.

#include "platform/FileTransfer.h"
#include "platform/Trash.h"
#include "platform/TreeRemoval.h"

#include "ChildProcess.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <functional>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using testfiles::entries;
using testfiles::readFile;
using testfiles::writeFile;

QByteArray bytes(const QString &path)
{
    return QFile::encodeName(path);
}

bool exists(const QString &path)
{
    struct stat st;
    return ::lstat(bytes(path).constData(), &st) == 0;
}

void makeDir(const QString &path)
{
    ASSERT_TRUE(QDir().mkpath(path)) << path.toStdString();
}

// tree/{a.txt, sub/{b.txt, c.bin, up -> ../a.txt}}
void makeTree(const QString &root)
{
    makeDir(root + "/sub");
    writeFile(root + "/a.txt", "alpha");
    writeFile(root + "/sub/b.txt", "beta");
    writeFile(root + "/sub/c.bin", QByteArray(300000, 'c'));
    ASSERT_EQ(::symlink("../a.txt", bytes(root + "/sub/up").constData()), 0);
}

// The one hidden temporary in `folder`, or an empty name.
QString temporaryIn(const QString &folder)
{
    const QStringList names = QDir(folder).entryList({FileTransfer::temporaryPrefix() + "*"},
                                                     QDir::AllEntries | QDir::Hidden | QDir::System);
    return names.size() == 1 ? folder + "/" + names.first() : QString();
}

// A process ID that no process holds any more.
pid_t deadProcessId()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    EXPECT_GT(child, 0);
    EXPECT_EQ(::waitpid(child, nullptr, 0), child);
    return child;
}

class FileTransferMeeting : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        root = m_dir.path();
        dest = root + "/dest";
        makeDir(dest);
        hooks.forceCrossDevice = true; // a move copies and removes, on any machine
        options.hooks = &hooks;
    }

    TransferResult run(bool move, const QString &source, const QString &folder)
    {
        return move ? FileTransfer::moveItem(source, folder, options) : FileTransfer::copyItem(source, folder, options);
    }

    QTemporaryDir m_dir;
    QString root;
    QString dest;
    TransferHooks hooks;
    TransferOptions options;
};

} // namespace

// ---------------------------------------------------------------------------
// An original goes only while its copy stands

TEST_F(FileTransferMeeting, AnOriginalIsRemovedOnlyWhileItsCopyStandsCheckedRightBeforeItsRemoval)
{
    // Another program destroys the copy (an rm -rf of the destination) while
    // the move removes the originals: an original whose copy is gone, or was
    // replaced by another file of the same name, stays.
    const QString source = root + "/tree";
    makeTree(source);
    // Modified long ago: the file put in place of its copy, made in the
    // same second, is still told apart where no birth time is kept.
    const struct timespec longAgo[2] = {{1577836800, 0}, {1577836800, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, bytes(source + "/a.txt").constData(), longAgo, 0), 0);
    bool meddled = false;
    hooks.beforeRemoveSource = [&](const QByteArray &) {
        if (!std::exchange(meddled, true)) {
            EXPECT_TRUE(QFile::remove(dest + "/tree/sub/c.bin"));
            EXPECT_TRUE(QFile::remove(dest + "/tree/a.txt"));
            writeFile(dest + "/tree/a.txt", "alpha"); // the same name and size, another file
        }
        return 0;
    };
    const TransferResult result = FileTransfer::moveItem(source, dest, options);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->code, int(TransferErrorCode::CopyChanged));
    const QString text = result.error->description;
    EXPECT_TRUE(text.contains("removed or replaced the copies of 2 items meanwhile, so their originals were kept"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("\u201Ctree/a.txt\u201D") && text.contains("\u201Ctree/sub/c.bin\u201D"))
        << text.toStdString();
    EXPECT_EQ(entries(source), QStringList({"a.txt", "sub"}));
    EXPECT_EQ(entries(source + "/sub"), QStringList({"c.bin"}));
    EXPECT_EQ(readFile(source + "/sub/c.bin"), QByteArray(300000, 'c'));
    EXPECT_EQ(readFile(dest + "/tree/sub/b.txt"), "beta");
}

// An editor's save: the new version is written beside the file, then renamed
// onto its name.
void saveByRename(const QString &path, const QByteArray &content)
{
    const QString beside = path + ".saving";
    writeFile(beside, content);
    ASSERT_EQ(::rename(bytes(beside).constData(), bytes(path).constData()), 0);
}

TEST_F(FileTransferMeeting, ANewVersionSavedBetweenAnOriginalsCheckAndItsRemovalIsKept)
{
    // The original a.txt was checked against its copy and may go; right
    // then another program saves a new version over it. That version was
    // never copied: it stays, and the notice names it.
    struct Case {
        const char *what;
        bool noReplaceUnsupported;
        bool nameTakenAgain; // yet another file at a.txt once the checked one is set aside
    };
    const Case cases[] = {
        {"saved in the gap", false, false},
        {"where the file system refuses RENAME_NOREPLACE", true, false},
        {"and its name taken again meanwhile", false, true},
    };
    const QString source = root + "/tree";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        makeTree(source);
        hooks.noReplaceUnsupported = c.noReplaceUnsupported;
        hooks.afterRemovalCheck = [&](const QByteArray &name) {
            if (name == "a.txt")
                saveByRename(source + "/a.txt", "alpha, edited");
        };
        QByteArray asideOfEdited;
        hooks.afterSetAside = [&](const QByteArray &aside) {
            if (c.nameTakenAgain && readFile(source + "/" + QString::fromUtf8(aside)) == "alpha, edited") {
                asideOfEdited = aside;
                writeFile(source + "/a.txt", "alpha, again");
            }
        };
        const TransferResult result = FileTransfer::moveItem(source, dest, options);
        hooks.afterRemovalCheck = nullptr;
        hooks.afterSetAside = nullptr;
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error->code, int(TransferErrorCode::SourceChanged));
        const QString text = result.error->description;
        EXPECT_EQ(readFile(dest + "/tree/a.txt"), "alpha"); // the copy is of the version checked
        EXPECT_EQ(entries(dest + "/tree/sub"), QStringList({"b.txt", "c.bin", "up"}));
        if (c.nameTakenAgain) {
            ASSERT_FALSE(asideOfEdited.isEmpty());
            const QString aside = QString::fromUtf8(asideOfEdited);
            EXPECT_EQ(entries(source), QStringList({aside, "a.txt"}));
            EXPECT_EQ(readFile(source + "/" + aside), "alpha, edited");
            EXPECT_EQ(readFile(source + "/a.txt"), "alpha, again");
            EXPECT_TRUE(text.contains("\u201Ctree/" + aside + "\u201D")) << text.toStdString();
        } else {
            EXPECT_EQ(entries(source), QStringList({"a.txt"})); // nothing else left behind
            EXPECT_EQ(readFile(source + "/a.txt"), "alpha, edited");
            EXPECT_TRUE(text.contains("\u201Ctree/a.txt\u201D")) << text.toStdString();
        }
        ASSERT_TRUE(QDir(source).removeRecursively());
        ASSERT_TRUE(QDir(dest).removeRecursively());
        makeDir(dest);
    }
}

TEST_F(FileTransferMeeting, TheCheckThatGatesSuccessRunsOnTheRealNameAfterTheRename)
{
    // The copy is damaged right after it took its real name: nothing may
    // report success, a move keeps every original, and only what the copy
    // made is removed.
    struct Case {
        const char *what;
        std::function<void(const QString &copy)> meddle;
        QStringList keptAtDestination; // what another program put there stays
    };
    const Case cases[] = {
        {"the whole copy removed", [](const QString &copy) { ASSERT_TRUE(QDir(copy).removeRecursively()); }, {}},
        {"a file removed", [](const QString &copy) { ASSERT_TRUE(QFile::remove(copy + "/sub/b.txt")); }, {}},
        {"a folder replaced by another of the same names",
         [this](const QString &copy) {
             ASSERT_TRUE(QDir().rename(copy + "/sub", root + "/elsewhere"));
             makeDir(copy + "/sub");
             writeFile(copy + "/sub/b.txt", "beta");
             writeFile(copy + "/sub/c.bin", QByteArray(300000, 'c'));
             ASSERT_EQ(::symlink("../a.txt", bytes(copy + "/sub/up").constData()), 0);
         },
         {"tree"}},
    };
    for (const Case &c : cases) {
        for (const bool move : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (move ? " (move)" : " (copy)"));
            const QString source = root + "/tree";
            makeTree(source);
            hooks.afterNamed = [&](const QString &target) { c.meddle(target); };
            const TransferResult result = run(move, source, dest);
            hooks.afterNamed = nullptr;
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error->code, int(TransferErrorCode::CopyChanged))
                << result.error->description.toStdString();
            EXPECT_TRUE(result.target.isEmpty());
            EXPECT_EQ(entries(dest), c.keptAtDestination);
            if (!c.keptAtDestination.isEmpty()) {
                // Only the other program's folder is left of the copy, and the failure says where.
                EXPECT_EQ(entries(dest + "/tree"), QStringList({"sub"}));
                EXPECT_EQ(readFile(dest + "/tree/sub/b.txt"), "beta");
                EXPECT_TRUE(result.error->description.contains("was kept in \u201C" + dest + "/tree\u201D"))
                    << result.error->description.toStdString();
            }
            EXPECT_EQ(entries(source), QStringList({"a.txt", "sub"}));
            EXPECT_EQ(entries(source + "/sub"), QStringList({"b.txt", "c.bin", "up"}));
            ASSERT_TRUE(QDir(source).removeRecursively());
            ASSERT_TRUE(QDir(dest).removeRecursively());
            makeDir(dest);
            QDir(root + "/elsewhere").removeRecursively();
        }
    }
}

// ---------------------------------------------------------------------------
// A failed copy removes only what it made

TEST_F(FileTransferMeeting, AFailedCopyRemovesOnlyWhatItMadeAndSaysWhereTheRestIs)
{
    // A folder of the user's is moved into the running copy's temporary (the
    // panes show it when hidden files are shown); then the copy fails.
    const QString source = root + "/tree";
    makeTree(source);
    makeDir(root + "/mine");
    writeFile(root + "/mine/keep.txt", "the user's");
    options.chunkBytes = 64 * 1024;
    hooks.beforeChunk = [&](const QByteArray &name, qint64 offset) {
        if (name != "c.bin" || offset == 0)
            return 0;
        if (exists(root + "/mine")) {
            const QString temporary = temporaryIn(dest);
            EXPECT_FALSE(temporary.isEmpty());
            EXPECT_TRUE(QDir().rename(root + "/mine", temporary + "/sub/mine"));
        }
        return EIO;
    };
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        makeDir(root + "/mine");
        writeFile(root + "/mine/keep.txt", "the user's");
        const TransferResult result = run(move, source, dest);
        ASSERT_FALSE(result.ok());
        const QString kept = dest + "/tree (unfinished copy)";
        EXPECT_EQ(entries(dest), QStringList({"tree (unfinished copy)"})); // no hidden temporary either
        EXPECT_EQ(entries(kept), QStringList({"sub"}));
        EXPECT_EQ(entries(kept + "/sub"), QStringList({"mine"}));
        EXPECT_EQ(readFile(kept + "/sub/mine/keep.txt"), "the user's");
        EXPECT_TRUE(result.error->description.contains("was kept in \u201C" + kept + "\u201D"))
            << result.error->description.toStdString();
        EXPECT_EQ(readFile(source + "/sub/c.bin"), QByteArray(300000, 'c'));
        ASSERT_TRUE(QDir(dest).removeRecursively());
        makeDir(dest);
    }
}

TEST_F(FileTransferMeeting, AFileOfAnotherProgramSavedOverAFailedCopysOwnIsKept)
{
    // The copy fails; as it removes what it made, another program saves its
    // own file over the first of the copy's files right after that one was
    // checked (which file the copy got to depends on its threads).
    const QString source = root + "/tree";
    makeTree(source);
    options.chunkBytes = 64 * 1024;
    hooks.beforeChunk = [&](const QByteArray &name, qint64 offset) { return name == "c.bin" && offset > 0 ? EIO : 0; };
    QString saved; // from the copy's top
    hooks.afterRemovalCheck = [&](const QByteArray &name) {
        if (!saved.isEmpty())
            return;
        const QString temporary = temporaryIn(dest);
        QDirIterator it(temporary, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext() && saved.isEmpty()) {
            const QString path = it.next();
            if (it.fileName() == QString::fromUtf8(name)) {
                saved = path.mid(temporary.size() + 1);
                saveByRename(path, "another program's");
            }
        }
    };
    const TransferResult result = FileTransfer::copyItem(source, dest, options);
    ASSERT_FALSE(result.ok());
    ASSERT_FALSE(saved.isEmpty());
    const QString kept = dest + "/tree (unfinished copy)";
    EXPECT_EQ(entries(dest), QStringList({"tree (unfinished copy)"}));
    QStringList left;
    QDirIterator it(kept, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        left.append(it.next().mid(kept.size() + 1));
    EXPECT_EQ(left, QStringList({saved})); // that file alone, nothing of the copy's own
    EXPECT_EQ(readFile(kept + "/" + saved), "another program's");
    EXPECT_TRUE(result.error->description.contains("was kept in \u201C" + kept + "\u201D"))
        << result.error->description.toStdString();
}

TEST_F(FileTransferMeeting, NothingGoesIntoACopyUnderWay)
{
    // Copied or moved into another operation's temporary, an item would be
    // renamed along with it, or removed with it should that copy fail.
    const QString live = dest + "/" + FileTransfer::temporaryPrefix(::getpid()) + "00000000000000ab";
    makeDir(live + "/sub");
    writeFile(root + "/f.txt", "f");
    ASSERT_EQ(::symlink(bytes(live + "/sub").constData(), bytes(root + "/link").constData()), 0);
    for (const QString &folder : {live, live + "/sub", root + "/link"}) {
        for (const bool move : {false, true}) {
            SCOPED_TRACE(folder.toStdString() + (move ? " (move)" : " (copy)"));
            const TransferResult result = run(move, root + "/f.txt", folder);
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error->code, int(TransferErrorCode::InProgress));
            EXPECT_TRUE(result.error->description.contains("is a copy that another operation is still making"))
                << result.error->description.toStdString();
            EXPECT_EQ(entries(live + "/sub"), QStringList());
            EXPECT_EQ(readFile(root + "/f.txt"), "f");
        }
    }
}

// ---------------------------------------------------------------------------
// Metadata is kept, or the item fails

TEST_F(FileTransferMeeting, AnAttributeTheDestinationRefusesFailsTheItemUnlessItHoldsNoneAtAll)
{
    const auto withAttributes = testfiles::temporaryDirWithExtendedAttributes();
    if (!withAttributes)
        GTEST_SKIP() << "no file system here keeps user extended attributes";
    const QString source = withAttributes->path() + "/tree";
    makeDir(source + "/sub");
    writeFile(source + "/sub/tagged.txt", "tagged");
    writeFile(source + "/plain.txt", "plain");
    const QByteArray comment(600, 'c');
    ASSERT_EQ(::setxattr(bytes(source + "/sub/tagged.txt").constData(), "user.xdg.comment", comment.constData(),
                         size_t(comment.size()), 0),
              0);
    struct Case {
        const char *what;
        int refusal;
        bool moved;
    };
    const Case cases[] = {
        {"no space for it", ENOSPC, false},
        {"too large for it", E2BIG, false},
        {"the destination holds no such attributes", ENOTSUP, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        hooks.beforeSetAttribute = [&](const QByteArray &name) { return name == "user.xdg.comment" ? c.refusal : 0; };
        const TransferResult result = FileTransfer::moveItem(source, dest, options);
        if (!c.moved) {
            ASSERT_FALSE(result.ok());
            EXPECT_TRUE(result.error->description.contains("(at \u201Csub/tagged.txt\u201D)"))
                << result.error->description.toStdString();
            EXPECT_EQ(entries(dest), QStringList());
            char value[8192];
            EXPECT_EQ(::getxattr(bytes(source + "/sub/tagged.txt").constData(), "user.xdg.comment", value,
                                 sizeof value),
                      comment.size());
            continue;
        }
        ASSERT_TRUE(result.ok()) << result.error->description.toStdString();
        EXPECT_FALSE(exists(source));
        EXPECT_EQ(readFile(dest + "/tree/sub/tagged.txt"), "tagged");
        // The note names the one entry that lost them, not its neighbours.
        EXPECT_TRUE(result.note.contains("\u201Csub/tagged.txt\u201D")) << result.note.toStdString();
        EXPECT_TRUE(result.note.contains("lost their tags and comments")) << result.note.toStdString();
        EXPECT_FALSE(result.note.contains("plain.txt")) << result.note.toStdString();
    }
}

// ---------------------------------------------------------------------------
// Where the destination went and who else is at work

TEST_F(FileTransferMeeting, AMoveWhoseDestinationWentAwayBeforeItEndedSaysWhereTheItemIs)
{
    // The destination goes to the Trash once the originals are removed: the
    // move names where the item is now.
    makeTree(root + "/tree");
    makeDir(root + "/D");
    hooks.afterRemovingOriginal = [&] { ASSERT_TRUE(QDir().rename(root + "/D", root + "/trashed-D")); };
    const TransferResult trashed = FileTransfer::moveItem(root + "/tree", root + "/D", options);
    hooks.afterRemovingOriginal = nullptr;
    ASSERT_FALSE(trashed.ok());
    EXPECT_EQ(trashed.error->code, int(TransferErrorCode::DestinationMoved));
    EXPECT_TRUE(trashed.error->description.contains("\u201C" + root + "/trashed-D\u201D"))
        << trashed.error->description.toStdString();
    EXPECT_FALSE(trashed.error->description.contains("kept")) << trashed.error->description.toStdString();
    EXPECT_TRUE(trashed.target.isEmpty());
    EXPECT_FALSE(exists(root + "/tree"));
    EXPECT_EQ(readFile(root + "/trashed-D/tree/sub/c.bin"), QByteArray(300000, 'c'));

    // The destination is removed (rm -rf) as the originals are: what is
    // kept of them is said, with where.
    makeTree(root + "/tree");
    makeDir(root + "/D");
    hooks.beforeRemoveSource = [&](const QByteArray &) {
        if (exists(root + "/D")) {
            EXPECT_TRUE(QDir(root + "/D").removeRecursively());
        }
        return 0;
    };
    const TransferResult removed = FileTransfer::moveItem(root + "/tree", root + "/D", options);
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error->code, int(TransferErrorCode::DestinationMoved));
    EXPECT_TRUE(removed.error->description.contains("removed meanwhile")) << removed.error->description.toStdString();
    EXPECT_TRUE(removed.error->description.contains("Parts of the original were kept in \u201C" + root + "/tree\u201D"))
        << removed.error->description.toStdString();
    EXPECT_EQ(entries(root + "/tree"), QStringList({"a.txt", "sub"}));
    EXPECT_EQ(readFile(root + "/tree/sub/c.bin"), QByteArray(300000, 'c'));
}

TEST_F(FileTransferMeeting, AnItemBeingMovedIsRefusedToASecondOperation)
{
    makeTree(root + "/tree");
    makeDir(root + "/other");
    const QString refusal = QStringLiteral("\u201Ctree\u201D is being moved by another operation.");
    bool asked = false;
    hooks.beforeRemoveSource = [&](const QByteArray &) {
        if (std::exchange(asked, true))
            return 0;
        TransferOptions plain;
        for (const bool move : {false, true}) {
            const TransferResult second = move ? FileTransfer::moveItem(root + "/tree", root + "/other", plain)
                                               : FileTransfer::copyItem(root + "/tree", root + "/other", plain);
            EXPECT_FALSE(second.ok());
            if (second.error) {
                EXPECT_EQ(second.error->code, int(TransferErrorCode::BeingMoved));
                EXPECT_EQ(second.error->description, refusal);
            }
        }
        const auto trashed = Trash::moveToTrash(root + "/tree");
        EXPECT_TRUE(trashed && trashed->description == refusal);
        EXPECT_EQ(entries(root + "/other"), QStringList());
        return 0;
    };
    const TransferResult first = FileTransfer::moveItem(root + "/tree", dest, options);
    ASSERT_TRUE(first.ok()) << first.error->description.toStdString();
    EXPECT_TRUE(asked);
    EXPECT_FALSE(exists(root + "/tree"));
    // Once the move has ended, the item is free again.
    const TransferResult back = FileTransfer::moveItem(dest + "/tree", root, options);
    EXPECT_TRUE(back.ok()) << back.error->description.toStdString();
}

TEST_F(FileTransferMeeting, TemporariesAreNeverCopiedAlongAndADeadOnesGoesWithItsMovedFolder)
{
    // The leftover of a killed copy inside a folder (kill -9 mid-copy) is not
    // content: a copy leaves it out, a move removes it with its folder.
    const qint64 dead = deadProcessId();
    ASSERT_GT(dead, 0);
    const QString leftover = FileTransfer::temporaryPrefix(dead) + "00000000000000cd";
    const QString source = root + "/tree";
    makeTree(source);
    writeFile(source + "/sub/" + leftover + "/half.bin", "half");
    const TransferResult copied = FileTransfer::copyItem(source, dest, options);
    ASSERT_TRUE(copied.ok()) << copied.error->description.toStdString();
    EXPECT_EQ(entries(dest + "/tree/sub"), QStringList({"b.txt", "c.bin", "up"}));
    ASSERT_TRUE(QDir(dest).removeRecursively());
    makeDir(dest);

    const TransferResult moved = FileTransfer::moveItem(source, dest, options);
    ASSERT_TRUE(moved.ok()) << moved.error->description.toStdString();
    EXPECT_FALSE(exists(source));
    EXPECT_EQ(entries(dest + "/tree/sub"), QStringList({"b.txt", "c.bin", "up"}));
}

// ---------------------------------------------------------------------------
// Failures of the destination's side name the destination

TEST_F(FileTransferMeeting, ADestinationRemovedMeanwhileIsNamedAndNoticedWithinAChunk)
{
    // An rm -rf of the destination while a large file is written into it.
    makeDir(root + "/D");
    writeFile(root + "/big.bin", QByteArray(4 << 20, 'b'));
    options.chunkBytes = 64 * 1024;
    int chunksAfterRemoval = -1;
    hooks.beforeChunk = [&](const QByteArray &, qint64 offset) {
        if (chunksAfterRemoval >= 0)
            ++chunksAfterRemoval;
        else if (offset >= 256 * 1024) {
            EXPECT_TRUE(QDir(root + "/D").removeRecursively());
            chunksAfterRemoval = 0;
        }
        return 0;
    };
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        makeDir(root + "/D");
        chunksAfterRemoval = -1;
        const TransferResult result = run(move, root + "/big.bin", root + "/D");
        ASSERT_FALSE(result.ok());
        EXPECT_LE(chunksAfterRemoval, 1);
        EXPECT_EQ(result.error->code, int(TransferErrorCode::DestinationRemoved));
        EXPECT_TRUE(result.error->description.startsWith(
            QStringLiteral("Could not %1 \u201Cbig.bin\u201D: the destination folder \u201C%2/D\u201D was removed "
                           "meanwhile.")
                .arg(move ? "move" : "copy", root)))
            << result.error->description.toStdString();
        EXPECT_EQ(QFileInfo(root + "/big.bin").size(), 4 << 20);
    }
}

TEST_F(FileTransferMeeting, AReadOnlyDestinationIsNamedAndALongPathIsShortenedInItsMiddle)
{
    if (!childprocess::playUnprivileged())
        return;
    // A destination made read-only: the failure names the folder, not only
    // "Permission denied".
    writeFile(root + "/f.txt", "f");
    makeDir(root + "/ro");
    ASSERT_EQ(::chmod(bytes(root + "/ro").constData(), 0555), 0);
    const TransferResult refused = FileTransfer::copyItem(root + "/f.txt", root + "/ro", options);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error->description,
              QStringLiteral("Could not copy \u201Cf.txt\u201D into \u201C%1/ro\u201D: Permission denied.").arg(root));

    // A failure deep in a tree 120 levels down names the place, shortened.
    QString deep = root + "/deep";
    QString relative;
    for (int level = 0; level < 120; ++level)
        relative += QStringLiteral("/level-%1-of-a-deep-tree").arg(level, 3, 10, QLatin1Char('0'));
    makeDir(deep + relative);
    writeFile(deep + relative + "/last.txt", "last");
    hooks.beforeChunk = [](const QByteArray &name, qint64) { return name == "last.txt" ? EIO : 0; };
    const TransferResult failed = FileTransfer::copyItem(deep, dest, options);
    ASSERT_FALSE(failed.ok());
    const QString text = failed.error->description;
    EXPECT_LT(text.size(), 400) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("(at \u201Clevel-000-of-a-deep-tree/level-001"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\u2026"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("level-119-of-a-deep-tree/last.txt\u201D"))) << text.toStdString();
}

// ---------------------------------------------------------------------------
// Into itself through a bind mount

TEST(FileTransferBindMount, AFolderIsNotCopiedOrMovedIntoItselfThroughABindMount)
{
    // A/sub is mounted again at B: B lies inside A by a path the check of the
    // destination's parents cannot see. Played in a child of its own, in a
    // mount namespace of its own, so the mount never reaches the machine.
    if (!childprocess::isChild()) {
        if (::geteuid() != 0)
            GTEST_SKIP() << "bind mounts need root (or a user namespace) here";
        auto child = childprocess::start(QStringLiteral("namespace"), QProcessEnvironment::systemEnvironment());
        ASSERT_TRUE(child->waitForFinished(60000));
        const QByteArray output = child->readAll();
        if (output.contains("[  SKIPPED ]"))
            GTEST_SKIP() << "no private mount namespace here";
        EXPECT_EQ(child->exitCode(), 0) << output.toStdString();
        return;
    }
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no private mount namespace: " << std::strerror(errno);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString a = dir.path() + "/A";
    const QString b = dir.path() + "/B";
    makeTree(a);
    makeDir(b);
    ASSERT_EQ(::mount(bytes(a + "/sub").constData(), bytes(b).constData(), nullptr, MS_BIND, nullptr), 0);
    TransferHooks hooks;
    TransferOptions options;
    options.hooks = &hooks;
    for (const bool crossDevice : {false, true}) {
        hooks.forceCrossDevice = crossDevice;
        for (const bool move : {false, true}) {
            SCOPED_TRACE(std::string(move ? "move" : "copy") + (crossDevice ? " across" : ""));
            const TransferResult result
                = move ? FileTransfer::moveItem(a, b, options) : FileTransfer::copyItem(a, b, options);
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error->code, int(TransferErrorCode::IntoItself))
                << result.error->description.toStdString();
            EXPECT_EQ(entries(a), QStringList({"a.txt", "sub"}));
            EXPECT_EQ(entries(a + "/sub"), QStringList({"b.txt", "c.bin", "up"}));
        }
    }
    ::umount2(bytes(b).constData(), MNT_DETACH);
}

// ---------------------------------------------------------------------------
// On the file systems users have: times at the clock tick, no birth time,
// inode numbers handed straight back, files with several names

namespace {

void append(const QString &path, const QByteArray &more)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    ASSERT_EQ(file.write(more), more.size());
}

} // namespace

TEST_F(FileTransferMeeting, AnOriginalWrittenToWhileItIsCopiedIsKeptWhateverTheClock)
{
    // Appended to right after the copy first looked at it, within the same
    // clock tick: its times may read as before, its size does not.
    struct Case {
        const char *what;
        QString item;     // what is moved
        QString written;  // the original written to meanwhile
        QByteArray entry; // its name, as the copy meets it
    };
    const Case cases[] = {
        {"a file", root + "/note.txt", root + "/note.txt", "note.txt"},
        {"a file in a folder", root + "/tree", root + "/tree/sub/b.txt", "b.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        makeTree(root + "/tree");
        writeFile(root + "/note.txt", "beta");
        hooks.beforeChunk = [&](const QByteArray &name, qint64 offset) {
            if (name == c.entry && offset == 0)
                append(c.written, " and more");
            return 0;
        };
        const TransferResult result = FileTransfer::moveItem(c.item, dest, options);
        hooks.beforeChunk = nullptr;
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error->code, int(TransferErrorCode::SourceChanged)) << result.error->description.toStdString();
        EXPECT_EQ(readFile(c.written), "beta and more");
        ASSERT_TRUE(QDir(root + "/tree").removeRecursively());
        ASSERT_TRUE(QDir(dest).removeRecursively());
        makeDir(dest);
    }
}

TEST_F(FileTransferMeeting, ACopyReplacedOrRewrittenMeanwhileDoesNotStandForItsOriginal)
{
    // Another program works on the copies while the move removes the
    // originals: new files of the same size in their place (they may get
    // the freed inode numbers back, and the file system may keep no birth
    // time), or the same files rewritten in place.
    struct Case {
        const char *what;
        std::function<void(const QString &file)> meddle;
    };
    const Case cases[] = {
        {"replaced by new files of the same size",
         [](const QString &file) {
             const QByteArray content = readFile(file);
             ASSERT_TRUE(QFile::remove(file));
             writeFile(file, QByteArray(content.size(), 'x'));
         }},
        {"rewritten in place to the same size",
         [](const QString &file) {
             QFile out(file);
             ASSERT_TRUE(out.open(QIODevice::ReadWrite));
             const qint64 size = out.size();
             ASSERT_EQ(out.write(QByteArray(size, 'x')), size);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString source = root + "/tree";
        makeDir(source + "/d");
        // Last modified long ago, as most files are: a change now, even in
        // the clock tick (or the second) the copy was finished in, shows.
        const struct timespec longAgo[2] = {{1577836800, 0}, {1577836800, 0}};
        for (int i = 0; i < 20; ++i) {
            const QString file = source + QStringLiteral("/d/f%1.txt").arg(i);
            writeFile(file, "original " + QByteArray::number(i));
            ASSERT_EQ(::utimensat(AT_FDCWD, bytes(file).constData(), longAgo, 0), 0);
        }
        bool meddled = false;
        hooks.beforeRemoveSource = [&](const QByteArray &) {
            if (std::exchange(meddled, true))
                return 0;
            for (int i = 0; i < 20; ++i)
                c.meddle(dest + QStringLiteral("/tree/d/f%1.txt").arg(i));
            return 0;
        };
        const TransferResult result = FileTransfer::moveItem(source, dest, options);
        hooks.beforeRemoveSource = nullptr;
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error->code, int(TransferErrorCode::CopyChanged));
        EXPECT_TRUE(
            result.error->description.contains("the copies of 20 items meanwhile, so their originals were kept"))
            << result.error->description.toStdString();
        EXPECT_TRUE(result.error->description.contains("\u201Ctree/d/f")) << result.error->description.toStdString();
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(readFile(source + QStringLiteral("/d/f%1.txt").arg(i)), "original " + QByteArray::number(i));
        ASSERT_TRUE(QDir(source).removeRecursively());
        ASSERT_TRUE(QDir(dest).removeRecursively());
        makeDir(dest);
    }
}

TEST_F(FileTransferMeeting, AnEntryOfTheCopyFoundGoneFailsItWhateverTheMoment)
{
    // Another program takes entries out of the copy once they are complete,
    // while the copy goes on: a whole folder, or files of a folder that
    // still gets more. A file system may hand the freed inode numbers
    // straight to the next entries made (ext4 does), so that counting what
    // stands at the end would not show the loss.
    const QString source = root + "/S";
    for (int d = 1; d <= 3; ++d) {
        for (int i = 0; i < 30; ++i)
            writeFile(source + QStringLiteral("/d%1/f%2.txt").arg(d).arg(i), QByteArray(100, 'a' + char(i % 26)));
    }
    options.workers = 0; // one thread: the entries are made in turn
    const auto inTemporary = [&](const QString &relative) {
        const QString temporary = temporaryIn(dest);
        EXPECT_FALSE(temporary.isEmpty());
        return temporary + "/" + relative;
    };
    struct Case {
        const char *what;
        std::function<void(const QByteArray &folder)> afterFolderDone;
        std::function<int(const QByteArray &file)> beforeFile;
    };
    QStringList started; // the files of d3 begun so far, in the walk's order
    const Case cases[] = {
        {"a finished folder removed",
         [&](const QByteArray &folder) {
             if (folder == "d1") {
                 EXPECT_TRUE(QDir(inTemporary("d1")).removeRecursively());
             }
         },
         nullptr},
        {"finished files removed while their folder gets more", nullptr,
         [&](const QByteArray &file) {
             if (!QDir(source + "/d3").exists(QString::fromUtf8(file)) || temporaryIn(dest).isEmpty()
                 || !QFileInfo::exists(inTemporary("d3")))
                 return 0;
             started.append(QString::fromUtf8(file));
             if (started.size() == 16) {
                 for (int i = 0; i < 10; ++i)
                     EXPECT_TRUE(QFile::remove(inTemporary("d3/" + started.at(i))));
             }
             return 0;
         }},
    };
    for (const Case &c : cases) {
        for (const bool move : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (move ? " (move)" : " (copy)"));
            started.clear();
            hooks.afterFolderDone = c.afterFolderDone;
            hooks.beforeChunk = [&](const QByteArray &name, qint64) { return c.beforeFile ? c.beforeFile(name) : 0; };
            const TransferResult result = run(move, source, dest);
            hooks.afterFolderDone = nullptr;
            hooks.beforeChunk = nullptr;
            ASSERT_FALSE(result.ok()) << "reported success with entries missing in " << result.target.toStdString();
            EXPECT_EQ(result.error->code, int(TransferErrorCode::CopyChanged))
                << result.error->description.toStdString();
            EXPECT_EQ(entries(dest), QStringList());
            EXPECT_EQ(entries(source), QStringList({"d1", "d2", "d3"}));
            for (int d = 1; d <= 3; ++d)
                EXPECT_EQ(entries(source + QStringLiteral("/d%1").arg(d)).size(), 30);
        }
    }
}

TEST_F(FileTransferMeeting, AFileWithSeveralNamesMovesWhole)
{
    // Removing one name of a file moves its change time: its other names
    // did not change for that. Alike where the entries are set aside before
    // they go and in a folder large enough to remove them by name.
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large ? "a large folder" : "a small folder");
        const QString source = root + "/tree";
        makeDir(source + "/sub");
        writeFile(source + "/a", "linked");
        ASSERT_EQ(::link(bytes(source + "/a").constData(), bytes(source + "/b").constData()), 0);
        ASSERT_EQ(::link(bytes(source + "/a").constData(), bytes(source + "/sub/c").constData()), 0);
        writeFile(root + "/outside", "also linked");
        ASSERT_EQ(::link(bytes(root + "/outside").constData(), bytes(source + "/sub/d").constData()), 0);
        QStringList names({"a", "b", "sub"});
        for (size_t i = 0; large && i < TreeRemoval::setAsideUpTo; ++i) {
            const QString name = QStringLiteral("f%1").arg(i, 4, 10, QLatin1Char('0'));
            writeFile(source + "/" + name, "f");
            names.append(name);
        }
        names.sort();
        const TransferResult result = FileTransfer::moveItem(source, dest, options);
        ASSERT_TRUE(result.ok()) << result.error->description.toStdString();
        EXPECT_FALSE(exists(source));
        EXPECT_EQ(entries(dest + "/tree"), names);
        EXPECT_EQ(readFile(dest + "/tree/a"), "linked");
        EXPECT_EQ(readFile(dest + "/tree/sub/c"), "linked");
        EXPECT_EQ(readFile(dest + "/tree/sub/d"), "also linked");
        EXPECT_EQ(readFile(root + "/outside"), "also linked");
        ASSERT_TRUE(QDir(dest + "/tree").removeRecursively());
        ASSERT_TRUE(QFile::remove(root + "/outside"));
    }
}

TEST_F(FileTransferMeeting, WhatHoldsOrLiesInAnItemBeingMovedIsRefusedAndWhatIsTakenFromItIsNoFailure)
{
    makeTree(root + "/p/tree");
    makeDir(root + "/other");
    struct Case {
        QString path;
        QString refusal;
    };
    const Case cases[] = {
        {root + "/p/tree/sub", QStringLiteral("\u201Csub\u201D is in a folder that another operation is moving.")},
        {root + "/p/tree/sub/b.txt",
         QStringLiteral("\u201Cb.txt\u201D is in a folder that another operation is moving.")},
        {root + "/p", QStringLiteral("\u201Cp\u201D holds an item that another operation is moving.")},
    };
    bool asked = false;
    bool taken = false;
    hooks.beforeRemoveSource = [&](const QByteArray &name) {
        if (asked && !taken && (name == "b.txt" || name == "c.bin" || name == "up")) {
            // Another program takes what is left of a folder the removal has
            // listed: nothing of it is left to remove, and that is no failure.
            taken = true;
            makeDir(root + "/taken");
            for (const QString &left : entries(root + "/p/tree/sub")) {
                if (left != QString::fromUtf8(name)) {
                    EXPECT_TRUE(QDir().rename(root + "/p/tree/sub/" + left, root + "/taken/" + left));
                }
            }
        }
        if (std::exchange(asked, true))
            return 0;
        TransferOptions plain;
        for (const Case &c : cases) {
            for (const bool move : {false, true}) {
                SCOPED_TRACE(c.path.toStdString() + (move ? " (move)" : " (copy)"));
                const TransferResult second = move ? FileTransfer::moveItem(c.path, root + "/other", plain)
                                                   : FileTransfer::copyItem(c.path, root + "/other", plain);
                EXPECT_FALSE(second.ok());
                if (second.error) {
                    EXPECT_EQ(second.error->code, int(TransferErrorCode::BeingMoved));
                    EXPECT_EQ(second.error->description, c.refusal);
                }
            }
            const auto trashed = Trash::moveToTrash(c.path);
            EXPECT_TRUE(trashed && trashed->description == c.refusal);
        }
        EXPECT_EQ(entries(root + "/other"), QStringList());
        return 0;
    };
    const TransferResult first = FileTransfer::moveItem(root + "/p/tree", dest, options);
    ASSERT_TRUE(first.ok()) << first.error->description.toStdString();
    EXPECT_TRUE(asked && taken);
    EXPECT_FALSE(exists(root + "/p/tree"));
    EXPECT_EQ(entries(root + "/taken").size(), 2);
    EXPECT_EQ(entries(dest + "/tree/sub"), QStringList({"b.txt", "c.bin", "up"}));
    // Once the move has ended, they are free again.
    const TransferResult parent = FileTransfer::moveItem(root + "/p", root + "/other", options);
    EXPECT_TRUE(parent.ok()) << parent.error->description.toStdString();
}

TEST_F(FileTransferMeeting, AKeptFolderCountsWhatItHoldsAndARemovedDestinationIsNamed)
{
    const QString source = root + "/tree";
    for (const char *folder : {"d1", "d2"}) {
        for (int i = 0; i < 5; ++i)
            writeFile(source + QStringLiteral("/%1/f%2.txt").arg(folder).arg(i), "f");
    }
    writeFile(source + "/top.txt", "t");
    bool meddled = false;
    hooks.beforeRemoveSource = [&](const QByteArray &) {
        if (!std::exchange(meddled, true)) {
            EXPECT_TRUE(QDir(dest + "/tree/d1").removeRecursively());
            EXPECT_TRUE(QDir(dest + "/tree/d2").removeRecursively());
        }
        return 0;
    };
    const TransferResult kept = FileTransfer::moveItem(source, dest, options);
    hooks.beforeRemoveSource = nullptr;
    ASSERT_FALSE(kept.ok());
    EXPECT_TRUE(kept.error->description.contains(
        "removed or replaced the copies of 10 items meanwhile, so their originals were kept: \u201Ctree/d"))
        << kept.error->description.toStdString();
    EXPECT_FALSE(kept.error->description.contains("more")) << kept.error->description.toStdString();
    EXPECT_EQ(entries(source), QStringList({"d1", "d2"}));
    ASSERT_TRUE(QDir(source).removeRecursively());
    ASSERT_TRUE(QDir(dest).removeRecursively());

    // An rm -rf of the destination right at the rename, half done or whole:
    // either way the failure names the destination folder.
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "the destination removed" : "parts of it removed");
        makeTree(source);
        makeDir(dest);
        hooks.afterNamed = [&](const QString &target) {
            if (whole)
                EXPECT_TRUE(QDir(dest).removeRecursively());
            else
                EXPECT_TRUE(QFile::remove(target + "/a.txt"));
        };
        const TransferResult result = FileTransfer::copyItem(source, dest, options);
        hooks.afterNamed = nullptr;
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(result.error->description.contains("\u201C" + dest + "\u201D"))
            << result.error->description.toStdString();
        EXPECT_EQ(result.error->code,
                  int(whole ? TransferErrorCode::DestinationRemoved : TransferErrorCode::CopyChanged));
        ASSERT_TRUE(QDir(source).removeRecursively());
        QDir(dest).removeRecursively();
    }
}
