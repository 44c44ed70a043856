/*
 * Checks FolderAssociationService against a real mimeapps.list in a throw-away desktop tree.
 * makeDesktop lays out system and user lists, desktop entries and stub programs under one root.
 * desktopEnvironment points the XDG variables and PATH there, so the service and xdg-mime read the
 * same files. One test makes Quillon the folder default and gives it back; the other runs
 * checkReadOnlyFolder in a child process against a read-only config folder.
 */
#include "window/FolderAssociationService.h"

#include "FakeApplicationCatalog.h"
#include "platform/ChildProcess.h"
#include "platform/MimeAppsFile.h"
#include "support/ScopedVariable.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <tuple>

#include <gtest/gtest.h>

#include <unistd.h>

// The association on real files: the desktop's own tool agrees with what was
// written, and a folder that cannot be written leaves the file untouched.

namespace {

// The user's file before any change; both tests compare the file with these bytes at the end, and
// with no inode/directory entry the system list decides.
const QByteArray original = "# my own settings\n[Default Applications]\ntext/plain=editor.desktop;\n";

using testfiles::FileMode;
using testfiles::readFile;
using testfiles::writeFile;

QString sourceResource(const QString &name)
{
    // The real quillon.desktop is copied from the folder the build names in QUILLON_RESOURCES_DIR.
    return QDir::cleanPath(QStringLiteral(QUILLON_RESOURCES_DIR "/") + name);
}

void installApplications(FakeApplicationCatalog &catalog)
{
    catalog.byType.insert(QStringLiteral("inode/directory"),
                          {FakeApplicationCatalog::app(QStringLiteral("quillon.desktop"), QStringLiteral("Quillon")),
                           FakeApplicationCatalog::app(QStringLiteral("files.desktop"), QStringLiteral("Files")),
                           FakeApplicationCatalog::app(QStringLiteral("nemo.desktop"), QStringLiteral("Nemo"))});
}

FolderAssociationService::Environment diskEnvironment(FakeApplicationCatalog &catalog)
{
    FolderAssociationService::Environment environment;
    // MimeAppsFile::userFilePath is called right here, so the XDG variables must already point
    // into the test root when the environment is built.
    environment.store = std::make_shared<MimeAppsFile>(MimeAppsFile::userFilePath());
    environment.catalog = &catalog;
    environment.ownId = QStringLiteral("quillon.desktop");
    return environment;
}

// A desktop in `root`: the system's list chooses "files.desktop"; Quillon,
// Files and Nemo are installed with programs on the PATH.
void makeDesktop(const QString &root)
{
    ASSERT_TRUE(writeFile(root + QStringLiteral("/etc/mimeapps.list"),
                          "[Default Applications]\ninode/directory=files.desktop;\n"));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/data/applications")));
    ASSERT_TRUE(QFile::copy(sourceResource(QStringLiteral("quillon.desktop")),
                            root + QStringLiteral("/data/applications/quillon.desktop")));
    ASSERT_TRUE(
        writeFile(root + QStringLiteral("/data/applications/files.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Files\nExec=files-fm %U\nMimeType=inode/directory;\n"));
    ASSERT_TRUE(
        writeFile(root + QStringLiteral("/data/applications/nemo.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Nemo\nExec=nemo-fm %U\nMimeType=inode/directory;\n"));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/bin/nemo-fm"), "#!/bin/sh\nexit 0\n", FileMode::executable));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/bin/quillon"), "#!/bin/sh\nexit 0\n", FileMode::executable));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/bin/files-fm"), "#!/bin/sh\nexit 0\n", FileMode::executable));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/config/mimeapps.list"), original));
}

QProcessEnvironment desktopEnvironment(const QString &root)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), root + QStringLiteral("/etc"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/home"));
    environment.insert(QStringLiteral("XDG_DATA_DIRS"), root + QStringLiteral("/data"));
    // root/bin comes first so the stub programs are found before any installed ones of the same
    // name.
    environment.insert(QStringLiteral("PATH"), root + QStringLiteral("/bin:/usr/bin:/bin"));
    // Without these desktop markers xdg-mime does not hand the query to a desktop's own tool and
    // reads the mimeapps.list files under the XDG folders set above.
    environment.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    environment.remove(QStringLiteral("KDE_FULL_SESSION"));
    environment.remove(QStringLiteral("DESKTOP_SESSION"));
    return environment;
}

QString xdgMimeDefault(const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("xdg-mime"),
                  {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("inode/directory")});
    // A hung tool gives a text no desktop id equals, so the comparison fails with a readable value
    // instead of stalling.
    if (!process.waitForFinished(20000))
        return QStringLiteral("<xdg-mime did not finish>");
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

void checkReadOnlyFolder(const QString &root)
{
    FakeApplicationCatalog catalog;
    installApplications(catalog);
    FolderAssociationService service(diskEnvironment(catalog));
    // Files comes from the system list in etc, as the user's file has no folder entry.
    service.refresh();
    ASSERT_EQ(service.currentHandlerName(), QStringLiteral("Files"));
    service.makeQuillonDefault();

    const QString file = root + QStringLiteral("/config/mimeapps.list");
    const QString message = service.message().value_or(QString());
    EXPECT_TRUE(message.startsWith(QStringLiteral("Could not change the folder viewer: the preferred file viewer "
                                                  "could not be saved in ")
                                   + file + QStringLiteral(" (")))
        << message.toStdString();
    EXPECT_TRUE(message.endsWith(QStringLiteral("The file was left as it was."))) << message.toStdString();
    EXPECT_EQ(readFile(file), original);
    // The config folder must hold only mimeapps.list, so the failed save left no temporary or
    // backup file beside it.
    EXPECT_EQ(QDir(root + QStringLiteral("/config")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("mimeapps.list")});
    EXPECT_EQ(service.currentHandlerName(), QStringLiteral("Files"));
    EXPECT_FALSE(service.isWorking());
}

} // namespace

TEST(FolderAssociationFile, TheDesktopsToolAgreesAndGivingBackRestoresTheBytes)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty())
        GTEST_SKIP() << "xdg-mime is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    makeDesktop(root);
    const QProcessEnvironment environment = desktopEnvironment(root);
    // The service runs in this process and reads the XDG variables from its own environment, so
    // they are set here as well; desktopEnvironment alone reaches only xdg-mime.
    testutil::ScopedVariable configHome("XDG_CONFIG_HOME",
                                        environment.value(QStringLiteral("XDG_CONFIG_HOME")).toUtf8());
    testutil::ScopedVariable configDirs("XDG_CONFIG_DIRS",
                                        environment.value(QStringLiteral("XDG_CONFIG_DIRS")).toUtf8());
    testutil::ScopedVariable dataHome("XDG_DATA_HOME", environment.value(QStringLiteral("XDG_DATA_HOME")).toUtf8());
    testutil::ScopedVariable dataDirs("XDG_DATA_DIRS", environment.value(QStringLiteral("XDG_DATA_DIRS")).toUtf8());
    testutil::ScopedVariable desktop("XDG_CURRENT_DESKTOP", std::nullopt);

    // The user's own default, set with `xdg-mime default`, in a file that
    // does not end with a new line.
    const QByteArray withUsersDefault
        = "# my own settings\n[Default Applications]\ninode/directory=nemo.desktop;\ntext/plain=editor.desktop;";
    const QString file = root + QStringLiteral("/config/mimeapps.list");
    // The first round has only the system default, Files. The second has the user's own Nemo entry
    // in a file without a final new line. In both rounds, restoring must give back the same viewer
    // and the file byte for byte.
    for (const auto &[bytes, viewer, id] :
         {std::tuple{original, "Files", "files.desktop"}, std::tuple{withUsersDefault, "Nemo", "nemo.desktop"}}) {
        ASSERT_TRUE(writeFile(file, bytes));
        FakeApplicationCatalog catalog;
        installApplications(catalog);
        FolderAssociationService service(diskEnvironment(catalog));
        service.refresh();
        EXPECT_EQ(service.currentHandlerName(), QString::fromUtf8(viewer));
        EXPECT_EQ(xdgMimeDefault(environment), QString::fromUtf8(id));

        service.makeQuillonDefault();
        EXPECT_EQ(service.message(), QStringLiteral("Quillon is now the preferred folder viewer."));
        EXPECT_EQ(service.currentHandlerName(), QStringLiteral("Quillon"));
        EXPECT_EQ(xdgMimeDefault(environment), QStringLiteral("quillon.desktop"));

        service.restoreFinder();
        EXPECT_EQ(service.message(),
                  QString::fromUtf8(viewer) + QStringLiteral(" is now the preferred folder viewer."));
        EXPECT_EQ(xdgMimeDefault(environment), QString::fromUtf8(id));
        EXPECT_EQ(readFile(file), bytes);
    }
}

TEST(FolderAssociationFile, AReadOnlyConfigFolderChangesNothing)
{
    // The same binary is started again below with this test's filter and the role variable; in
    // that child the check runs directly on the root passed in QUILLON_TEST_FIXTURE.
    if (childprocess::isChild())
        return checkReadOnlyFolder(qEnvironmentVariable("QUILLON_TEST_FIXTURE"));

    // As root the check runs as nobody, who must reach the folder whatever TMPDIR is.
    QString why;
    // As root the folder must be one nobody can reach; when none is found the test skips with the
    // reason placed in `why`.
    const std::unique_ptr<QTemporaryDir> dir
        = geteuid() == 0 ? childprocess::reachableTemporaryFolder(&why) : std::make_unique<QTemporaryDir>();
    if (!dir)
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(dir->isValid());
    const QString root = dir->path();
    makeDesktop(root);
    QProcessEnvironment environment = desktopEnvironment(root);
    environment.insert(QStringLiteral("QUILLON_TEST_FIXTURE"), root);
    environment.insert(QString::fromLatin1(childprocess::roleVariable), QStringLiteral("read-only"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    // The super-user writes into any folder: the check runs as nobody then.
    QStringList command;
    if (geteuid() == 0) {
        if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            GTEST_SKIP() << "setpriv is needed to drop privileges";
        // The tree goes to uid and gid 65534, so with privileges dropped the child owns it, yet
        // the read-only mode set below still stops its writes.
        ASSERT_EQ(QProcess::execute(QStringLiteral("chown"),
                                    {QStringLiteral("-R"), QStringLiteral("65534:65534"), root}),
                  0);
        // HOME moves into the root and XDG_RUNTIME_DIR is dropped, as the parent's runtime folder
        // belongs to root and nobody could not use it.
        environment.insert(QStringLiteral("HOME"), root);
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        command = {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                   QStringLiteral("--clear-groups")};
    }
    // Read and search for everyone, write for none: the service can neither create nor replace
    // anything in the config folder.
    ASSERT_TRUE(QFile::setPermissions(root + QStringLiteral("/config"),
                                      QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                                          | QFile::ReadOther | QFile::ExeOther));
    command << QCoreApplication::applicationFilePath()
            << QStringLiteral("--gtest_filter=") + childprocess::currentTestName();

    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The first word is setpriv when privileges are dropped, otherwise the test binary itself.
    child.start(command.takeFirst(), command);
    const bool ok = childprocess::finishedWell(child);
    EXPECT_TRUE(ok) << child.readAll().constData();
    // Checked from the parent too, so the file is seen unchanged even if the child stopped early.
    EXPECT_EQ(readFile(root + QStringLiteral("/config/mimeapps.list")), original);
    // Gives the owner write access back so the temporary folder can be removed with its contents.
    QFile::setPermissions(root + QStringLiteral("/config"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
