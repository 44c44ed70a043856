#include <QFile>
#include <QFileInfo>
#include <QSvgRenderer>

#include <gtest/gtest.h>

// The icons are compiled into a static library: they reach the program only
// when its resource object is linked in as well.
TEST(DesktopResources, IconsAreCompiledInAndDraw)
{
    for (const char *name : {":/icons/quillon.svg", ":/icons/alternative-app.svg"}) {
        const QString path = QString::fromLatin1(name);
        ASSERT_TRUE(QFile::exists(path)) << name;
        QSvgRenderer renderer(path);
        EXPECT_TRUE(renderer.isValid()) << name;
        EXPECT_FALSE(renderer.defaultSize().isEmpty()) << name;
    }
}

TEST(DesktopResources, DesktopEntryOpensFoldersWithUs)
{
    const QString path = QFileInfo(QString::fromUtf8(__FILE__)).absolutePath()
        + QStringLiteral("/../../resources/quillon.desktop");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QList<QByteArray> lines = file.readAll().split('\n');
    EXPECT_EQ(lines.value(0), QByteArray("[Desktop Entry]"));
    for (const char *line : {"Type=Application", "Name=Quillon", "Exec=quillon %U", "Icon=quillon",
                             "MimeType=inode/directory;"})
        EXPECT_TRUE(lines.contains(QByteArray(line))) << line;
}
