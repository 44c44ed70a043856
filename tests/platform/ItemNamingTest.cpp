#include "platform/ItemNaming.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
    if (fd < 0)
        return "<missing>";
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return n < 0 ? QByteArray("<unreadable>") : QByteArray(buffer, int(n));
}

TEST(ItemNamingTest, AnItemWhoseNameIsNotTextIsNeverConfusedWithItsLookAlike)
{
    // "a\xff" lists as "a\uFFFD", which encodes back to the name of another
    // file; renaming the listed item must fail and touch neither.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path());
    writeRaw(folder + "/a\xff", "raw");
    writeRaw(folder + "/a\xef\xbf\xbd", "look-alike");
    const QString listed = dir.path() + "/" + QFile::decodeName(QByteArray("a\xff"));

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

} // namespace
