// The tree walk behind folder sizes, on real folders.

#include "pane_model/FolderSizeService.h"
#include "platform/TreeSizeWalker.h"

#include "platform/WorkerPool.h"
#include "support/TestFiles.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

constexpr qint64 kMax = std::numeric_limits<qint64>::max();

std::string bytesOf(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

void writeFile(const QString &path, int size)
{
    testfiles::writeFile(path, QByteArray(size, 'x'));
}

// The size the service's own walker gives, asked through the service.
std::optional<qint64> measuredByService(const QString &path)
{
    FolderSizeService service(300);
    bool arrived = false;
    std::optional<qint64> bytes;
    service.size(path, true, nullptr, [&](std::optional<qint64> result) {
        bytes = result;
        arrived = true;
    });
    EXPECT_TRUE(testutil::waitUntil([&] { return arrived; }));
    return bytes;
}

TreeSizeWalker::Options parallel()
{
    TreeSizeWalker::Options options;
    options.pool = TreeSizeWalker::lowPriorityPool();
    options.maxWorkers = 8;
    return options;
}

// A folder with one of everything a walk meets:
//   a (100), .hidden (50), sub/b (25), sub/deep/x/y/z (10), sub/empty/,
//   a second hard link to a, links to a file, a folder, nowhere and "..",
//   a named pipe (size 0, must never be opened).
class SizeFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.filePath(QStringLiteral("root"));
        writeFile(root + "/a", 100);
        writeFile(root + "/.hidden", 50);
        writeFile(root + "/sub/b", 25);
        writeFile(root + "/sub/deep/x/y/z", 10);
        ASSERT_TRUE(QDir().mkpath(root + "/sub/empty"));
        ASSERT_EQ(::link(bytesOf(root + "/a").c_str(), bytesOf(root + "/a-hard").c_str()), 0);
        ASSERT_EQ(::symlink("a", bytesOf(root + "/link-to-file").c_str()), 0);
        ASSERT_EQ(::symlink(bytesOf(root + "/sub").c_str(), bytesOf(root + "/link-to-folder").c_str()), 0);
        ASSERT_EQ(::symlink("missing", bytesOf(root + "/dangling").c_str()), 0);
        ASSERT_EQ(::symlink("..", bytesOf(root + "/sub/up").c_str()), 0);
        ASSERT_EQ(::mkfifo(bytesOf(root + "/pipe").c_str(), 0644), 0);

        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("empty"))));
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("only-folders/a/b"))));
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("only-folders/c"))));
        ASSERT_EQ(::symlink(bytesOf(root).c_str(), bytesOf(dir.filePath(QStringLiteral("root-link"))).c_str()), 0);
    }

    QTemporaryDir dir;
    QString root;
};

TEST_F(SizeFixture, MeasuresLogicalSizesWithoutFollowingLinks)
{
    // Files, hidden files and deeply nested files count; every hard link counts
    // (100 twice); links, folders and the pipe add nothing; nothing is followed.
    const qint64 rootSize = 100 + 50 + 25 + 10 + 100;
    const struct {
        const char *name;
        QString path;
        std::optional<qint64> expected;
    } cases[] = {
        {"tree", root, rootSize},
        {"subfolder", root + "/sub", 35},
        {"empty folder", dir.filePath(QStringLiteral("empty")), 0},
        {"only empty folders", dir.filePath(QStringLiteral("only-folders")), 0},
        {"the folder given is a link", dir.filePath(QStringLiteral("root-link")), 0},
        {"missing folder", dir.filePath(QStringLiteral("nothing-here")), std::nullopt},
        {"a file, not a folder", root + "/a", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TreeSizeWalker::measure(bytesOf(c.path), {}), c.expected);
        EXPECT_EQ(TreeSizeWalker::measure(bytesOf(c.path), parallel()), c.expected);
        EXPECT_EQ(measuredByService(c.path), c.expected);
    }
}

TEST_F(SizeFixture, UnreadableFolderAnywhereGivesNoSize)
{
    // Root ignores permissions, so the failure is injected at the open.
    const std::string locked = bytesOf(root + "/sub/deep/x");
    for (const bool useHelpers : {false, true}) {
        SCOPED_TRACE(useHelpers ? "parallel" : "one thread");
        TreeSizeWalker::Options options = useHelpers ? parallel() : TreeSizeWalker::Options{};
        options.openFault = [locked](const std::string &path) { return path == locked ? EACCES : 0; };
        EXPECT_EQ(TreeSizeWalker::measure(bytesOf(root), options), std::nullopt);
        // A folder beside the unreadable one still measures.
        EXPECT_EQ(TreeSizeWalker::measure(bytesOf(root + "/sub/empty"), options), std::optional<qint64>(0));

        // A subfolder removed between the listing of its parent and its own
        // open is no longer part of the tree: the rest still has a size.
        options.openFault = [locked](const std::string &path) { return path == locked ? ENOENT : 0; };
        EXPECT_EQ(TreeSizeWalker::measure(bytesOf(root), options), std::optional<qint64>(100 + 50 + 25 + 100));
    }
    if (::geteuid() != 0) {
        // Not root: the real thing as well.
        ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
        EXPECT_EQ(TreeSizeWalker::measure(bytesOf(root), parallel()), std::nullopt);
        ::chmod(locked.c_str(), 0755);
    }
}

TEST_F(SizeFixture, StopFlagEndsTheWalkWithoutASize)
{
    auto stop = std::make_shared<std::atomic<bool>>(true);
    TreeSizeWalker::Options options = parallel();
    options.stop = stop;
    EXPECT_EQ(TreeSizeWalker::measure(bytesOf(root), options), std::nullopt);
}

TEST(FolderSizeWalk, ParallelWalkAddsUpLikeOneThread)
{
    // Many small folders at several depths, so helpers take folders from one
    // another all the time; repeated to give races a chance to show.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qint64 expected = 0;
    for (int i = 0; i < 12; ++i) {
        for (int j = 0; j < 12; ++j) {
            for (int k = 0; k < 6; ++k) {
                const int size = (i * 131 + j * 17 + k * 7) % 300;
                writeFile(dir.filePath(QStringLiteral("d%1/e%2/f%3").arg(i).arg(j).arg(k)), size);
                expected += size;
            }
        }
    }
    const std::string root = bytesOf(dir.path());
    ASSERT_EQ(TreeSizeWalker::measure(root, {}), expected);
    for (int run = 0; run < 20; ++run)
        ASSERT_EQ(TreeSizeWalker::measure(root, parallel()), expected) << "run " << run;
}

TEST(FolderSizeWalk, FoldersDeeperThanPathMaxAreMeasured)
{
    // 24 levels of 240-byte names: the deepest paths are about 5,800 bytes.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string name(240, 'n');
    int fd = ::open(bytesOf(dir.path()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int level = 0; level < 24; ++level) {
        ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
        const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(child, 0);
        fd = child;
    }
    const int file = ::openat(fd, "deep", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ::close(fd);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, "0123456789", 10), 10);
    ::close(file);

    EXPECT_EQ(TreeSizeWalker::measure(bytesOf(dir.path()), parallel()), std::optional<qint64>(10));
    // QDir cannot remove a tree this deep; GNU rm can.
    QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), dir.path()});
}

TEST(FolderSizeWalk, KernelPseudoFileSystemsCountZero)
{
    // Measured naively, /proc fails (processes vanish) or saturates (kcore);
    // it is not descended into at all.
    for (const char *path : {"/proc", "/sys", "/proc/self"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(TreeSizeWalker::measure(path, parallel()), std::optional<qint64>(0));
    }
    struct statfs fs {
    };
    ASSERT_EQ(::statfs("/proc", &fs), 0);
    EXPECT_TRUE(TreeSizeWalker::isPseudoFileSystem(quint64(fs.f_type)));
    QTemporaryDir dir;
    ASSERT_EQ(::statfs(bytesOf(dir.path()).c_str(), &fs), 0);
    EXPECT_FALSE(TreeSizeWalker::isPseudoFileSystem(quint64(fs.f_type)));
}

TEST(FolderSizeWalk, PseudoFileSystemMountedInsideCountsZeroOtherMountsCount)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writeFile(dir.filePath(QStringLiteral("file")), 40);
    const std::string proc = bytesOf(dir.filePath(QStringLiteral("proc")));
    const std::string tmpfs = bytesOf(dir.filePath(QStringLiteral("tmpfs")));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("proc"))));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("tmpfs"))));
    if (::mount("proc", proc.c_str(), "proc", 0, nullptr) != 0)
        GTEST_SKIP() << "mounting needs privileges this run lacks";
    struct Unmount {
        std::vector<std::string> points;
        ~Unmount()
        {
            for (const std::string &p : points)
                ::umount2(p.c_str(), MNT_DETACH);
        }
    } unmount{{proc}};
    ASSERT_EQ(::mount("tmpfs", tmpfs.c_str(), "tmpfs", 0, "size=1m"), 0);
    unmount.points.push_back(tmpfs);
    writeFile(dir.filePath(QStringLiteral("tmpfs/inner")), 60);

    EXPECT_EQ(TreeSizeWalker::measure(bytesOf(dir.path()), parallel()), std::optional<qint64>(100));
}

TEST(FolderSizeWalk, SumSaturatesAtTheLargestCount)
{
    const struct {
        qint64 total;
        quint64 size;
        qint64 expected;
    } cases[] = {
        {0, 0, 0},
        {5, 7, 12},
        {kMax - 1, 1, kMax},
        {kMax - 1, 2, kMax},
        {kMax, 1, kMax},
        {kMax, 0, kMax},
        {1, std::numeric_limits<quint64>::max(), kMax}, // statx sizes are unsigned
        {0, quint64(kMax) + 1, kMax},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TreeSizeWalker::saturatingAdd(c.total, c.size), c.expected) << c.total << " + " << c.size;
}

} // namespace

namespace {

// A folder whose name is not valid UTF-8 shows with U+FFFD like its
// look-alike; the size the pane asks for by its listed path is its own.
TEST(FolderSizeWalk, AFolderWhoseNameIsNotTextIsMeasuredItselfNotItsLookAlike)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const testfiles::RawNameRemoval removal(dir.path());
    const QByteArray folder = QFile::encodeName(dir.path());
    ASSERT_EQ(::mkdir(folder + "/bad\xff", 0755), 0);
    ASSERT_TRUE(testfiles::writeRawFile(folder + "/bad\xff/f", QByteArray(3, 'r')));
    ASSERT_EQ(::mkdir(folder + "/bad\xef\xbf\xbd", 0755), 0);
    ASSERT_TRUE(testfiles::writeRawFile(folder + "/bad\xef\xbf\xbd/f", QByteArray(10, 'l')));

    FolderSizeService service(300);
    const struct {
        QString path;
        qint64 bytes;
    } cases[] = {
        {PathNames::fromDisk(folder + "/bad\xff"), 3},
        {dir.path() + QStringLiteral("/bad\uFFFD"), 10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(PathNames::displayed(c.path).toStdString());
        std::optional<std::optional<qint64>> answer;
        service.size(c.path, false, nullptr, [&](std::optional<qint64> bytes) { answer = bytes; });
        ASSERT_TRUE(testutil::waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, std::optional<qint64>(c.bytes));
    }
}

} // namespace
