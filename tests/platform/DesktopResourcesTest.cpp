#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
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
    const QString path = QStringLiteral(QUILLON_RESOURCES_DIR "/quillon.desktop");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QList<QByteArray> lines = file.readAll().split('\n');
    EXPECT_EQ(lines.value(0), QByteArray("[Desktop Entry]"));
    for (const char *line :
         {"Type=Application", "Name=Quillon", "Exec=quillon %U", "Icon=quillon", "MimeType=inode/directory;"})
        EXPECT_TRUE(lines.contains(QByteArray(line))) << line;
}

// Desktops skip or misfile an entry their validator rejects; a hint (two main
// categories) puts the program twice in some menus.
TEST(DesktopResources, DesktopEntryValidatesWithoutErrorsOrHints)
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed (desktop-file-utils)";
    const QString path = QStringLiteral(QUILLON_RESOURCES_DIR "/quillon.desktop");
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(validator, {path});
    ASSERT_TRUE(process.waitForFinished(30000));
    const QString output = QString::fromUtf8(process.readAll());
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.trimmed().isEmpty()) << output.toStdString();
}
