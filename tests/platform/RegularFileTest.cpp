#include "platform/RegularFile.h"

#include "platform/PathNames.h"

#include "support/TestFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct stat statOf(const QByteArray &path)
{
    struct stat st {
    };
    EXPECT_EQ(::stat(path.constData(), &st), 0) << path.toStdString();
    return st;
}

QByteArray contentOf(const UniqueFd &fd)
{
    QByteArray bytes(64, '\0');
    const ssize_t n = ::pread(fd.get(), bytes.data(), size_t(bytes.size()), 0);
    bytes.truncate(n < 0 ? 0 : n);
    return bytes;
}

// The open on a thread of its own, given up on after five seconds, so that an
// open that blocks fails the test instead of hanging the suite (the blocked
// thread is left behind on purpose).
std::optional<bool> opensWithin5s(const QString &path, const struct stat &listed)
{
    auto task = std::make_shared<std::packaged_task<bool()>>(
        [path, listed] { return RegularFile::openForReading(path, listed).valid(); });
    std::future<bool> result = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
        return std::nullopt;
    return result.get();
}

} // namespace

// The entry is reached by its bytes, never its look-alike, and the descriptor
// reads as usual (blocking) with the file's own stat given back.
TEST(RegularFile, OpensTheListedFileByItsBytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const testfiles::RawNameRemoval removal(dir.path());
    const testfiles::LookAlikeNames names(dir.path());
    ASSERT_TRUE(names.make());
    const QByteArray folder = PathNames::toDisk(dir.path());

    const struct stat listed = statOf(folder + testfiles::LookAlikeNames::rawName);
    struct stat opened {
    };
    const UniqueFd fd = RegularFile::openForReading(names.raw, listed, &opened);
    ASSERT_TRUE(fd.valid());
    EXPECT_EQ(contentOf(fd), "raw");
    EXPECT_EQ(opened.st_ino, listed.st_ino);
    EXPECT_EQ(::fcntl(fd.get(), F_GETFL) & O_NONBLOCK, 0);

    // The look-alike's path with the raw file's stat: another file.
    EXPECT_FALSE(RegularFile::openForReading(names.lookAlike, listed).valid());
}

// Only the regular file the stat described is opened: not one put in its place
// since, not a pipe (whose open must not wait for a writer), not a folder.
TEST(RegularFile, RefusesAnythingButTheSameRegularFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray folder = PathNames::toDisk(dir.path());
    const QString file = dir.filePath(QStringLiteral("file"));
    ASSERT_TRUE(testfiles::writeFile(file, "first"));
    const struct stat first = statOf(folder + "/file");

    ASSERT_TRUE(testfiles::writeFile(dir.filePath(QStringLiteral("other")), "second"));
    ASSERT_EQ(::rename(folder + "/other", folder + "/file"), 0);
    EXPECT_FALSE(RegularFile::openForReading(file, first).valid()) << "a file renamed over it";

    ASSERT_EQ(::unlink(folder + "/file"), 0);
    ASSERT_EQ(::mkfifo(folder + "/file", 0600), 0);
    const std::optional<bool> pipe = opensWithin5s(file, first);
    ASSERT_TRUE(pipe.has_value()) << "the open waited for a writer";
    EXPECT_FALSE(*pipe);
    EXPECT_FALSE(RegularFile::openForReading(file, statOf(folder + "/file")).valid()) << "a pipe listed as one";

    EXPECT_FALSE(RegularFile::openForReading(dir.path(), statOf(folder)).valid()) << "a folder";
    EXPECT_FALSE(RegularFile::openForReading(QString(), first).valid()) << "no path";
}
