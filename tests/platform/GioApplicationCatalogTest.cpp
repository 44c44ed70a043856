#include "platform/GioApplicationCatalog.h"

#include "ChildProcess.h"
#include "app/OpenWithService.h"
#include "platform/PathNames.h"
#include "support/HangingStat.h"
#include "support/TestFiles.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

// GIO reads the desktop entries and mimeapps.list once per process, from the
// XDG folders of its environment. So the checks run in a child started with a
// fixture set of entries as its whole world.

namespace {

bool writeFile(const QString &path, const QByteArray &content, bool executable = false)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(content);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeUser);
    return true;
}

QByteArray desktopEntry(const QString &name, const QString &exec, const QString &mimeTypes)
{
    return QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\nMimeType=%3\nIcon=text-editor\n")
        .arg(name, exec, mimeTypes)
        .toUtf8();
}

QString sourceResource(const QString &name)
{
    return QDir::cleanPath(QStringLiteral(QUILLON_RESOURCES_DIR "/") + name);
}

// The logs the recording launcher wrote: one file per started process, its
// arguments one per line.
QStringList launchLogs(const QString &directory)
{
    QStringList logs;
    const QStringList names = QDir(directory).entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        QFile file(directory + QLatin1Char('/') + name);
        if (file.open(QIODevice::ReadOnly))
            logs.append(QString::fromUtf8(file.readAll()));
    }
    logs.sort();
    return logs;
}

std::string names(const QList<ApplicationInfo> &apps)
{
    QStringList result;
    for (const ApplicationInfo &app : apps)
        result.append(app.name);
    return result.join(QStringLiteral(", ")).toStdString();
}

void runChecks(const QString &root)
{
    const QString files = root + QStringLiteral("/files");
    const QString logs = root + QStringLiteral("/logs");
    const QString notes = files + QStringLiteral("/notes.txt");
    const QString second = files + QStringLiteral("/second.txt");
    const QString blob = files + QStringLiteral("/blob.qqqunknown");
    const QString folder = files + QStringLiteral("/folder");

    GioApplicationCatalog gio;
    EXPECT_EQ(gio.contentType(notes), QStringLiteral("text/plain"));
    EXPECT_EQ(gio.contentType(folder), QStringLiteral("inode/directory"));
    EXPECT_EQ(gio.contentType(blob), QStringLiteral("application/octet-stream"));

    // Sorted by name, numbers by value, case ignored; the default is listed.
    const QList<ApplicationInfo> textApps = OpenWithService::applications(notes);
    EXPECT_EQ(names(textApps), "App 9, App 10, broken, zed editor");
    const std::optional<ApplicationInfo> textDefault = OpenWithService::defaultApplication(notes);
    ASSERT_TRUE(textDefault.has_value());
    EXPECT_EQ(textDefault->id, QStringLiteral("app-ten.desktop"));
    EXPECT_EQ(textDefault->name, QStringLiteral("App 10"));
    EXPECT_EQ(textDefault->iconName, QStringLiteral("text-editor"));
    EXPECT_TRUE(textDefault->desktopFilePath.endsWith(QStringLiteral("/applications/app-ten.desktop")));

    // Our own entry offers to open folders.
    const std::optional<ApplicationInfo> folderDefault = OpenWithService::defaultApplication(folder);
    ASSERT_TRUE(folderDefault.has_value());
    EXPECT_EQ(folderDefault->id, QStringLiteral("quillon.desktop"));
    EXPECT_EQ(folderDefault->name, QStringLiteral("Quillon"));
    EXPECT_EQ(folderDefault->iconName, QStringLiteral("quillon"));

    // Nothing opens the unknown file: a clear error, no launch.
    EXPECT_TRUE(OpenWithService::applications(blob).isEmpty());
    const QList<OpenWithError> none = OpenWithService::open({blob});
    ASSERT_EQ(none.size(), 1);
    EXPECT_EQ(none.at(0).code, OpenWithError::Code::NoApplication);
    EXPECT_EQ(none.at(0).path, blob);
    EXPECT_TRUE(none.at(0).description.contains(QStringLiteral("blob.qqqunknown")));

    // Default applications: one process per item.
    EXPECT_TRUE(OpenWithService::open({notes, second}).isEmpty());
    ASSERT_TRUE(testutil::waitUntil([&] { return launchLogs(logs).size() == 2; }));
    EXPECT_EQ(launchLogs(logs),
              (QStringList{QStringLiteral("ten\n") + notes + QLatin1Char('\n'),
                           QStringLiteral("ten\n") + second + QLatin1Char('\n')}));

    // A chosen application: one process with every item, in order.
    EXPECT_TRUE(OpenWithService::open({second, notes}, QStringLiteral("app-nine.desktop")).isEmpty());
    ASSERT_TRUE(testutil::waitUntil([&] { return launchLogs(logs).size() == 3; }));
    EXPECT_TRUE(
        launchLogs(logs).contains(QStringLiteral("nine\n") + second + QLatin1Char('\n') + notes + QLatin1Char('\n')));

    // An application that cannot start, and one that is gone.
    const QList<OpenWithError> broken = OpenWithService::open({notes}, QStringLiteral("broken.desktop"));
    ASSERT_EQ(broken.size(), 1);
    EXPECT_EQ(broken.at(0).code, OpenWithError::Code::LaunchFailed);
    EXPECT_FALSE(broken.at(0).description.isEmpty());
    const QList<OpenWithError> gone = OpenWithService::open({notes}, QStringLiteral("no-such-app.desktop"));
    ASSERT_EQ(gone.size(), 1);
    EXPECT_EQ(gone.at(0).code, OpenWithError::Code::ApplicationNotFound);
    EXPECT_EQ(launchLogs(logs).size(), 3);
}

} // namespace

TEST(GioApplicationCatalog, ListsDefaultsAndLaunchesFromTheDesktopEntries)
{
    if (childprocess::isChild())
        return runChecks(qEnvironmentVariable("QUILLON_TEST_FIXTURE"));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    for (const char *sub : {"data/applications", "home/applications", "config", "etc", "bin", "files/folder", "logs"})
        ASSERT_TRUE(QDir().mkpath(root + QLatin1Char('/') + QLatin1String(sub)));
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/share/mime"), root + QStringLiteral("/data/mime")));

    // The launcher records its arguments; the entries differ by a tag.
    const QString recorder = root + QStringLiteral("/bin/record");
    ASSERT_TRUE(writeFile(recorder,
                          QStringLiteral("#!/bin/sh\nout=%1/logs\nprintf '%s\\n' \"$@\" > \"$out/.$$\" && "
                                         "/bin/mv \"$out/.$$\" \"$out/$$.log\"\n")
                              .arg(root)
                              .toUtf8(),
                          true));
    // Present, so the entry is listed; it asks for a terminal, and the
    // child's PATH holds none, so it cannot be started.
    ASSERT_TRUE(writeFile(root + QStringLiteral("/bin/broken"), "#!/bin/sh\nexit 0\n", true));
    // Our installed entry names "quillon" as TryExec: it must be on the PATH.
    ASSERT_TRUE(writeFile(root + QStringLiteral("/bin/quillon"), "#!/bin/sh\nexit 0\n", true));

    const QString apps = root + QStringLiteral("/data/applications/");
    ASSERT_TRUE(writeFile(apps + QStringLiteral("app-ten.desktop"),
                          desktopEntry(QStringLiteral("App 10"), recorder + QStringLiteral(" ten %F"),
                                       QStringLiteral("text/plain;"))));
    ASSERT_TRUE(writeFile(apps + QStringLiteral("app-nine.desktop"),
                          desktopEntry(QStringLiteral("App 9"), recorder + QStringLiteral(" nine %F"),
                                       QStringLiteral("text/plain;"))));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/home/applications/zed.desktop"),
                          desktopEntry(QStringLiteral("zed editor"), recorder + QStringLiteral(" zed %F"),
                                       QStringLiteral("text/plain;"))));
    ASSERT_TRUE(writeFile(apps + QStringLiteral("broken.desktop"),
                          desktopEntry(QStringLiteral("broken"), root + QStringLiteral("/bin/broken %F"),
                                       QStringLiteral("text/plain;"))
                              + "Terminal=true\n"));
    ASSERT_TRUE(
        QFile::copy(sourceResource(QStringLiteral("quillon.desktop")), apps + QStringLiteral("quillon.desktop")));
    // The type index that update-desktop-database keeps beside the entries.
    ASSERT_TRUE(writeFile(apps + QStringLiteral("mimeinfo.cache"),
                          "[MIME Cache]\ntext/plain=app-ten.desktop;app-nine.desktop;broken.desktop;\n"
                          "inode/directory=quillon.desktop;\n"));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/home/applications/mimeinfo.cache"),
                          "[MIME Cache]\ntext/plain=zed.desktop;\n"));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/config/mimeapps.list"),
                          "[Default Applications]\ntext/plain=app-ten.desktop\n"));

    ASSERT_TRUE(writeFile(root + QStringLiteral("/files/notes.txt"), "hello\n"));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/files/second.txt"), "again\n"));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/files/blob.qqqunknown"), QByteArray("\x00\x01\x02\xff\xfe", 5)));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUILLON_TEST_FIXTURE"), root);
    environment.insert(QStringLiteral("XDG_DATA_DIRS"), root + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/home"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), root + QStringLiteral("/etc"));
    environment.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    // Only the fixture's programs: no terminal emulator of the machine either.
    environment.insert(QStringLiteral("PATH"), root + QStringLiteral("/bin"));

    auto child = childprocess::start(QStringLiteral("gio"), environment);
    const bool ok = childprocess::finishedWell(*child);
    EXPECT_TRUE(ok) << child->readAll().constData();
}

// A file on a mount that does not answer holds up its own lookup only: the
// catalog looks at the file itself, never inside the MIME database's one lock,
// so the kinds of every other listing and lookup are still found meanwhile.
TEST(GioApplicationCatalog, ALookupThatHangsHoldsUpNoOtherLookup)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString hanging = dir.path() + QStringLiteral("/dead");
    ASSERT_TRUE(QDir().mkpath(hanging));
    for (const QString &path : {hanging + QStringLiteral("/a.txt"), dir.path() + QStringLiteral("/b.txt"),
                                dir.path() + QStringLiteral("/script")}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(path.endsWith(QStringLiteral("script")) ? "#!/bin/sh\necho\n" : "text\n");
    }
    GioApplicationCatalog gio;
    QString hungType;
    std::thread lookup;
    {
        testutil::HangingStat mount(hanging);
        lookup = std::thread([&] { hungType = gio.contentType(hanging + QStringLiteral("/a.txt")); });
        EXPECT_TRUE(testutil::waitUntil([&] { return mount.hanging() == 1; }));
        EXPECT_EQ(gio.contentType(dir.path() + QStringLiteral("/b.txt")), QStringLiteral("text/plain"));
        EXPECT_EQ(gio.contentType(dir.path() + QStringLiteral("/script")), QStringLiteral("application/x-shellscript"));
        EXPECT_EQ(QMimeDatabase()
                      .mimeTypeForFile(dir.path() + QStringLiteral("/b.txt"), QMimeDatabase::MatchExtension)
                      .name(),
                  QStringLiteral("text/plain"));
        EXPECT_EQ(hungType, QString());
    }
    lookup.join();
    EXPECT_EQ(hungType, QStringLiteral("text/plain"));
}

// A name that is not valid UTF-8 beside its look-alike, whose name really
// holds U+FFFD: the type (which decides the open-with bar's applications) is
// read from the file named, never from the look-alike.
TEST(GioApplicationCatalog, TheTypeOfANameThatIsNotTextIsReadFromThatFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const testfiles::RawNameRemoval removal(dir.path());
    const QByteArray folder = QFile::encodeName(dir.path());
    ASSERT_TRUE(testfiles::writeRawFile(folder + "/report\xE9", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"));
    ASSERT_TRUE(testfiles::writeRawFile(folder + "/report\xEF\xBF\xBD", "plain words\n"));
    GioApplicationCatalog gio;
    EXPECT_EQ(gio.contentType(PathNames::fromDisk(folder + "/report\xE9")), QStringLiteral("application/pdf"));
    EXPECT_EQ(gio.contentType(dir.path() + QStringLiteral("/report\uFFFD")), QStringLiteral("text/plain"));
}
