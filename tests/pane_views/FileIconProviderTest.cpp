#include "pane_views/FileIconProvider.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QMimeType>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

namespace {

// Icons come from names alone: a file is never opened, so neither content
// that contradicts the name nor a FIFO can change or block the answer.
TEST(FileIconProvider, TypesComeFromTheNameAloneAndAreCachedBySuffix)
{
    FileIconProvider icons;
    EXPECT_EQ(icons.mimeTypeName(QStringLiteral("Photos"), true), QStringLiteral("inode/directory"));
    EXPECT_EQ(icons.mimeTypeName(QStringLiteral("notes.txt"), false), QStringLiteral("text/plain"));
    EXPECT_EQ(icons.mimeTypeName(QStringLiteral("a.tar.gz"), false),
              icons.mimeTypeName(QStringLiteral("b.tar.gz"), false));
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

// Some types are given by whole names ("CMakeLists.txt", "meson.build",
// "pom.xml"): whichever name comes first, each keeps its own type, and so do
// the other names with its suffix. The reference is QMimeDatabase itself.
TEST(FileIconProvider, WholeNamePatternsDoNotTypeTheirSuffix)
{
    const QStringList names{QStringLiteral("CMakeLists.txt"),    QStringLiteral("notes.txt"),
                            QStringLiteral("meson.build"),       QStringLiteral("other.build"),
                            QStringLiteral("pom.xml"),           QStringLiteral("layout.xml"),
                            QStringLiteral("meson_options.txt"), QStringLiteral("Makefile.am")};
    const QMimeDatabase database;
    const auto expected
        = [&](const QString &name) { return database.mimeTypeForFile(name, QMimeDatabase::MatchExtension).name(); };
    ASSERT_NE(expected(QStringLiteral("pom.xml")), expected(QStringLiteral("layout.xml")));
    QStringList reversed = names;
    std::reverse(reversed.begin(), reversed.end());
    for (const QStringList &order : {names, reversed}) {
        FileIconProvider icons;
        for (int round = 0; round < 2; ++round) {
            for (const QString &name : order)
                EXPECT_EQ(icons.mimeTypeName(name, false), expected(name)) << name.toStdString();
        }
    }
}

} // namespace
