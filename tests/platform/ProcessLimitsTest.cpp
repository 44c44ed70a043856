/*
 * Checks that raising the soft open-descriptor limit lets a deep folder tree copy succeed where
 * the same copy failed with the soft limit set to 1,024. Two helpers build and probe a chain of
 * nested "d" folders only through descriptors relative to the level above. The test lowers the
 * soft limit, copies once, raises the limit through ProcessLimits, copies again, and then restores
 * the process's own limits. The order matters: the failing copy must come before the raise, and
 * the raise must come after the lowering so that the recorded original is 1,024.
 */
#include "platform/ProcessLimits.h"
#include "platform/FileTransfer.h"

#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes `depth` nested folders "d" under `root` through descriptors (the path
// soon passes what one system call takes) with a file at the bottom.
void makeDeepTree(const QString &root, int depth)
{
    int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int level = 0; level < depth; ++level) {
        ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
        // Each level is opened relative to the one above, and the previous descriptor is closed at
        // once, so only one folder descriptor is held at a time and no long path is ever built.
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    // O_EXCL makes the create fail rather than overwrite if a bottom file already exists.
    const int file = ::openat(fd, "bottom.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ::close(fd);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, "deep", 4), 4);
    ::close(file);
}

// Walks the same chain; a missing level gives -1, which ends the loop and the check. The file
// counts only with exactly the 4 bytes makeDeepTree wrote.
bool bottomExists(const QString &root, int depth)
{
    int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < depth && fd >= 0; ++level) {
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    if (fd < 0)
        return false;
    struct stat st;
    const bool found = ::fstatat(fd, "bottom.txt", &st, 0) == 0 && st.st_size == 4;
    ::close(fd);
    return found;
}

} // namespace

TEST(ProcessLimits, DeepTreesCopyUnderTheUsualDescriptorLimitOnceItIsRaised)
{
    // 400 levels: past what the usual soft limit of 1,024 descriptors lets a
    // tree copy reach, well within what `cp -a` copies.
    constexpr int depth = 400;
    struct rlimit original {
    };
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    if (original.rlim_max != RLIM_INFINITY && original.rlim_max < 4096)
        GTEST_SKIP() << "the hard descriptor limit (" << original.rlim_max << ") is too low to show the change";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.path() + "/deep";
    ASSERT_EQ(::mkdir(QFile::encodeName(source).constData(), 0755), 0);
    makeDeepTree(source, depth);
    const QString first = dir.path() + "/first";
    const QString second = dir.path() + "/second";
    ASSERT_EQ(::mkdir(QFile::encodeName(first).constData(), 0755), 0);
    ASSERT_EQ(::mkdir(QFile::encodeName(second).constData(), 0755), 0);

    // Only the soft limit is lowered; the hard limit stays, so the process can later raise the
    // soft one back up to it.
    struct rlimit usual = original;
    usual.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &usual), 0);
    const TransferResult limited = FileTransfer::copyItem(source, first);
    EXPECT_FALSE(limited.ok()) << "the tree is not deep enough to show the limit";

    // The raise is expected to report the hard limit it moved to, with -1 for unlimited; e.g. a
    // hard limit of 524288 gives 524288.
    EXPECT_EQ(ProcessLimits::raiseOpenFileLimit(), original.rlim_max == RLIM_INFINITY ? -1 : long(original.rlim_max));
    // The recorded original is the soft limit in force just before the raise, the 1,024 set above.
    EXPECT_EQ(ProcessLimits::originalOpenFileLimit(), 1024);
    const TransferResult raised = FileTransfer::copyItem(source, second);
    EXPECT_TRUE(raised.ok()) << raised.error->description.toStdString();
    EXPECT_TRUE(bottomExists(second + "/deep", depth));
    // Both limits go back to what the process had, so later tests are unaffected.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);
}
