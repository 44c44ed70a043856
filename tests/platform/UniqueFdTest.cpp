#include "platform/UniqueFd.h"
#include "platform/FileTransfer.h"
#include "platform/TreeSizeWalker.h"

#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cerrno>
#include <functional>
#include <string>

#include <fcntl.h>
#include <unistd.h>

using testfiles::writeFile;

namespace {

bool isOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

int openNull()
{
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// The descriptors this process holds, counted in /proc/self/fd.
int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

// A moved-from or released owner must close nothing: by then its old number
// may already name a descriptor someone else opened.
TEST(UniqueFd, OnlyTheCurrentOwnerClosesAndNeverTwice)
{
    UniqueFd from(openNull());
    const int number = from.get();
    ASSERT_TRUE(from.valid());
    {
        const UniqueFd to(std::move(from));
        EXPECT_FALSE(from.valid());
        EXPECT_EQ(to.get(), number);
        EXPECT_TRUE(isOpen(number));
    }
    EXPECT_FALSE(isOpen(number));
    const int reused = openNull(); // the lowest free number: usually `number` again
    from.reset();
    from = UniqueFd();
    EXPECT_TRUE(isOpen(reused));

    // Move assignment closes what the target held; self-assignment keeps it.
    UniqueFd target(reused);
    UniqueFd source(openNull());
    const int kept = source.get();
    target = std::move(source);
    EXPECT_FALSE(isOpen(reused));
    EXPECT_EQ(target.get(), kept);
    UniqueFd &alias = target;
    target = std::move(alias);
    EXPECT_TRUE(isOpen(kept));

    // release() hands the descriptor over; reset() closes the old one.
    const int released = target.release();
    EXPECT_FALSE(target.valid());
    target.reset(openNull());
    EXPECT_TRUE(isOpen(released));
    const int second = target.get();
    target.reset(released);
    EXPECT_FALSE(isOpen(second));
    EXPECT_TRUE(isOpen(released));
}

// Closing on a failure path keeps the errno being reported; close() itself
// reports its own failure.
TEST(UniqueFd, ClosingKeepsErrnoAndCloseReportsFailure)
{
    {
        UniqueFd fd(openNull());
        errno = ENOSPC;
        fd.reset();
        EXPECT_EQ(errno, ENOSPC);
    }
    UniqueFd none;
    EXPECT_EQ(none.close(), 0);
    UniqueFd bogus(openNull());
    ASSERT_EQ(::close(bogus.get()), 0); // closed behind the owner's back
    EXPECT_EQ(bogus.close(), EBADF);
    EXPECT_FALSE(bogus.valid());
    EXPECT_EQ(UniqueFd(-5).get(), -1);

    // A directory stream's owner closes the stream and the descriptor it
    // reads through, and keeps errno too; the folder's own descriptor stays.
    UniqueFd folder(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.valid());
    const int before = openDescriptors();
    DirectoryStream stream(openDirectoryStream(folder.get()));
    ASSERT_TRUE(stream);
    EXPECT_EQ(openDescriptors(), before + 1);
    errno = ENOSPC;
    stream.reset();
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_TRUE(isOpen(folder.get()));
}

// Every failure path of the descriptor owners gives back what it opened.
TEST(UniqueFd, FailurePathsLeakNoDescriptor)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    ASSERT_TRUE(QDir().mkpath(root + "/tree/sub/deeper"));
    ASSERT_TRUE(QDir().mkpath(root + "/dest"));
    writeFile(root + "/tree/a.txt", "a");
    writeFile(root + "/tree/sub/b.txt", QByteArray(4096, 'b'));
    writeFile(root + "/tree/sub/deeper/c.txt", "c");

    TransferHooks failDeep;
    failDeep.beforeChunk = [](const QByteArray &name, qint64) { return name == "c.txt" ? EIO : 0; };
    TransferHooks failRemoval;
    failRemoval.forceCrossDevice = true;
    failRemoval.beforeRemoveSource = [](const QByteArray &name) { return name == "b.txt" ? EACCES : 0; };
    TransferHooks noReplace;
    noReplace.noReplaceUnsupported = true;
    noReplace.beforeChunk = [](const QByteArray &, qint64) { return 0; };

    // Longer than PATH_MAX: opened piece by piece, and a piece is missing.
    QString longPath = root + "/tree/sub";
    while (longPath.size() <= 5000)
        longPath += "/" + QString(200, 'x');
    struct Case {
        const char *what;
        std::function<bool()> run; // true when it failed as it should
    };
    const Case cases[] = {
        {"copy failing deep inside a tree",
         [&] {
             TransferOptions options;
             options.hooks = &failDeep;
             return !FileTransfer::copyItem(root + "/tree", root + "/dest", options).ok();
         }},
        {"copy into a missing folder", [&] { return !FileTransfer::copyItem(root + "/tree", root + "/nowhere").ok(); }},
        {"copy named by reservation, where no-replace renames are refused",
         [&] {
             writeFile(root + "/single.txt", "s");
             TransferOptions options;
             options.hooks = &noReplace;
             return FileTransfer::copyItem(root + "/single.txt", root + "/dest", options).ok();
         }},
        {"folder size of an unreadable folder",
         [&] {
             TreeSizeWalker::Options options;
             options.openFault = [](const std::string &path) { return path.ends_with("deeper") ? EACCES : 0; };
             return !TreeSizeWalker::measure((root + "/tree").toStdString(), options).has_value();
         }},
        {"folder size of a missing folder behind a long path",
         [&] { return !TreeSizeWalker::measure(longPath.toStdString(), {}).has_value(); }},
        // Last: it removes most of the tree.
        {"move whose source cannot all be removed",
         [&] {
             TransferOptions options;
             options.hooks = &failRemoval;
             return !FileTransfer::moveItem(root + "/tree", root + "/dest", options).ok();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int before = openDescriptors();
        EXPECT_TRUE(c.run());
        EXPECT_EQ(openDescriptors(), before);
    }
}

} // namespace
