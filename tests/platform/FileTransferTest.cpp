/*
 * Tests how FileTransfer copies and moves items, and how it removes leftover temporaries, using
 * real files under a fresh temporary folder for each test. Small POSIX helpers build and inspect
 * trees through raw path bytes, so links, FIFOs, sockets and names that are not text can be set up
 * and checked exactly. Tests drive copyItem or moveItem and then check the result's target, its
 * error code and description, and what is left on disk at the source and at the destination.
 * TransferHooks set in TransferOptions let a test inject errno values per chunk, race for a chosen
 * name, meddle with the temporary, or force the cross-device path, so each rare case runs on
 * demand. Some leftover tests start child processes that hang mid-copy and kill one of them, to
 * see which temporaries count as abandoned.
 */
#include "platform/FileTransfer.h"

#include "ChildProcess.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using testfiles::entries;
using testfiles::readFile;
using testfiles::writeFile;

// Encodes a path with QFile::encodeName, so the raw system calls below get the same bytes Qt would
// use for that path.
QByteArray bytes(const QString &path)
{
    return QFile::encodeName(path);
}

// Stats the path itself without following a final link; a failed lstat is only a non-fatal
// expectation, so the test goes on and gets the zeroed struct.
struct stat lstatOf(const QString &path)
{
    // Zero-initialised, so a failed lstat returns zeros instead of stack garbage.
    struct stat st {
    };
    EXPECT_EQ(::lstat(bytes(path).constData(), &st), 0) << path.toStdString();
    return st;
}

// Uses lstat, so a dangling link counts as existing; tests rely on this to tell whether a link's
// target was ever created.
bool exists(const QString &path)
{
    struct stat st;
    return ::lstat(bytes(path).constData(), &st) == 0;
}

// Returns the text stored in a link, or an empty string when the path is missing or is not a link.
QString linkTarget(const QString &path)
{
    char buffer[4096];
    // readlink adds no terminating NUL, so the length it returns decides how many bytes are kept;
    // a target of 4096 bytes or more would be cut short.
    const ssize_t n = ::readlink(bytes(path).constData(), buffer, sizeof buffer);
    return n < 0 ? QString() : QFile::decodeName(QByteArray(buffer, int(n)));
}

// Sets the access and modification times to the same instant; AT_SYMLINK_NOFOLLOW applies them to
// a link itself rather than to what it names.
void setTimes(const QString &path, time_t seconds, long nanoseconds)
{
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    // An ASSERT in a void helper only leaves the helper, so the calling test keeps running after
    // this failure.
    ASSERT_EQ(::utimensat(AT_FDCWD, bytes(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The umask masks mkdir's mode, so chmod applies it again; under umask 022, 0770 would otherwise
// come out as 0750.
void makeDir(const QString &path, mode_t mode = 0755)
{
    ASSERT_EQ(::mkdir(bytes(path).constData(), mode), 0) << path.toStdString();
    ASSERT_EQ(::chmod(bytes(path).constData(), mode), 0);
}

void makeLink(const QString &target, const QString &path)
{
    // The target is stored exactly as given, relative or absolute, and does not need to exist.
    ASSERT_EQ(::symlink(bytes(target).constData(), bytes(path).constData()), 0);
}

// A small tree: tree/{a.txt, sub/{b.txt, c.bin, up -> ../a.txt}}.
void makeTree(const QString &root)
{
    makeDir(root);
    writeFile(root + "/a.txt", "alpha");
    makeDir(root + "/sub", 0750);
    writeFile(root + "/sub/b.txt", "beta");
    // 300000 bytes cover several 64 KiB chunks (five: 4×65536 plus 37856), so chunk hooks can fail
    // or stop this file partway through.
    writeFile(root + "/sub/c.bin", QByteArray(300000, 'c'));
    // Relative to sub, so it resolves to tree/a.txt; copies are expected to keep the text
    // "../a.txt" unchanged.
    makeLink("../a.txt", root + "/sub/up");
}

// Each test gets its own temporary root with an empty dest folder in it; QTemporaryDir removes the
// root afterwards, which is why tests that make read-only folders chmod them back before they end.
class FileTransferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        root = m_dir.path();
        dest = root + "/dest";
        makeDir(dest);
    }

    QTemporaryDir m_dir;
    QString root;
    QString dest;
};

// ---------------------------------------------------------------------------
// Never overwrite

TEST_F(FileTransferTest, TakenNamesGetTheNextCopyName)
{
    // One file name together with the listing expected once three copies of a same-named file have
    // gone into a folder that already holds it.
    struct Case {
        QString name;
        QStringList expected; // names after three copies into a folder that already holds `name`
    };
    // The copy numbering goes name, "copy", then "copy 3" and "copy 4", with no "copy 2". The
    // extension is split at the last dot ("archive.tar.gz" becomes "archive.tar copy.gz"), while a
    // leading dot (".bashrc") or a trailing dot ("file.") leaves the whole name as the stem.
    const Case cases[] = {
        {"Report.pdf", {"Report copy 3.pdf", "Report copy 4.pdf", "Report copy.pdf", "Report.pdf"}},
        {"Makefile", {"Makefile", "Makefile copy", "Makefile copy 3", "Makefile copy 4"}},
        {".bashrc", {".bashrc", ".bashrc copy", ".bashrc copy 3", ".bashrc copy 4"}},
        {"archive.tar.gz", {"archive.tar copy 3.gz", "archive.tar copy 4.gz", "archive.tar copy.gz", "archive.tar.gz"}},
        {"file.", {"file.", "file. copy", "file. copy 3", "file. copy 4"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // The hash of the name keeps each case's source and destination folders apart; makeDir
        // would fail if two cases hashed alike.
        const QString src = root + "/src-" + QString::number(qHash(c.name));
        makeDir(src);
        const QString folder = root + "/into-" + QString::number(qHash(c.name));
        makeDir(folder);
        // Source and destination hold different contents, so a read shows which file a name really
        // came from.
        writeFile(src + "/" + c.name, "NEW");
        writeFile(folder + "/" + c.name, "OLD");
        for (int i = 0; i < 3; ++i) {
            // The same source goes three times into the same folder, so every pass has to find the
            // next free name and never reuse one.
            const TransferResult result = FileTransfer::copyItem(src + "/" + c.name, folder);
            ASSERT_TRUE(result.ok()) << result.error->description.toStdString();
            EXPECT_EQ(readFile(result.target), "NEW");
        }
        EXPECT_EQ(entries(folder), c.expected);
        // The file that held the name first still holds "OLD": no copy wrote through it.
        EXPECT_EQ(readFile(folder + "/" + c.name), "OLD");
    }
}

TEST_F(FileTransferTest, DanglingLinkAtTheTargetNameIsNeverWrittenThrough)
{
    // A link named like the item, pointing where nothing exists yet: a careless
    // copy would create the file at the link's target, outside the destination.
    const QString outside = root + "/outside.txt";
    // A dangling link under the file's own name; it must count as taken even though nothing exists
    // at its target.
    makeLink(outside, dest + "/a.txt");
    makeDir(root + "/src");
    writeFile(root + "/src/a.txt", "NEW");
    makeTree(root + "/src/folder");
    // The same trap for the folder move: a dangling link named "folder" that points at a place not
    // yet made.
    makeLink(root + "/elsewhere", dest + "/folder");

    // The copy handles the file a.txt and the move handles the folder; each meets a link under its
    // own name and must take a " copy" name instead.
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        const QString item = move ? root + "/src/folder" : root + "/src/a.txt";
        const TransferResult result = move ? FileTransfer::moveItem(item, dest) : FileTransfer::copyItem(item, dest);
        ASSERT_TRUE(result.ok()) << result.error->description.toStdString();
        EXPECT_EQ(result.target, move ? dest + "/folder copy" : dest + "/a copy.txt");
    }
    // Neither link's target was created, so no data left the destination through a link.
    EXPECT_FALSE(exists(outside));
    EXPECT_FALSE(exists(root + "/elsewhere"));
    EXPECT_EQ(linkTarget(dest + "/a.txt"), outside);
    EXPECT_EQ(linkTarget(dest + "/folder"), root + "/elsewhere");
    EXPECT_EQ(readFile(dest + "/a copy.txt"), "NEW");
    EXPECT_EQ(readFile(dest + "/folder copy/sub/b.txt"), "beta");
}

TEST_F(FileTransferTest, NameTakenBetweenChoosingAndClaimingMovesOnToTheNextName)
{
    // For files and folders, copies and moves, with and without
    // RENAME_NOREPLACE: the name chosen is taken by someone else right before
    // it is claimed, and what they put there must survive.
    int caseNumber = 0;
    for (const bool move : {false, true}) {
        for (const bool folder : {false, true}) {
            // When noReplaceUnsupported is set, the transfer behaves as if RENAME_NOREPLACE were
            // refused and must still detect a name taken at the last moment.
            for (const bool noReplaceUnsupported : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "move " << move << " folder " << folder << " fallback " << noReplaceUnsupported);
                const QString src = root + "/case" + QString::number(++caseNumber);
                makeDir(src);
                const QString item = src + "/item";
                if (folder)
                    makeTree(item);
                else
                    writeFile(item, "NEW");
                const QString into = src + "/into";
                makeDir(into);

                TransferHooks hooks;
                hooks.noReplaceUnsupported = noReplaceUnsupported;
                QStringList planted;
                // Called with the full candidate path just before the name is claimed; writing a
                // file there makes that claim collide.
                hooks.beforeClaimName = [&](const QString &target) {
                    if (planted.size() < 2) { // the first two names chosen are taken at the last moment
                        planted.append(target);
                        writeFile(target, "THEIRS");
                    }
                };
                TransferOptions options;
                options.hooks = &hooks;
                const TransferResult result
                    = move ? FileTransfer::moveItem(item, into, options) : FileTransfer::copyItem(item, into, options);
                ASSERT_TRUE(result.ok()) << result.error->description.toStdString();
                // The two names taken were the plain name and then "item copy", so the third
                // choice "item copy 3" follows the same numbering as ordinary copies.
                EXPECT_EQ(planted, QStringList({into + "/item", into + "/item copy"}));
                EXPECT_EQ(result.target, into + "/item copy 3");
                EXPECT_EQ(readFile(into + "/item"), "THEIRS");
                EXPECT_EQ(readFile(into + "/item copy"), "THEIRS");
                EXPECT_EQ(readFile(result.target + (folder ? "/sub/b.txt" : "")), folder ? "beta" : "NEW");
                EXPECT_EQ(entries(into), QStringList({"item", "item copy", "item copy 3"}));
                // A move leaves no source behind, while a copy keeps it.
                EXPECT_EQ(exists(item), !move);
            }
        }
    }
}

TEST_F(FileTransferTest, CopyIntoItsOwnFolderGetsACopyName)
{
    makeTree(root + "/t");
    // The destination is the folder that already holds sub, not sub or anything inside it, so the
    // copy is allowed; the name "sub" is taken by the source itself, so "sub copy" is used.
    const TransferResult result = FileTransfer::copyItem(root + "/t/sub", root + "/t");
    ASSERT_TRUE(result.ok()) << result.error->description.toStdString();
    EXPECT_EQ(result.target, root + "/t/sub copy");
    EXPECT_EQ(entries(root + "/t/sub copy"), entries(root + "/t/sub"));
}

// ---------------------------------------------------------------------------
// Failures leave nothing behind

TEST_F(FileTransferTest, FailureMidCopyLeavesNoPartialItemAndTheSourceUntouched)
{
    // failIn is matched against the entry's own name, not its path; failAt is compared with the
    // chunk offsets, which step by chunkBytes.
    struct Case {
        const char *what;
        bool folder;
        QByteArray failIn; // entry whose data fails
        qint64 failAt;     // offset of the failing chunk
        int error;
        QString expectedText;
    };
    // Worked example for the first case: a 512 KiB file in 64 KiB chunks begins chunks at 0, 65536
    // and 131072, and the third one meets EIO after two chunks are written. The second case fails
    // before any data, and the third fails c.bin at its second chunk.
    const Case cases[] = {
        {"file, after some data", false, "item", 128 * 1024, EIO, "A read or write error occurred"},
        {"file, permission", false, "item", 0, EACCES, "Permission denied"},
        {"folder, second file", true, "c.bin", 64 * 1024, ENOSPC, "not enough space"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString src = root + "/src" + QString::number(++n);
        makeDir(src);
        const QString item = src + "/item";
        if (c.folder)
            makeTree(item);
        else
            writeFile(item, QByteArray(512 * 1024, 'x'));
        // Known source times, so the checks after the failure can show that the failed copy
        // changed no metadata on the source.
        setTimes(item, 1000000000, 5);
        const struct stat before = lstatOf(item);
        const QStringList namesBefore = entries(src);

        TransferHooks hooks;
        // A hook that returns a nonzero errno makes that chunk fail with it; returning 0 lets the
        // chunk go on.
        hooks.beforeChunk = [&](const QByteArray &name, qint64 offset) {
            return name == c.failIn && offset >= c.failAt ? c.error : 0;
        };
        TransferOptions options;
        options.hooks = &hooks;
        // With 64 KiB chunks, every offset the hook sees is a multiple of 65536, which the failAt
        // values above rely on.
        options.chunkBytes = 64 * 1024;
        const QString into = root + "/into" + QString::number(n);
        makeDir(into);
        const TransferResult result = FileTransfer::copyItem(item, into, options);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error->code, c.error);
        EXPECT_TRUE(result.error->description.contains(c.expectedText, Qt::CaseInsensitive))
            << result.error->description.toStdString();
        // The description names the item in curly quotes.
        EXPECT_TRUE(result.error->description.contains(QStringLiteral("\u201Citem\u201D")));
        EXPECT_EQ(entries(into), QStringList()) << "no partial item and no temporary";
        EXPECT_EQ(entries(src), namesBefore);
        const struct stat after = lstatOf(item);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        // Any inode change (chmod, utimensat, xattrs) would update ctime, so an unchanged ctime
        // shows the source was never touched.
        EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
        if (c.folder) {
            // In the folder case the partly copied c.bin is still whole at the source.
            EXPECT_EQ(readFile(item + "/sub/c.bin"), QByteArray(300000, 'c'));
        }
    }
}

TEST_F(FileTransferTest, StopRequestRemovesTheTemporary)
{
    makeTree(root + "/tree");
    // Atomic because the transfer may read the flag from other threads while the hook sets it.
    std::atomic<bool> stop{false};
    TransferHooks hooks;
    hooks.beforeChunk = [&](const QByteArray &name, qint64 offset) {
        // Raised on c.bin's second chunk, when the temporary holds a partly written file next to
        // finished ones.
        if (name == "c.bin" && offset > 0)
            stop = true; // as if the application quit while this file was half written
        return 0;
    };
    TransferOptions options;
    options.hooks = &hooks;
    options.stop = &stop;
    options.chunkBytes = 64 * 1024;
    const TransferResult result = FileTransfer::copyItem(root + "/tree", dest, options);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->code, ECANCELED);
    // Stopping ends with ECANCELED and leaves dest empty, so the temporary with its finished
    // entries was removed as well.
    EXPECT_EQ(entries(dest), QStringList());
}

// ---------------------------------------------------------------------------
// Folders into themselves

TEST_F(FileTransferTest, FolderIntoItselfOrItsSubfolderIsRefused)
{
    makeTree(root + "/t");
    makeDir(root + "/t/sub/deep");
    // A second way to reach t/sub: refusing it needs the destination resolved through the link,
    // not just compared as text.
    makeLink(root + "/t/sub", root + "/shortcut"); // the same subfolder reached through a link
    const QStringList before = entries(root + "/t");
    const QStringList beforeSub = entries(root + "/t/sub");
    for (const bool move : {false, true}) {
        // The item itself, its child, its grandchild and the link; each must be refused, for
        // copies and moves alike.
        for (const QString &into : {root + "/t", root + "/t/sub", root + "/t/sub/deep", root + "/shortcut"}) {
            SCOPED_TRACE((move ? "move into " : "copy into ") + into.toStdString());
            const TransferResult result
                = move ? FileTransfer::moveItem(root + "/t", into) : FileTransfer::copyItem(root + "/t", into);
            ASSERT_FALSE(result.ok());
            // Refusals carry the transfer's own error domain with the IntoItself code, not an
            // errno.
            EXPECT_EQ(result.error->domain, "quillon");
            EXPECT_EQ(result.error->code, int(TransferErrorCode::IntoItself));
            EXPECT_TRUE(result.error->description.contains("into itself or into one of its subfolders"));
        }
    }
    EXPECT_EQ(entries(root + "/t"), before);
    EXPECT_EQ(entries(root + "/t/sub"), beforeSub);
    // deep stays empty, so nothing was half-made before the refusal.
    EXPECT_EQ(entries(root + "/t/sub/deep"), QStringList());
}

// ---------------------------------------------------------------------------
// What a copy keeps

TEST_F(FileTransferTest, LinksAreCopiedAsLinks)
{
    const QString src = root + "/src";
    makeDir(src);
    makeDir(src + "/folder");
    writeFile(src + "/folder/inside.txt", "x");
    // A relative target that does not resolve here; it must be copied as the same text, not
    // resolved and not followed.
    makeLink("../t", src + "/relative");
    makeLink(src + "/nowhere", src + "/dangling");
    // A link to a folder is copied as a link, not as the folder's contents.
    makeLink(src + "/folder", src + "/to-folder");
    makeTree(src + "/tree");
    // The tree brings along its nested link sub/up, which is checked below as well.
    for (const QString name : {"relative", "dangling", "to-folder", "tree"}) {
        SCOPED_TRACE(name.toStdString());
        const TransferResult result = FileTransfer::copyItem(src + "/" + name, dest);
        ASSERT_TRUE(result.ok()) << result.error->description.toStdString();
    }
    for (const QString name : {"relative", "dangling", "to-folder", "tree/sub/up"}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(S_ISLNK(lstatOf(dest + "/" + name).st_mode));
        // Both the type and the stored target text match the original.
        EXPECT_EQ(linkTarget(dest + "/" + name), linkTarget(src + "/" + name));
    }
    // Copying the dangling link did not create its target.
    EXPECT_FALSE(exists(root + "/nowhere"));
}

TEST_F(FileTransferTest, SpecialFilesAreRecreatedWithoutBeingOpened)
{
    const QString src = root + "/src";
    makeDir(src);
    // A FIFO: opening it for reading blocks until a writer appears, so a copy that opened it to
    // read data would hang.
    ASSERT_EQ(::mkfifo(bytes(src + "/pipe").constData(), 0640), 0);
    makeTree(src + "/tree");
    ASSERT_EQ(::mkfifo(bytes(src + "/tree/sub/pipe").constData(), 0600), 0);
    // A listening socket in the tree.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = bytes(src + "/tree/sock");
    // The address is zeroed and the path must be strictly shorter than sun_path, which leaves room
    // for the terminating NUL.
    ASSERT_LT(size_t(socketPath.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    // bind creates the socket file at that path; it is a socket entry that a copy cannot open and
    // read like a file.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);

    // A copy that opened a FIFO for reading would block forever: run it apart
    // and, should it block, unblock it by opening the writing end.
    auto copyBoth = std::async(std::launch::async, [&] {
        const TransferResult pipe = FileTransfer::copyItem(src + "/pipe", dest);
        const TransferResult tree = FileTransfer::copyItem(src + "/tree", dest);
        return pipe.ok() && tree.ok();
    });
    // A bounded wait: a copy blocked on a FIFO turns into a test failure instead of a hang.
    const bool finished = copyBoth.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!finished) {
        for (const QString &fifo : {src + "/pipe", src + "/tree/sub/pipe"}) {
            // With O_NONBLOCK, opening the writing end returns at once; it fails with ENXIO when
            // no reader is waiting, and otherwise it releases a reader blocked in open.
            const int w = ::open(bytes(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (w >= 0)
                ::close(w);
        }
    }
    EXPECT_TRUE(finished) << "a FIFO was opened for reading";
    // get() waits for the worker in any case, so it finishes before the FIFOs are inspected.
    EXPECT_TRUE(copyBoth.get());
    ::close(sock);
    EXPECT_TRUE(S_ISFIFO(lstatOf(dest + "/pipe").st_mode));
    // The FIFO was recreated with its own mode, 0640.
    EXPECT_EQ(lstatOf(dest + "/pipe").st_mode & 07777, 0640u);
    EXPECT_TRUE(S_ISFIFO(lstatOf(dest + "/tree/sub/pipe").st_mode));
    EXPECT_TRUE(S_ISSOCK(lstatOf(dest + "/tree/sock").st_mode));
}

TEST_F(FileTransferTest, ModesTimesAndAttributesAreKept)
{
    const QString src = root + "/src";
    makeDir(src);
    struct Entry {
        QString name;
        mode_t mode;
        bool folder;
    };
    // Parents come before children so creation can go top-down; the 0555 folder still has to
    // receive its file, so a copy cannot give a folder its final mode before its contents are in
    // place.
    const Entry tree[] = {
        {"readonly-folder", 0555, true}, // copying into it must still work
        {"readonly-folder/inside.txt", 0444, false},
        {"private.txt", 0600, false},
        {"script.sh", 0755, false},
        {"group", 0770, true},
        {"group/shared.txt", 0664, false}, // wider than the usual umask allows
    };
    for (const Entry &e : tree) {
        // Every folder starts as 0755 so files can be made inside it; the real modes come in the
        // reverse pass.
        if (e.folder)
            makeDir(src + "/" + e.name, 0755);
        else
            writeFile(src + "/" + e.name, e.name.toUtf8());
    }
    // user xattrs may be unsupported on this file system; only when setting one works is it
    // checked on the copy. The 8 is the length of "Red,Blue".
    const bool xattrs = ::setxattr(bytes(src + "/private.txt").constData(), "user.xdg.tags", "Red,Blue", 8, 0) == 0;
    // Children first: a folder's time changes when something is made inside.
    for (auto it = std::rbegin(tree); it != std::rend(tree); ++it) {
        ASSERT_EQ(::chmod(bytes(src + "/" + it->name).constData(), it->mode), 0);
        // Each entry gets its own second: the last entry in the table gets 1200000000 and the
        // first 1200000005, so times that got swapped would show.
        setTimes(src + "/" + it->name, 1200000000 + long(it - std::rbegin(tree)), 123456789);
    }
    // The source folder's times are set last, after the changes inside it.
    setTimes(src, 1100000000, 42);

    const TransferResult result = FileTransfer::copyItem(src, dest);
    ASSERT_TRUE(result.ok()) << result.error->description.toStdString();
    // The empty name stands for the copied folder itself.
    QStringList names{""};
    for (const Entry &e : tree)
        names << "/" + e.name;
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const struct stat a = lstatOf(src + name);
        // The copy of src arrives under dest with its own name, "src".
        const struct stat b = lstatOf(dest + "/src" + name);
        EXPECT_EQ(a.st_mode, b.st_mode);
        EXPECT_EQ(a.st_mtim.tv_sec, b.st_mtim.tv_sec);
        EXPECT_EQ(a.st_mtim.tv_nsec, b.st_mtim.tv_nsec);
        if (S_ISREG(a.st_mode)) {
            EXPECT_EQ(readFile(src + name), readFile(dest + "/src" + name));
        }
    }
    if (xattrs) {
        char value[64] = {};
        const ssize_t n
            = ::getxattr(bytes(dest + "/src/private.txt").constData(), "user.xdg.tags", value, sizeof value);
        EXPECT_EQ(QByteArray(value, int(std::max<ssize_t>(n, 0))), "Red,Blue");
    }
}

TEST_F(FileTransferTest, SetIdBitsAreDroppedWhenTheCopyHasAnotherOwner)
{
    // Only root can give a file another owner, so as any other user the test is skipped.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the source another owner";
    const QString item = root + "/tool";
    writeFile(item, "#!/bin/sh\n");
    ASSERT_EQ(::chown(bytes(item).constData(), 4321, 4321), 0);
    // 06755 is the setuid and setgid bits over rwxr-xr-x.
    ASSERT_EQ(::chmod(bytes(item).constData(), 06755), 0);
    const TransferResult result = FileTransfer::copyItem(item, dest);
    ASSERT_TRUE(result.ok());
    // The copy belongs to the user making it, not to the source's owner, and keeps only the
    // permission bits: 06755 becomes 0755.
    EXPECT_EQ(lstatOf(result.target).st_mode & 07777, 0755u);
    EXPECT_EQ(lstatOf(result.target).st_uid, ::geteuid());
}

TEST_F(FileTransferTest, SparseFilesKeepTheirHoles)
{
    const QString item = root + "/disk.img";
    {
        QFile file(item);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Growing a file with resize leaves a 256 MiB hole where the file system keeps holes.
        ASSERT_TRUE(file.resize(qint64(256) << 20));
        // 4 KiB of data at the 100 MiB mark, so the file is mostly hole with data in its middle.
        ASSERT_TRUE(file.seek(qint64(100) << 20));
        file.write(QByteArray(4096, 'd'));
    }
    // st_blocks counts 512-byte units; when the allocated space reaches the full size, holes are
    // not kept and there is nothing to test.
    if (qint64(lstatOf(item).st_blocks) * 512 >= (qint64(256) << 20))
        GTEST_SKIP() << "this file system does not keep holes";
    const TransferResult result = FileTransfer::copyItem(item, dest);
    ASSERT_TRUE(result.ok());
    const struct stat copy = lstatOf(result.target);
    EXPECT_EQ(copy.st_size, qint64(256) << 20);
    // Under 16 MiB allocated shows the copy kept its holes instead of writing 256 MiB of zeros.
    EXPECT_LT(qint64(copy.st_blocks) * 512, qint64(16) << 20);
    QFile file(result.target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_TRUE(file.seek((qint64(100) << 20) - 1));
    // Reads from one byte before the data to one byte after: 1 + 4096 + 1 = 4098 bytes, with a
    // zero at each end.
    EXPECT_EQ(file.read(4098), QByteArray(1, '\0') + QByteArray(4096, 'd') + QByteArray(1, '\0'));
}

// ---------------------------------------------------------------------------
// Moves

TEST_F(FileTransferTest, MoveOnOneFileSystemIsARename)
{
    makeTree(root + "/tree");
    // The inode number stays the same across a rename, so the check below tells a rename from a
    // copy.
    const ino_t inode = lstatOf(root + "/tree").st_ino;
    const TransferResult result = FileTransfer::moveItem(root + "/tree", dest);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.target, dest + "/tree");
    EXPECT_EQ(lstatOf(dest + "/tree").st_ino, inode);
    EXPECT_FALSE(exists(root + "/tree"));

    // Into the folder it lies in: the first free name, like a copy.
    const TransferResult again = FileTransfer::moveItem(dest + "/tree", dest);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.target, dest + "/tree copy");
    // Only "tree copy" is left: the item was renamed, not copied beside itself.
    EXPECT_EQ(entries(dest), QStringList({"tree copy"}));
}

class CrossDeviceMoveTest : public FileTransferTest
{
protected:
    void SetUp() override
    {
        FileTransferTest::SetUp();
        // The helper returns null when there is no writable folder on another file system, and
        // then the assertion fails the test.
        m_other = testfiles::temporaryDirOnAnotherFileSystem(root);
        ASSERT_TRUE(m_other) << "no writable folder on another file system than " << root.toStdString();
        other = m_other->path();
    }

    // Owns the second temporary folder, so it is removed along with the fixture.
    std::unique_ptr<QTemporaryDir> m_other;
    QString other;
};

TEST_F(CrossDeviceMoveTest, ArrivesCompleteBeforeTheSourceIsRemoved)
{
    makeTree(root + "/tree");
    ASSERT_EQ(::chmod(bytes(root + "/tree/a.txt").constData(), 0640), 0);
    setTimes(root + "/tree/sub/b.txt", 1300000000, 7);
    // Set after b.txt's times; both are checked on the copy.
    setTimes(root + "/tree/sub", 1300000001, 8);

    // When the source is about to be removed, the copy must already stand
    // complete under its real name.
    bool checked = false;
    TransferHooks hooks;
    // Called once for each source entry before it is removed; only the first call runs the checks.
    hooks.beforeRemoveSource = [&](const QByteArray &) {
        if (!checked) {
            checked = true;
            EXPECT_EQ(readFile(other + "/tree/sub/c.bin"), QByteArray(300000, 'c'));
            // At the first removal the destination holds only the real name "tree", so the copy
            // was complete and renamed before any removal began.
            EXPECT_EQ(entries(other), QStringList({"tree"}));
        }
        return 0;
    };
    TransferOptions options;
    options.hooks = &hooks;
    const TransferResult result = FileTransfer::moveItem(root + "/tree", other, options);
    ASSERT_TRUE(result.ok()) << result.error->description.toStdString();
    EXPECT_TRUE(checked);
    EXPECT_EQ(result.target, other + "/tree");
    EXPECT_FALSE(exists(root + "/tree"));
    EXPECT_EQ(lstatOf(other + "/tree/a.txt").st_mode & 07777, 0640u);
    EXPECT_EQ(lstatOf(other + "/tree/sub").st_mode & 07777, 0750u);
    EXPECT_EQ(lstatOf(other + "/tree/sub/b.txt").st_mtim.tv_sec, 1300000000);
    EXPECT_EQ(lstatOf(other + "/tree/sub").st_mtim.tv_sec, 1300000001);
    // The relative link still stores "../a.txt" on the other file system.
    EXPECT_EQ(linkTarget(other + "/tree/sub/up"), "../a.txt");
    EXPECT_EQ(readFile(other + "/tree/sub/b.txt"), "beta");
}

TEST_F(CrossDeviceMoveTest, FailedCopyLeavesTheSourceWholeAndNothingAtTheDestination)
{
    makeTree(root + "/tree");
    TransferHooks hooks;
    // Fails c.bin from its second chunk on, once some of the tree is already copied.
    hooks.beforeChunk = [](const QByteArray &name, qint64 offset) { return name == "c.bin" && offset > 0 ? EIO : 0; };
    TransferOptions options;
    options.hooks = &hooks;
    options.chunkBytes = 64 * 1024;
    const TransferResult result = FileTransfer::moveItem(root + "/tree", other, options);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(entries(other), QStringList());
    // A failed copy removes nothing from the source.
    EXPECT_EQ(entries(root + "/tree/sub"), QStringList({"b.txt", "c.bin", "up"}));
    EXPECT_EQ(readFile(root + "/tree/sub/c.bin"), QByteArray(300000, 'c'));
}

TEST_F(FileTransferTest, CrossDeviceMoveKeepsWhatChangedOrCouldNotBeRemoved)
{
    // The same-device rename is made to fail with EXDEV, so this runs anywhere.
    makeTree(root + "/tree");
    writeFile(root + "/tree/sub/locked.txt", "stays");
    TransferHooks hooks;
    hooks.forceCrossDevice = true;
    // Called after the copy is made and before it takes its name; appending here makes the
    // source's b.txt differ from what was copied.
    hooks.beforeClaimName = [&](const QString &) {
        // Written to after it was copied: removing it would lose this line.
        QFile file(root + "/tree/sub/b.txt");
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(" and more");
    };
    // Refuses the removal of locked.txt alone, as a permission error.
    hooks.beforeRemoveSource = [](const QByteArray &name) { return name == "locked.txt" ? EACCES : 0; };
    TransferOptions options;
    options.hooks = &hooks;
    const TransferResult result = FileTransfer::moveItem(root + "/tree", dest, options);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error->description.contains("could not be removed: Permission denied"))
        << result.error->description.toStdString();
    // The copy holds b.txt as it was read, without the line added later.
    EXPECT_EQ(readFile(dest + "/tree/sub/b.txt"), "beta");
    EXPECT_EQ(readFile(root + "/tree/sub/b.txt"), "beta and more");
    EXPECT_EQ(readFile(root + "/tree/sub/locked.txt"), "stays");
    // a.txt, c.bin and up were removed, while the changed b.txt and the locked file stayed, so sub
    // could not be removed either.
    EXPECT_EQ(entries(root + "/tree/sub"), QStringList({"b.txt", "locked.txt"}));
    EXPECT_EQ(entries(root + "/tree"), QStringList({"sub"}));

    // Without the refusal, only the changed file is kept, and that is said.
    writeFile(root + "/other.txt", "o");
    // The same hooks object is still the one options points to, so clearing and replacing its
    // members here changes the second move.
    hooks.beforeRemoveSource = nullptr;
    hooks.beforeClaimName = [&](const QString &) { writeFile(root + "/other.txt", "changed"); };
    const TransferResult second = FileTransfer::moveItem(root + "/other.txt", dest, options);
    ASSERT_FALSE(second.ok());
    // For a single file that changed, the move fails with SourceChanged and keeps the changed
    // original.
    EXPECT_EQ(second.error->code, int(TransferErrorCode::SourceChanged));
    EXPECT_EQ(readFile(root + "/other.txt"), "changed");
    EXPECT_EQ(readFile(dest + "/other.txt"), "o");
}

TEST_F(FileTransferTest, CrossDeviceMoveOfALinkOrAFifoMovesItselfNeverWhatItNames)
{
    makeTree(root + "/tree");
    // A link to a folder: moving it must move the link, not the tree it names.
    makeLink(root + "/tree", root + "/to-tree");
    ASSERT_EQ(::mkfifo(bytes(root + "/pipe").constData(), 0640), 0);
    TransferHooks hooks;
    hooks.forceCrossDevice = true;
    TransferOptions options;
    options.hooks = &hooks;
    for (const char *name : {"to-tree", "pipe"}) {
        SCOPED_TRACE(name);
        const TransferResult result = FileTransfer::moveItem(root + "/" + name, dest, options);
        ASSERT_TRUE(result.ok()) << result.error->description.toStdString();
        EXPECT_FALSE(exists(root + "/" + name));
    }
    EXPECT_TRUE(S_ISLNK(lstatOf(dest + "/to-tree").st_mode));
    EXPECT_EQ(linkTarget(dest + "/to-tree"), root + "/tree");
    EXPECT_TRUE(S_ISFIFO(lstatOf(dest + "/pipe").st_mode));
    // The tree the link names is untouched, and nothing in it was copied or removed.
    EXPECT_EQ(entries(root + "/tree/sub"), QStringList({"b.txt", "c.bin", "up"}));
    EXPECT_EQ(readFile(root + "/tree/a.txt"), "alpha");

    // A link inside a moved folder is removed as the link.
    makeDir(root + "/holder");
    // A link inside a folder that is moved.
    makeLink(root + "/tree", root + "/holder/inside");
    ASSERT_TRUE(FileTransfer::moveItem(root + "/holder", dest, options).ok());
    EXPECT_FALSE(exists(root + "/holder"));
    EXPECT_EQ(linkTarget(dest + "/holder/inside"), root + "/tree");
    EXPECT_EQ(entries(root + "/tree/sub"), QStringList({"b.txt", "c.bin", "up"}));
    EXPECT_EQ(readFile(root + "/tree/a.txt"), "alpha");
}

// ---------------------------------------------------------------------------
// Bad requests

TEST_F(FileTransferTest, BadRequestsFailWithAMessageAndTouchNothing)
{
    writeFile(root + "/a.txt", "a");
    writeFile(root + "/file", "f");
    struct Case {
        const char *what;
        QString source;
        QString destination;
        QString expected;
    };
    // Each case must fail for a copy and for a move, with the message part shown.
    const Case cases[] = {
        {"no destination", root + "/a.txt", QString(), "No destination folder"},
        {"missing source", root + "/gone.txt", dest, "does not exist"},
        {"destination is a file", root + "/a.txt", root + "/file", "destination folder"},
        {"relative path", "a.txt", dest, "not an absolute path"},
        {"unreadable name", PathNames::fromDisk(bytes(root) + "/bad\xffname"), dest, "its name is not valid text"},
        // The part that is not text is named: a folder the item is in, or
        // one of the destination.
        {"unreadable folder", PathNames::fromDisk(bytes(root) + "/dir\xe9") + "/same.txt", dest,
         "\u201Csame.txt\u201D: the name of the folder \u201C" + root
             + "/dir\uFFFD\u201D that holds it is not valid text"},
        {"unreadable destination", root + "/a.txt", PathNames::fromDisk(bytes(root) + "/dir\xe9") + "/sub",
         "the name of the folder \u201C" + root + "/dir\uFFFD\u201D is not valid text"},
        // A NUL would cut the path short and name root/a.txt instead.
        {"NUL in the source", root + "/a.txt" + QChar(0) + "tail", dest, "cannot hold"},
        {"NUL in the destination", root + "/a.txt", dest + QChar(0) + "/x", "cannot hold"},
    };
    // Every case runs as a copy and as a move.
    for (const Case &c : cases) {
        for (const bool move : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (move ? " (move)" : " (copy)"));
            const TransferResult result = move ? FileTransfer::moveItem(c.source, c.destination)
                                               : FileTransfer::copyItem(c.source, c.destination);
            ASSERT_FALSE(result.ok());
            EXPECT_TRUE(result.error->description.contains(c.expected)) << result.error->description.toStdString();
            // A failed request reports no target.
            EXPECT_TRUE(result.target.isEmpty());
        }
    }
    // None of the failures made anything in dest or changed either file.
    EXPECT_EQ(entries(dest), QStringList());
    EXPECT_EQ(readFile(root + "/a.txt"), "a");
    EXPECT_EQ(readFile(root + "/file"), "f");
}

} // namespace

namespace {

TEST_F(FileTransferTest, NamesThatAreNotTextAreCopiedByteForByte)
{
    makeTree(root + "/tree");
    const QByteArray odd = bytes(root + "/tree/sub/") + "caf\xe9 \xff.txt"; // Latin-1 bytes, not UTF-8
    // Made with raw bytes through open, since a QString path could not carry this name; O_EXCL
    // makes the create fail if the name already exists.
    const int fd = ::open(odd.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "odd", 3), 3);
    ::close(fd);
    // The copy comes first and makes dest/tree; the move then finds that name taken and arrives as
    // "tree copy".
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        const TransferResult result
            = move ? FileTransfer::moveItem(root + "/tree", dest) : FileTransfer::copyItem(root + "/tree", dest);
        ASSERT_TRUE(result.ok()) << result.error->description.toStdString();
        const QByteArray copied = bytes(result.target + "/sub/") + "caf\xe9 \xff.txt";
        struct stat st;
        ASSERT_EQ(::lstat(copied.constData(), &st), 0);
        EXPECT_EQ(st.st_size, 3);
    }
    // QDir cannot remove names that are not text.
    for (const char *copy : {"/tree/sub/", "/tree copy/sub/"})
        ::unlink((bytes(dest + copy) + "caf\xe9 \xff.txt").constData());
}

TEST_F(FileTransferTest, ProgressCountsEveryEntryAndByte)
{
    makeTree(root + "/tree");
    TransferProgress last;
    int reports = 0;
    TransferOptions options;
    // Reports never go backwards in bytes or entries.
    options.progress = [&](const TransferProgress &progress) {
        EXPECT_GE(progress.bytes, last.bytes);
        EXPECT_GE(progress.entries, last.entries);
        last = progress;
        ++reports;
    };
    ASSERT_TRUE(FileTransfer::copyItem(root + "/tree", dest, options).ok());
    EXPECT_EQ(last.entries, 6); // tree, a.txt, sub, b.txt, c.bin, up
    // The bytes of a.txt ("alpha", 5), b.txt ("beta", 4) and c.bin (300000); the folders and the
    // link add no bytes.
    EXPECT_EQ(last.bytes, 5 + 4 + 300000);
    // At least five reports, so progress comes along the way and not only once at the end.
    EXPECT_GE(reports, 5);
}

// Where the kernel cannot copy the data itself it goes through our buffer; a
// file that shrinks meanwhile is copied as far as it goes, and the progress
// counts the bytes written, never the chunks asked for.
TEST_F(FileTransferTest, CopyThroughOurBufferWritesAndCountsWhatTheSourceHeld)
{
    constexpr qint64 chunk = 64 * 1024;
    // Three full chunks plus 1000 bytes, filled with a period-23 pattern, so a chunk written at
    // the wrong offset would change the bytes.
    QByteArray data(3 * chunk + 1000, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char('a' + i % 23);
    const struct {
        const char *what;
        qint64 shrinkTo; // the source's size from its second chunk on; -1: kept
    } cases[] = {{"whole file", -1}, {"file that shrinks while copied", chunk + 100}};
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString source = root + "/buffered" + QString::number(++n);
        writeFile(source, data);
        TransferHooks hooks;
        // copyThroughBuffer makes the copy take the buffered path even where the kernel could copy
        // the data itself.
        hooks.copyThroughBuffer = true;
        hooks.beforeChunk = [&](const QByteArray &, qint64 offset) {
            // At the second chunk (offset 65536) the source is cut to 65636 bytes, so only 100
            // more bytes remain; both the copy and the progress must end at 65636, not at 131072
            // or at the original size.
            if (c.shrinkTo >= 0 && offset == chunk) {
                EXPECT_EQ(::truncate(bytes(source).constData(), off_t(c.shrinkTo)), 0);
            }
            return 0;
        };
        TransferProgress last;
        TransferOptions options;
        options.hooks = &hooks;
        options.chunkBytes = chunk;
        options.progress = [&](const TransferProgress &progress) { last = progress; };
        const TransferResult result = FileTransfer::copyItem(source, dest, options);
        ASSERT_TRUE(result.ok()) << result.error->description.toStdString();
        const QByteArray expected = c.shrinkTo >= 0 ? data.left(c.shrinkTo) : data;
        EXPECT_EQ(readFile(result.target), expected);
        // The last report equals the bytes actually written.
        EXPECT_EQ(last.bytes, expected.size());
    }
}

// ---------------------------------------------------------------------------
// The workers that copy the files of a tree

// A waiting place for hooks on the copy's threads: waits until `ready` holds
// (or a generous bound passes, so a fault fails the test instead of hanging it).
class Signal
{
public:
    // Runs the change under the mutex and then wakes every waiter, so a waiting predicate sees it.
    void change(const std::function<void()> &what)
    {
        {
            std::lock_guard lock(m_mutex);
            what();
        }
        m_changed.notify_all();
    }

    // Returns false when the 30-second bound passes without the predicate holding.
    bool waitFor(const std::function<bool()> &ready)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), ready);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

// Whatever the number of workers, the copy is whole and byte-identical, and
// progress comes on the calling thread only, in order, ending at the totals.
TEST_F(FileTransferTest, TreesCopyWholeWithProgressInOrderOnTheCallingThread)
{
    const QString tree = root + "/tree";
    makeDir(tree);
    qint64 bytesInTree = 0;
    int files = 0;
    // Four folders of 60 files each, 240 files in all, with a spread of sizes and contents.
    for (int folder = 0; folder < 4; ++folder) {
        const QString sub = tree + "/f" + QString::number(folder);
        makeDir(sub);
        for (int i = 0; i < 60; ++i) {
            // Sizes from i*531 % 7000, so the first file of each folder is empty and the others
            // vary; the fill byte depends on folder and index.
            QByteArray data(i * 531 % 7000, char('a' + (folder * 7 + i) % 26));
            writeFile(sub + "/" + QString::number(i), data);
            // Each file's seconds depend on its index and its nanoseconds on its folder, so times
            // copied onto the wrong file would show.
            setTimes(sub + "/" + QString::number(i), 1000000000 + i, folder);
            bytesInTree += data.size();
            ++files;
        }
        setTimes(sub, 1100000000 + folder, 17);
    }
    // 0 and 4 workers: the result and the progress rules must match in both runs.
    for (const int workers : {0, 4}) {
        SCOPED_TRACE(workers);
        const QString into = root + "/into" + QString::number(workers);
        makeDir(into);
        const std::thread::id caller = std::this_thread::get_id();
        TransferProgress last;
        int offThread = 0;
        int backwards = 0;
        TransferOptions options;
        options.workers = workers;
        options.progress = [&](const TransferProgress &progress) {
            // Counts reports made on any thread other than the calling one.
            offThread += std::this_thread::get_id() != caller;
            backwards += progress.bytes < last.bytes || progress.entries < last.entries;
            last = progress;
        };
        const TransferResult result = FileTransfer::copyItem(tree, into, options);
        ASSERT_TRUE(result.ok()) << result.error->description.toStdString();
        EXPECT_EQ(offThread, 0);
        EXPECT_EQ(backwards, 0);
        // 1 + 4 + 240 = 245: the tree, its four folders and every file.
        EXPECT_EQ(last.entries, 1 + 4 + files);
        EXPECT_EQ(last.bytes, bytesInTree);
        for (int folder = 0; folder < 4; ++folder) {
            const QString sub = "/f" + QString::number(folder);
            EXPECT_EQ(lstatOf(into + "/tree" + sub).st_mtim.tv_sec, 1100000000 + folder);
            for (int i = 0; i < 60; ++i) {
                const QString name = sub + "/" + QString::number(i);
                ASSERT_EQ(readFile(into + "/tree" + name), readFile(tree + name)) << name.toStdString();
                EXPECT_EQ(lstatOf(into + "/tree" + name).st_mtim.tv_sec, 1000000000 + i);
            }
        }
    }
}

// A folder's mode and times are set once its last file is written, also when
// the walk has long moved on: here the folder's second file is only created
// after the walker has left the folder.
TEST_F(FileTransferTest, FolderGetsItsModeAndTimesOnlyOnceItsFilesAreWritten)
{
    const QString tree = root + "/tree";
    makeDir(tree);
    makeDir(tree + "/late");
    writeFile(tree + "/late/one", "first file");
    writeFile(tree + "/late/two", "second file");
    // Read-only only after its files exist; the copy must still write both files into its copy of
    // it.
    ASSERT_EQ(::chmod(bytes(tree + "/late").constData(), 0555), 0);
    setTimes(tree + "/late", 1300000000, 99);

    Signal signal;
    int reports = 0;
    bool held = false;
    TransferHooks hooks;
    // Every chunk of any file comes through here on a worker thread.
    hooks.beforeChunk = [&](const QByteArray &, qint64) {
        // The first file waits until the walker has reported the folder done:
        // one report per file handed over, one for the folder itself.
        bool first = false;
        // The exchange runs under the lock, so exactly one call, the first, sees held as false.
        signal.change([&] { first = !std::exchange(held, true); });
        if (first) {
            // The first file stalls until three reports have come: two for the files handed over
            // and one for the folder, so by then the walker has left late.
            EXPECT_TRUE(signal.waitFor([&] { return reports >= 3; }));
        }
        return 0;
    };
    TransferOptions options;
    // With a single worker, the second file cannot start until the stalled first one is written.
    options.workers = 1; // the second file waits behind the first
    options.hooks = &hooks;
    // Counting under the Signal's lock lets the stalled hook see each report.
    options.progress = [&](const TransferProgress &) { signal.change([&] { ++reports; }); };
    const TransferResult result = FileTransfer::copyItem(tree, dest, options);
    ASSERT_TRUE(result.ok()) << result.error->description.toStdString();
    const struct stat copy = lstatOf(dest + "/tree/late");
    // The folder's mode came after both files were written, or the second one could not have been
    // created inside it.
    EXPECT_EQ(copy.st_mode & 07777, 0555u);
    EXPECT_EQ(copy.st_mtim.tv_sec, 1300000000);
    // As fine as the file system keeps times (ext2's small inodes: seconds).
    EXPECT_EQ(copy.st_mtim.tv_nsec, lstatOf(tree + "/late").st_mtim.tv_nsec);
    EXPECT_EQ(readFile(dest + "/tree/late/two"), "second file");
    ::chmod(bytes(dest + "/tree/late").constData(), 0755);
    ::chmod(bytes(tree + "/late").constData(), 0755);
}

// The first failure ends the item: files the other workers are in the middle
// of stop at their next chunk, files still waiting are never started, and the
// item fails with that first error and leaves nothing behind.
TEST_F(FileTransferTest, AFailureInOneWorkerStopsTheOthers)
{
    // Small chunks, so the long files span 16 chunks and bad spans 2.
    constexpr qint64 chunk = 4096;
    const QString tree = root + "/tree";
    // Each in a folder of its own, so that no two of them wait behind each
    // other on one worker.
    for (const char *folder : {"", "/a", "/b", "/c"})
        makeDir(tree + folder);
    // bad fails on its first chunk; long1 and long2 are held at their second chunk until the
    // failure, and the 200 small files give the pool files that are still waiting.
    writeFile(tree + "/a/bad", QByteArray(2 * chunk, 'b'));
    writeFile(tree + "/b/long1", QByteArray(16 * chunk, '1'));
    writeFile(tree + "/c/long2", QByteArray(16 * chunk, '2'));
    for (int i = 0; i < 200; ++i)
        writeFile(tree + "/c/small" + QString::number(i), "small");

    Signal signal;
    int midCopy = 0;      // long files held at their second chunk
    bool failed = false;  // the first failure has been noted
    int startedAfter = 0; // chunks begun after it
    int longChunksAfter = 0;
    TransferHooks hooks;
    // Once the failure is noted, any chunk that starts is counted as started too late and let
    // through, so the counter shows it.
    hooks.beforeChunk = [&](const QByteArray &name, qint64 offset) {
        bool late = false;
        signal.change([&] { late = failed; });
        if (late) {
            signal.change([&] { ++startedAfter; });
            return 0;
        }
        if (name == "bad") {
            // Fails once both long files are mid-copy on the other workers.
            EXPECT_TRUE(signal.waitFor([&] { return midCopy == 2; }));
            return EIO;
        }
        // Each long file reaches its second chunk, says so, and is held until the failure is
        // noted.
        if (name.startsWith("long") && offset == chunk) {
            signal.change([&] { ++midCopy; });
            EXPECT_TRUE(signal.waitFor([&] { return failed; }));
        } else if (name.startsWith("long") && offset > chunk) {
            signal.change([&] { ++longChunksAfter; });
        }
        return 0;
    };
    // Called when the first failure is recorded; the int is not used here.
    hooks.afterFirstFailure = [&](int) { signal.change([&] { failed = true; }); };
    TransferOptions options;
    // Three workers, so bad, long1 and long2 can each be under way at once.
    options.workers = 3;
    options.hooks = &hooks;
    options.chunkBytes = chunk;
    const TransferResult result = FileTransfer::copyItem(tree, dest, options);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->code, EIO);
    EXPECT_TRUE(result.error->description.contains(QStringLiteral("\u201Ca/bad\u201D")))
        << result.error->description.toStdString();
    EXPECT_EQ(midCopy, 2);
    // Neither long file got past its second chunk, and no chunk began after the failure.
    EXPECT_EQ(longChunksAfter, 0);
    EXPECT_EQ(startedAfter, 0);
    EXPECT_EQ(entries(dest), QStringList()) << "no partial item and no temporary";
    // The source folder c still holds all 201 files.
    EXPECT_EQ(entries(tree + "/c").size(), 201);
}

} // namespace

// ---------------------------------------------------------------------------
// Leftovers

// Read-only folders copied into a temporary must not stop its removal when
// the copy fails or is stopped (as an ordinary user: root passes every check).
TEST(FileTransferLeftovers, ReadOnlyFoldersNeverKeepAFailedTemporary)
{
    // When this returns false the test ends without checking anything.
    if (!childprocess::playUnprivileged())
        return;
    // The test needs an ordinary user; root would pass the permission checks that read-only
    // folders impose.
    ASSERT_NE(::geteuid(), 0u);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    struct Case {
        const char *what;
        bool move;         // a move across file systems
        bool unreadable;   // holds a file the user cannot read
        bool stopAtTheEnd; // stopped once every entry is copied
    };
    // Two cases stop once everything is copied, and one fails on a file the user cannot read,
    // which gives EACCES.
    const Case cases[] = {
        {"copy stopped once complete", false, false, true},
        {"cross-device move stopped once complete", true, false, true},
        {"copy failing at an unreadable file", false, true, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString tree = root + "/tree" + QString::number(++n);
        makeDir(tree);
        makeDir(tree + "/ro");
        writeFile(tree + "/ro/f", "in a read-only folder");
        makeDir(tree + "/ro/deeper");
        writeFile(tree + "/ro/deeper/g", "deeper");
        writeFile(tree + "/h", "beside it");
        if (c.unreadable) {
            writeFile(tree + "/unreadable", "secret");
            // Mode 0 means the owner cannot read it, so copying it fails.
            ASSERT_EQ(::chmod(bytes(tree + "/unreadable").constData(), 0), 0);
        }
        ASSERT_EQ(::chmod(bytes(tree + "/ro/deeper").constData(), 0555), 0);
        ASSERT_EQ(::chmod(bytes(tree + "/ro").constData(), 0555), 0);
        // The folders become read-only only after their contents exist, since nothing can be added
        // to a 0555 folder afterwards.
        ASSERT_EQ(::chmod(bytes(tree).constData(), 0555), 0);
        const QString into = root + "/into" + QString::number(n);
        makeDir(into);

        std::atomic<bool> stop{false};
        TransferOptions options;
        options.stop = &stop;
        // Three folders and three files: the last progress report of the item.
        options.progress = [&](const TransferProgress &progress) {
            // Six entries are tree, ro, deeper, f, g and h; the stop comes after the last of them
            // is reported.
            if (c.stopAtTheEnd && progress.entries >= 6)
                stop = true;
        };
        TransferHooks hooks;
        hooks.forceCrossDevice = c.move;
        options.hooks = &hooks;
        const TransferResult result
            = c.move ? FileTransfer::moveItem(tree, into, options) : FileTransfer::copyItem(tree, into, options);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error->code, c.unreadable ? EACCES : ECANCELED) << result.error->description.toStdString();
        EXPECT_EQ(entries(into), QStringList()) << "no item and no temporary";
        EXPECT_EQ(readFile(tree + "/ro/deeper/g"), "deeper");
        // The source tree is intact: ro and h, plus the unreadable file when there is one.
        EXPECT_EQ(entries(tree).size(), c.unreadable ? 3 : 2);
    }
    // The fixture's own folders, made writable again for their removal.
    for (int i = 1; i <= n; ++i) {
        const QString tree = root + "/tree" + QString::number(i);
        for (const QString &path : {tree, tree + "/ro", tree + "/ro/deeper"})
            ::chmod(bytes(path).constData(), 0755);
    }
}

namespace {

// Environment variables pass the source and destination paths to the child process.
constexpr const char *leftoverSourceVariable = "QUILLON_TEST_LEFTOVER_SOURCE";
constexpr const char *leftoverDestinationVariable = "QUILLON_TEST_LEFTOVER_DESTINATION";

// The child's part: starts copying and hangs after the first chunk, until it
// is killed.
void copyAndHang()
{
    TransferHooks hooks;
    hooks.beforeChunk = [](const QByteArray &, qint64 offset) {
        // The chunk at offset 0 passes, so the temporary holds a first chunk; the next call never
        // returns and the process waits until it is killed.
        while (offset > 0)
            ::pause();
        return 0;
    };
    TransferOptions options;
    options.hooks = &hooks;
    options.chunkBytes = 64 * 1024;
    // Any result is ignored: this only returns if the hook ever lets the copy go on.
    FileTransfer::copyItem(qEnvironmentVariable(leftoverSourceVariable),
                           qEnvironmentVariable(leftoverDestinationVariable), options);
}

// The names in `folder` that start with the temporaries' prefix.
QStringList temporariesIn(const QString &folder)
{
    return entries(folder).filter(QRegularExpression(QStringLiteral("^\\.quillon-partial-")));
}

} // namespace

TEST(FileTransferLeftovers, ALeftoverWhoseProcessNumberALaterProcessTookIsRemoved)
{
    // The copy that made the temporary was killed, and an unrelated process
    // started later with the same number: the temporary is a leftover all
    // the same. One made by that process after it started is not.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + "/dest";
    const QString made = dir.path() + "/dest/made-earlier";
    makeDir(folder);
    makeDir(made);
    writeFile(made + "/half.bin", "half");
    struct statx stx;
    // The birth time is what makes the temporary older than the later process, even after the
    // rename.
    ASSERT_EQ(::statx(AT_FDCWD, bytes(made).constData(), 0, STATX_BTIME, &stx), 0);
    if (!(stx.stx_mask & STATX_BTIME))
        GTEST_SKIP() << "this file system keeps no birth time (the temporary's age cannot be told after a rename)";
    // Its process must start clearly after it was made.
    const auto madeAt = std::chrono::system_clock::time_point(std::chrono::seconds(stx.stx_btime.tv_sec)
                                                              + std::chrono::nanoseconds(stx.stx_btime.tv_nsec));
    // Waits until at least 1.5 s have passed since the folder was made, so the process forked next
    // clearly starts later.
    ASSERT_TRUE(
        testutil::waitUntil([&] { return std::chrono::system_clock::now() - madeAt > std::chrono::milliseconds(1500); },
                            20000));
    // The child only waits; it stands for an unrelated process that now holds the process number.
    const pid_t later = ::fork();
    if (later == 0) {
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(later, 0);
    // Named with the later process's prefix but made before that process started, so it is a
    // leftover.
    const QString leftover = folder + "/" + FileTransfer::temporaryPrefix(later) + "00000000000000ef";
    ASSERT_TRUE(QDir().rename(made, leftover));
    // Made after that process started, so under the same prefix it counts as the running process's
    // own temporary.
    const QString current = folder + "/" + FileTransfer::temporaryPrefix(later) + "00000000000000f0";
    makeDir(current);

    // Exactly one is removed: the old one, while the new one stays.
    EXPECT_EQ(FileTransfer::removeLeftovers(folder), 1);
    EXPECT_EQ(temporariesIn(folder), QStringList({QFileInfo(current).fileName()}));
    // Nor is it taken for a copy under way when copied or moved itself.
    makeDir(leftover);
    // The expectation is that this copy fails.
    EXPECT_TRUE(FileTransfer::copyItem(leftover, dir.path()).ok() == false);
    ::kill(later, SIGKILL);
    ::waitpid(later, nullptr, 0);
}

TEST(FileTransferLeftovers, TemporariesOfKilledCopiesAreRemovedNeverThoseOfRunningOnes)
{
    // Run as a child, the test body only runs the copy that hangs.
    if (childprocess::isChild()) {
        copyAndHang();
        return;
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.path() + "/big.bin";
    writeFile(source, QByteArray(1 << 20, 'b'));
    const QString destination = dir.path() + "/dest";
    makeDir(destination);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(leftoverSourceVariable), source);
    environment.insert(QString::fromLatin1(leftoverDestinationVariable), destination);
    // Two children with the same paths; each makes its own temporary in the destination.
    auto killed = childprocess::start(QStringLiteral("copy"), environment);
    auto running = childprocess::start(QStringLiteral("copy"), environment);
    ASSERT_TRUE(killed->waitForStarted());
    ASSERT_TRUE(running->waitForStarted());
    // Each prefix is derived from the child's process number, so the two temporaries can be told
    // apart.
    const QString killedPrefix = FileTransfer::temporaryPrefix(killed->processId());
    const QString runningPrefix = FileTransfer::temporaryPrefix(running->processId());
    // Both are mid-copy once their temporaries hold a first chunk.
    auto copying = [&](const QString &prefix) {
        const QStringList names = temporariesIn(destination).filter(prefix);
        return names.size() == 1 && QFileInfo(destination + "/" + names.first()).size() >= 64 * 1024;
    };
    ASSERT_TRUE(testutil::waitUntil([&] { return copying(killedPrefix) && copying(runningPrefix); }, 20000))
        << temporariesIn(destination).join(' ').toStdString();
    killed->kill(); // SIGKILL: no chance to clean up
    ASSERT_TRUE(killed->waitForFinished());

    // Names that only look alike are never ours to remove.
    const QString foreign = destination + "/.quillon-partial-notours";
    writeFile(foreign, "keep");

    // Only the killed child's temporary is removed; the running child's and the foreign name stay.
    EXPECT_EQ(FileTransfer::removeLeftovers(destination), 1);
    const QStringList left = temporariesIn(destination);
    EXPECT_EQ(left.size(), 2) << left.join(' ').toStdString();
    EXPECT_EQ(left.filter(killedPrefix), QStringList());
    EXPECT_EQ(left.filter(runningPrefix).size(), 1);
    EXPECT_TRUE(left.contains(".quillon-partial-notours"));
    // The source is never touched by the cleanup.
    EXPECT_EQ(readFile(source), QByteArray(1 << 20, 'b'));

    running->kill();
    ASSERT_TRUE(running->waitForFinished());
    // Once its process is gone, the second temporary becomes a leftover as well.
    EXPECT_EQ(FileTransfer::removeLeftovers(destination), 1);
    EXPECT_EQ(temporariesIn(destination), QStringList({".quillon-partial-notours"}));
}

// ---------------------------------------------------------------------------
// Operations that meet: a second operation, another program, a thread limit

namespace {

// A temporary of a copy under way (this process's, so it counts as running).
QString liveTemporaryName()
{
    // Uses this process's own number, so while the test runs the name counts as a copy under way.
    return FileTransfer::temporaryPrefix(::getpid()) + QStringLiteral("00000000000000ab");
}

} // namespace

TEST_F(FileTransferTest, AnotherOperationsCopyUnderWayIsNeverTakenAlongNorRemoved)
{
    // A second copy is writing into tree/sub: its hidden temporary holds a
    // half-made item that is its own to finish and rename.
    makeTree(root + "/tree");
    const QString live = root + "/tree/sub/" + liveTemporaryName();
    makeDir(live);
    writeFile(live + "/half.bin", "half");

    // The copy leaves out the live temporary it found inside sub.
    const TransferResult copied = FileTransfer::copyItem(root + "/tree", dest);
    ASSERT_TRUE(copied.ok()) << copied.error->description.toStdString();
    EXPECT_EQ(entries(dest + "/tree/sub"), QStringList({"b.txt", "c.bin", "up"}));

    // Named directly, it is refused.
    const TransferResult direct = FileTransfer::copyItem(live, dest);
    ASSERT_FALSE(direct.ok());
    EXPECT_EQ(direct.error->code, int(TransferErrorCode::InProgress));
    EXPECT_EQ(entries(dest), QStringList({"tree"}));

    // A move across file systems removes everything it copied but that.
    TransferHooks hooks;
    hooks.forceCrossDevice = true;
    TransferOptions options;
    options.hooks = &hooks;
    makeDir(root + "/dest2");
    // The move copies everything else and removes the sources that were copied; sub stays because
    // it still holds the live temporary, so the move reports SourceChanged.
    const TransferResult moved = FileTransfer::moveItem(root + "/tree", root + "/dest2", options);
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error->code, int(TransferErrorCode::SourceChanged));
    EXPECT_TRUE(moved.error->description.contains("a copy that another operation is still making"))
        << moved.error->description.toStdString();
    EXPECT_EQ(readFile(live + "/half.bin"), "half");
    EXPECT_EQ(entries(root + "/tree"), QStringList({"sub"}));
    // Only the other operation's temporary is left at the source.
    EXPECT_EQ(entries(root + "/tree/sub"), QStringList({liveTemporaryName()}));
    EXPECT_EQ(entries(root + "/dest2/tree/sub"), QStringList({"b.txt", "c.bin", "up"}));
}

TEST_F(FileTransferTest, EntriesTakenOutOfTheCopyMeanwhileFailItAndKeepTheOriginal)
{
    // Another program (an rm -rf of the destination, a second operation)
    // takes entries out of the hidden temporary while the copy runs: the copy
    // must not claim its real name incomplete, and a move keeps its original.
    struct Case {
        const char *what;
        // Given the full path of the transfer's temporary, once everything has been copied into
        // it.
        std::function<void(const QString &temporary)> meddle;
    };
    const Case cases[] = {
        {"a file removed", [](const QString &t) { ASSERT_TRUE(QFile::remove(t + "/a.txt")); }},
        {"a folder removed", [](const QString &t) { ASSERT_TRUE(QDir(t + "/sub").removeRecursively()); }},
        {"a folder replaced",
         [](const QString &t) {
             // Seen from dest/temporary, "../.." is root, so sub goes out to root/elsewhere and a
             // new sub with the same names but other contents takes its place.
             ASSERT_TRUE(QDir().rename(t + "/sub", t + "/../../elsewhere"));
             makeDir(t + "/sub");
             writeFile(t + "/sub/b.txt", "x");
             writeFile(t + "/sub/c.bin", "x");
             // up comes back as a plain file, not as a link.
             writeFile(t + "/sub/up", "x");
         }},
        {"the whole copy removed", [](const QString &t) { ASSERT_TRUE(QDir(t).removeRecursively()); }},
    };
    for (const Case &c : cases) {
        for (const bool move : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (move ? " (move)" : " (copy)"));
            const QString source = root + "/tree";
            makeTree(source);
            TransferHooks hooks;
            hooks.forceCrossDevice = true;
            // The temporary's name is relative to dest and given as raw bytes.
            hooks.afterCopied
                = [&](const QByteArray &temporary) { c.meddle(dest + "/" + QFile::decodeName(temporary)); };
            TransferOptions options;
            options.hooks = &hooks;
            const TransferResult result
                = move ? FileTransfer::moveItem(source, dest, options) : FileTransfer::copyItem(source, dest, options);
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error->code, int(TransferErrorCode::CopyChanged))
                << result.error->description.toStdString();
            // A copy found changed reports no target.
            EXPECT_TRUE(result.target.isEmpty());
            // Of the copy, only the folder another program put there is left.
            const bool replaced = std::string(c.what) == "a folder replaced";
            EXPECT_EQ(entries(dest), replaced ? QStringList({"tree"}) : QStringList());
            if (replaced) {
                EXPECT_EQ(entries(dest + "/tree"), QStringList({"sub"}));
                EXPECT_EQ(readFile(dest + "/tree/sub/b.txt"), "x");
                ASSERT_TRUE(QDir(dest + "/tree").removeRecursively());
            }
            // In every case, copy or move, the original tree is left whole.
            EXPECT_EQ(entries(source), QStringList({"a.txt", "sub"}));
            EXPECT_EQ(readFile(source + "/sub/c.bin"), QByteArray(300000, 'c'));
            // Cleared so the next pass can make the same tree again.
            ASSERT_TRUE(QDir(source).removeRecursively());
            QDir(root + "/elsewhere").removeRecursively();
        }
    }

    // Something put into the copy takes nothing away: the copy stands, and
    // what was put there is not removed with a failed temporary.
    makeTree(root + "/tree");
    TransferHooks hooks;
    // A file added inside the temporary before it is claimed.
    hooks.afterCopied = [&](const QByteArray &temporary) {
        writeFile(dest + "/" + QFile::decodeName(temporary) + "/sub/stranger.txt", "theirs");
    };
    TransferOptions options;
    options.hooks = &hooks;
    const TransferResult added = FileTransfer::copyItem(root + "/tree", dest, options);
    ASSERT_TRUE(added.ok()) << added.error->description.toStdString();
    // The added file is still there in the finished copy, and the copied data is whole.
    EXPECT_EQ(readFile(dest + "/tree/sub/stranger.txt"), "theirs");
    EXPECT_EQ(readFile(dest + "/tree/sub/c.bin"), QByteArray(300000, 'c'));
}

TEST_F(FileTransferTest, ADestinationMovedAwayMeanwhileIsNamedAndAMoveKeepsItsOriginal)
{
    // The destination folder goes to the Trash (a rename) while the item
    // goes into it: success would name a place where nothing arrived.
    struct Case {
        const char *what;
        bool move;
        bool crossDevice;
        bool originalKept;
    };
    const Case cases[] = {
        {"copy", false, false, true},
        {"move across file systems", true, true, true},
        {"move by rename", true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = root + "/D";
        const QString trashed = root + "/trashed-D";
        makeDir(folder);
        makeTree(root + "/tree");
        TransferHooks hooks;
        hooks.forceCrossDevice = c.crossDevice;
        // Renames D only once, on the first call, so later claims find it already gone.
        hooks.beforeClaimName = [&](const QString &) {
            if (QFileInfo::exists(folder)) {
                ASSERT_TRUE(QDir().rename(folder, trashed));
            }
        };
        TransferOptions options;
        options.hooks = &hooks;
        const TransferResult result = c.move ? FileTransfer::moveItem(root + "/tree", folder, options)
                                             : FileTransfer::copyItem(root + "/tree", folder, options);
        ASSERT_FALSE(result.ok());
        // Every case reports DestinationMoved and names the folder's new place.
        EXPECT_EQ(result.error->code, int(TransferErrorCode::DestinationMoved));
        EXPECT_TRUE(result.error->description.contains("\u201C" + trashed + "\u201D"))
            << result.error->description.toStdString();
        // Only the cross-device move says its original was kept; a copy always keeps its source,
        // and a rename moved the original itself.
        EXPECT_EQ(result.error->description.contains("The original was kept."), c.move && c.originalKept)
            << result.error->description.toStdString();
        EXPECT_TRUE(result.target.isEmpty());
        // The item did arrive, in the folder under its new name.
        EXPECT_EQ(readFile(trashed + "/tree/sub/c.bin"), QByteArray(300000, 'c'));
        // After a move by rename the original is gone from its old place; in the other cases it
        // stays.
        EXPECT_EQ(exists(root + "/tree"), c.originalKept);
        if (c.originalKept) {
            EXPECT_EQ(readFile(root + "/tree/sub/c.bin"), QByteArray(300000, 'c'));
        }
        ASSERT_TRUE(QDir(trashed).removeRecursively());
        QDir(root + "/tree").removeRecursively();
    }
}

TEST_F(FileTransferTest, AnOriginalMovedAwayBeforeItsRemovalIsKeptAndSaidWhereItWent)
{
    // Across file systems, the original's folder goes to the Trash once the
    // copy is made: the original is not looked for, nor removed, elsewhere.
    makeDir(root + "/P");
    makeTree(root + "/P/tree");
    TransferHooks hooks;
    hooks.forceCrossDevice = true;
    // The folder that holds the original is moved away after the copy is made and before the
    // original is removed.
    hooks.beforeClaimName = [&](const QString &) { ASSERT_TRUE(QDir().rename(root + "/P", root + "/trashed-P")); };
    TransferOptions options;
    options.hooks = &hooks;
    const TransferResult result = FileTransfer::moveItem(root + "/P/tree", dest, options);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->code, int(TransferErrorCode::SourceMoved));
    EXPECT_TRUE(result.error->description.contains("\u201C" + root + "/trashed-P\u201D"))
        << result.error->description.toStdString();
    // The target is still reported, because the copy is in place under its real name.
    EXPECT_EQ(result.target, dest + "/tree");
    EXPECT_EQ(readFile(dest + "/tree/sub/c.bin"), QByteArray(300000, 'c'));
    // The original stays whole where its folder went; nothing was removed from there.
    EXPECT_EQ(readFile(root + "/trashed-P/tree/sub/c.bin"), QByteArray(300000, 'c'));
}

TEST_F(FileTransferTest, KeptPartsOfAMoveAreNamed)
{
    makeDir(root + "/tree");
    // Five files that will change, and one that will not.
    for (int i = 1; i <= 5; ++i)
        writeFile(root + QStringLiteral("/tree/f%1.txt").arg(i), "v1");
    writeFile(root + "/tree/same.txt", "same");
    TransferHooks hooks;
    hooks.forceCrossDevice = true;
    // All five grow after being copied, so none of them may be removed.
    hooks.beforeClaimName = [&](const QString &) {
        for (int i = 1; i <= 5; ++i)
            writeFile(root + QStringLiteral("/tree/f%1.txt").arg(i), "v2: grew while it was moved");
    };
    TransferOptions options;
    options.hooks = &hooks;
    const TransferResult result = FileTransfer::moveItem(root + "/tree", dest, options);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->code, int(TransferErrorCode::SourceChanged));
    const QString text = result.error->description;
    // Three of the changed files are named in the message, and the other two are counted in " and
    // 2 more."
    EXPECT_EQ(text.count(QRegularExpression("\u201Ctree/f[1-5]\\.txt\u201D")), 3) << text.toStdString();
    EXPECT_TRUE(text.endsWith(" and 2 more.")) << text.toStdString();
    // The unchanged file was removed as usual, so it is not named.
    EXPECT_FALSE(text.contains("same.txt")) << text.toStdString();
    // Only the five changed files are left at the source.
    EXPECT_EQ(entries(root + "/tree").size(), 5);
}

TEST_F(FileTransferTest, AFolderCopyWithNoWorkerThreadCopiesEverythingOnItsOwnThread)
{
    // A process limit (a container's pids.max, RLIMIT_NPROC) refuses every
    // worker thread: the copy must still end, whole.
    makeDir(root + "/tree");
    for (int folder = 0; folder < 3; ++folder) {
        const QString path = root + QStringLiteral("/tree/d%1").arg(folder);
        makeDir(path);
        for (int file = 0; file < 50; ++file)
            writeFile(path + QStringLiteral("/f%1").arg(file), QByteArray::number(file));
    }
    // Held by a shared_ptr, so a detached thread that never returns still has valid state after
    // the test gives up on it.
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<TransferResult> result;
        TransferHooks hooks;
        TransferOptions options;
    };
    auto shared = std::make_shared<Shared>();
    // The hook allows no worker threads at all, even though four are asked for.
    shared->hooks.workerThreads = 0;
    shared->options.hooks = &shared->hooks;
    shared->options.workers = 4;
    // On a thread of its own: without a fix it never returns, and the test
    // fails instead of hanging.
    std::thread([shared, source = root + "/tree", target = dest] {
        TransferResult result = FileTransfer::copyItem(source, target, shared->options);
        std::lock_guard lock(shared->mutex);
        shared->result = std::move(result);
        shared->done.notify_all();
    }).detach();
    std::unique_lock lock(shared->mutex);
    // A 60-second bound, so a copy that never ends fails the test.
    ASSERT_TRUE(shared->done.wait_for(lock, std::chrono::seconds(60), [&] { return shared->result.has_value(); }))
        << "the copy never ended";
    ASSERT_TRUE(shared->result->ok()) << shared->result->error->description.toStdString();
    for (int folder = 0; folder < 3; ++folder)
        EXPECT_EQ(entries(dest + QStringLiteral("/tree/d%1").arg(folder)).size(), 50);
    // The last file of the last folder holds its own number.
    EXPECT_EQ(readFile(dest + "/tree/d2/f49"), "49");
}
