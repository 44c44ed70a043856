#include "pane_views/FileIconProvider.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Icons come from names alone: a file is never opened, so neither content
// that contradicts the name nor a FIFO can change or block the answer.
TEST(FileIconProvider, TypesComeFromTheNameAloneAndAreCachedBySuffix)
{
    FileIconProvider icons;
    EXPECT_EQ(icons.mimeTypeName(QStringLiteral("Photos"), true), QStringLiteral("inode/directory"));
    EXPECT_EQ(icons.mimeTypeName(QStringLiteral("notes.txt"), false), QStringLiteral("text/plain"));
    EXPECT_EQ(icons.mimeTypeName(QStringLiteral("a.tar.gz"), false), icons.mimeTypeName(QStringLiteral("b.tar.gz"), false));
    EXPECT_EQ(icons.mimeTypeName(QStringLiteral("picture.PNG"), false), QStringLiteral("image/png"));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pipe = dir.filePath(QStringLiteral("pipe.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_EQ(icons.mimeTypeName(pipe, false), QStringLiteral("image/png"));
    QFile pngInText(dir.filePath(QStringLiteral("really-png.txt")));
    ASSERT_TRUE(pngInText.open(QIODevice::WriteOnly));
    pngInText.write("\x89PNG\r\n\x1a\n");
    pngInText.close();
    EXPECT_EQ(icons.mimeTypeName(pngInText.fileName(), false), QStringLiteral("text/plain"));

    // Every entry gets a drawable icon, whatever the theme offers.
    EXPECT_FALSE(icons.pixmap(QStringLiteral("x.unknown-ext"), false, 14, 1.0).isNull());
    EXPECT_FALSE(icons.pixmap(QStringLiteral("dir"), true, 32, 2.0).isNull());
}

} // namespace
