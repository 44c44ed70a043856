/*
 * Tests MimeAppsFile, which reads, replaces and removes a mimeapps.list, and MimeAppsResolver,
 * which orders the XDG files to search and picks a default application from them. The file tests
 * check the bytes, the mode and what else is left on disk, including writes through a relative
 * symlink. The resolver tests set the XDG variables through ScopedVariable to check the search
 * order. They drive defaultApplication with an in-memory read function and an installed list, so
 * each case decides which files exist and what they hold.
 */
#include "platform/MimeAppsFile.h"
#include "platform/MimeAppsResolver.h"

#include "support/ScopedVariable.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using testfiles::readFile;
using testfiles::writeFile;

TEST(MimeAppsFile, ReplacesTheFileKeepingItsModeAndCreatesTheFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("config/mimeapps.list"));

    MimeAppsFile file(path);
    // An absent file gives neither bytes nor an error: a missing file is not a failure.
    EXPECT_FALSE(file.read().bytes.has_value());
    EXPECT_FALSE(file.read().error.has_value());
    // The write must create the missing config folder. An empty optional means success.
    ASSERT_FALSE(file.write(QByteArray("[Default Applications]\n")).has_value());
    EXPECT_EQ(readFile(path), QByteArray("[Default Applications]\n"));

    // Mode 0640 is set by hand. The next write replaces the file and must keep that mode.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    ASSERT_FALSE(file.write(QByteArray("x=y\n")).has_value());
    EXPECT_EQ(file.read().bytes, QByteArray("x=y\n"));
    // Masks to the owner, group and other bits, leaving out the ReadUser-style bits that QFile
    // reports for the current user.
    const QFile::Permissions modeBits = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFile::permissions(path) & modeBits, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);

    // Writing nullopt removes the file.
    ASSERT_FALSE(file.write(std::nullopt).has_value());
    EXPECT_FALSE(QFileInfo::exists(path));
    // Only the file went: nothing was left beside it.
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("config")))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .isEmpty());
}

TEST(MimeAppsFile, WritesThroughALinkAndKeepsTheLink)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("dotfiles/mimeapps.list"));
    const QString link = dir.filePath(QStringLiteral("config/mimeapps.list"));
    ASSERT_TRUE(writeFile(target, "[Default Applications]\n"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("config"))));
    // A relative link, as dotfile managers make them.
    ASSERT_TRUE(QFile::link(QStringLiteral("../dotfiles/mimeapps.list"), link));

    MimeAppsFile file(link);
    // The relative target resolves against the link's folder, so config/../dotfiles/mimeapps.list
    // becomes dotfiles/mimeapps.list.
    EXPECT_EQ(MimeAppsFile::writeTarget(link), target);
    ASSERT_FALSE(file.write(QByteArray("[Default Applications]\ninode/directory=q;\n")).has_value());
    // Replacing writes the target's contents; the link itself is not turned into a regular file.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFile(target), QByteArray("[Default Applications]\ninode/directory=q;\n"));

    // Removing a linked file empties its target and keeps the link working.
    ASSERT_FALSE(file.write(std::nullopt).has_value());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(target));
    // Removal through a link leaves an empty target rather than deleting it, so the link does not
    // dangle.
    EXPECT_EQ(readFile(target), QByteArray());
}

TEST(MimeAppsResolver, FollowsTheDesktopsOrderOfFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    testutil::ScopedVariable configHome("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toUtf8());
    // The relative entry in XDG_CONFIG_DIRS is dropped from the search path.
    testutil::ScopedVariable configDirs("XDG_CONFIG_DIRS", (root + QStringLiteral("/etc:relative/ignored")).toUtf8());
    testutil::ScopedVariable dataHome("XDG_DATA_HOME", (root + QStringLiteral("/home")).toUtf8());
    testutil::ScopedVariable dataDirs("XDG_DATA_DIRS", (root + QStringLiteral("/data")).toUtf8());
    // The value is split on the colon and lowercased to ubuntu and gnome. Each of these prefixes
    // its own mimeapps.list, in that order, ahead of the plain one.
    testutil::ScopedVariable desktop("XDG_CURRENT_DESKTOP", QByteArray("ubuntu:GNOME"));

    using Level = MimeAppsResolver::File::Level;
    using Kind = MimeAppsResolver::File::Kind;
    // Sixteen files in all. The config home comes first, then the config dirs, then the
    // applications folders of the data home and data dirs, which also hold defaults.list. The two
    // mimeinfo.cache indexes come last, user before system. The homes are User level and the dirs
    // System.
    const QList<MimeAppsResolver::File> expected = {
        {root + QStringLiteral("/config/ubuntu-mimeapps.list"), Level::User, Kind::List},
        {root + QStringLiteral("/config/gnome-mimeapps.list"), Level::User, Kind::List},
        {root + QStringLiteral("/config/mimeapps.list"), Level::User, Kind::List},
        {root + QStringLiteral("/etc/ubuntu-mimeapps.list"), Level::System, Kind::List},
        {root + QStringLiteral("/etc/gnome-mimeapps.list"), Level::System, Kind::List},
        {root + QStringLiteral("/etc/mimeapps.list"), Level::System, Kind::List},
        {root + QStringLiteral("/home/applications/ubuntu-mimeapps.list"), Level::User, Kind::List},
        {root + QStringLiteral("/home/applications/gnome-mimeapps.list"), Level::User, Kind::List},
        {root + QStringLiteral("/home/applications/mimeapps.list"), Level::User, Kind::List},
        {root + QStringLiteral("/home/applications/defaults.list"), Level::User, Kind::List},
        {root + QStringLiteral("/data/applications/ubuntu-mimeapps.list"), Level::System, Kind::List},
        {root + QStringLiteral("/data/applications/gnome-mimeapps.list"), Level::System, Kind::List},
        {root + QStringLiteral("/data/applications/mimeapps.list"), Level::System, Kind::List},
        {root + QStringLiteral("/data/applications/defaults.list"), Level::System, Kind::List},
        {root + QStringLiteral("/home/applications/mimeinfo.cache"), Level::User, Kind::Cache},
        {root + QStringLiteral("/data/applications/mimeinfo.cache"), Level::System, Kind::Cache},
    };
    EXPECT_EQ(MimeAppsResolver::searchPath(), expected);
    EXPECT_EQ(MimeAppsResolver::currentDesktops(), (QStringList{QStringLiteral("ubuntu"), QStringLiteral("gnome")}));
}

TEST(MimeAppsResolver, TakesTheFirstInstalledDefaultThenAssociationsThenTheIndex)
{
    using Level = MimeAppsResolver::File::Level;
    using Kind = MimeAppsResolver::File::Kind;
    // The order matters: the gnome-specific user file is consulted before the plain user file, and
    // the cache is consulted last.
    const QList<MimeAppsResolver::File> files = {
        {QStringLiteral("/u/gnome-mimeapps.list"), Level::User, Kind::List},
        {QStringLiteral("/u/mimeapps.list"), Level::User, Kind::List},
        {QStringLiteral("/s/mimeapps.list"), Level::System, Kind::List},
        {QStringLiteral("/s/mimeinfo.cache"), Level::System, Kind::Cache},
    };
    const QStringList installed = {QStringLiteral("files.desktop"), QStringLiteral("quillon.desktop"),
                                   QStringLiteral("nemo.desktop"), QStringLiteral("cached.desktop")};
    // Only these four ids count as installed; gone.desktop stands for one that is not.
    const auto isInstalled = [&](const QString &id) { return installed.contains(id); };
    const QString type = QStringLiteral("inode/directory");

    struct Case {
        const char *name;
        QHash<QString, QByteArray> files;
        bool systemOnly;
        const char *id; // "" for none
        const char *file;
    };
    // Traced case: the user file names only gone.desktop, and the system file names gone.desktop
    // then files.desktop. Both gone entries are passed over, so files.desktop from
    // /s/mimeapps.list wins.
    const QList<Case> cases = {
        {"the user's file wins over the system's",
         {{QStringLiteral("/u/mimeapps.list"), "[Default Applications]\ninode/directory=quillon.desktop;\n"},
          {QStringLiteral("/s/mimeapps.list"), "[Default Applications]\ninode/directory=files.desktop;\n"}},
         false,
         "quillon.desktop",
         "/u/mimeapps.list"},
        {"a desktop-specific file overrides it",
         {{QStringLiteral("/u/gnome-mimeapps.list"), "[Default Applications]\ninode/directory=nemo.desktop;\n"},
          {QStringLiteral("/u/mimeapps.list"), "[Default Applications]\ninode/directory=quillon.desktop;\n"}},
         false,
         "nemo.desktop",
         "/u/gnome-mimeapps.list"},
        {"an application that is not installed is passed over",
         {{QStringLiteral("/u/mimeapps.list"), "[Default Applications]\ninode/directory=gone.desktop;\n"},
          {QStringLiteral("/s/mimeapps.list"),
           "[Default Applications]\ninode/directory=gone.desktop;files.desktop;\n"}},
         false,
         "files.desktop",
         "/s/mimeapps.list"},
        {"associations before the index",
         {{QStringLiteral("/u/mimeapps.list"), "[Added Associations]\ninode/directory=nemo.desktop;\n"},
          {QStringLiteral("/s/mimeinfo.cache"), "[MIME Cache]\ninode/directory=cached.desktop;\n"}},
         false,
         "nemo.desktop",
         "/u/mimeapps.list"},
        {"the index last",
         {{QStringLiteral("/s/mimeinfo.cache"), "[MIME Cache]\ninode/directory=quillon.desktop;cached.desktop;\n"}},
         false,
         "quillon.desktop",
         "/s/mimeinfo.cache"},
        {"the system alone leaves the user's files out",
         {{QStringLiteral("/u/mimeapps.list"), "[Default Applications]\ninode/directory=quillon.desktop;\n"},
          {QStringLiteral("/s/mimeinfo.cache"), "[MIME Cache]\ninode/directory=quillon.desktop;cached.desktop;\n"}},
         true,
         "cached.desktop",
         "/s/mimeinfo.cache"},
        {"nothing anywhere", {}, false, "", ""},
    };
    for (const Case &c : cases) {
        // Files missing from the case's map read as nullopt, as an absent file would.
        const auto read = [&](const QString &path) -> std::optional<QByteArray> {
            if (!c.files.contains(path))
                return std::nullopt;
            return c.files.value(path);
        };
        // Only the system-only case excludes quillon.desktop. There the user file is skipped for
        // its level and the index's first entry for the exclusion, which leaves cached.desktop.
        const QStringList excluded = c.systemOnly ? QStringList{QStringLiteral("quillon.desktop")} : QStringList();
        const auto choice
            = MimeAppsResolver::defaultApplication(type, files, read, isInstalled, c.systemOnly, excluded);
        // An empty id marks the case that expects no choice at all.
        if (QByteArray(c.id).isEmpty()) {
            EXPECT_FALSE(choice.has_value()) << c.name;
            continue;
        }
        ASSERT_TRUE(choice.has_value()) << c.name;
        EXPECT_EQ(choice->id, QString::fromUtf8(c.id)) << c.name;
        // The file the choice came from is checked too, which tells which level supplied it.
        EXPECT_EQ(choice->file, QString::fromUtf8(c.file)) << c.name;
    }
}
