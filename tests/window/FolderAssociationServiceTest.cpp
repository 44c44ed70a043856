#include "window/FolderAssociationService.h"

#include "FakeApplicationCatalog.h"
#include "platform/MemoryMimeAppsStore.h"

#include <QHash>

#include <gtest/gtest.h>

namespace {

using Level = MimeAppsResolver::File::Level;
using Kind = MimeAppsResolver::File::Kind;

const QString userFile = QStringLiteral("/u/mimeapps.list");
const QString desktopFile = QStringLiteral("/u/gnome-mimeapps.list");
const QString systemFile = QStringLiteral("/s/mimeapps.list");
const QString systemIndex = QStringLiteral("/s/mimeinfo.cache");
const QByteArray systemChoosesFiles = "[Default Applications]\ninode/directory=files.desktop;\n";

// A desktop whose system files choose "Files"; Quillon and Nemo are installed.
class FolderAssociationServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        catalog.byType.insert(QStringLiteral("inode/directory"),
                              {FakeApplicationCatalog::app(QStringLiteral("quillon.desktop"), QStringLiteral("Quillon")),
                               FakeApplicationCatalog::app(QStringLiteral("files.desktop"), QStringLiteral("Files")),
                               FakeApplicationCatalog::app(QStringLiteral("nemo.desktop"), QStringLiteral("Nemo"))});
        systemFiles.insert(systemFile, systemChoosesFiles);
    }

    std::unique_ptr<FolderAssociationService> makeService(std::optional<QByteArray> user = std::nullopt,
                                                          const QString &ownId = QStringLiteral("quillon.desktop"))
    {
        store = std::make_shared<MemoryMimeAppsStore>(userFile, std::move(user));
        FolderAssociationService::Environment environment;
        environment.store = store;
        environment.catalog = &catalog;
        environment.ownId = ownId;
        environment.searchPath = [] {
            return QList<MimeAppsResolver::File>{{desktopFile, Level::User, Kind::List},
                                                 {userFile, Level::User, Kind::List},
                                                 {systemFile, Level::System, Kind::List},
                                                 {systemIndex, Level::System, Kind::Cache}};
        };
        environment.reader = [this](const QString &path) -> std::optional<QByteArray> {
            if (!systemFiles.contains(path))
                return std::nullopt;
            return systemFiles.value(path);
        };
        return std::make_unique<FolderAssociationService>(environment);
    }

    FakeApplicationCatalog catalog;
    QHash<QString, QByteArray> systemFiles;
    std::shared_ptr<MemoryMimeAppsStore> store;
};

} // namespace

TEST_F(FolderAssociationServiceTest, NamesTheConfiguredViewerAndWhatTheDesktopUses)
{
    struct Case
    {
        const char *name;
        std::optional<QByteArray> user;
        QByteArray desktopSpecific;
        const char *shown;
        bool quillon;
        bool finder;
    };
    const QList<Case> cases = {
        {"nothing of the user's", std::nullopt, {}, "Files", false, true},
        {"the later of two folder entries", QByteArray("[Default Applications]\ninode/directory=nemo.desktop;\n"
                                                       "inode/directory=quillon.desktop;\n"),
         {}, "Quillon", true, false},
        {"a key in capitals is another key", QByteArray("[Default Applications]\ninode/directory=nemo.desktop;\n"
                                                        "INODE/DIRECTORY=quillon.desktop;\n"),
         {}, "Nemo", false, false},
        {"an empty folder entry is passed over",
         QByteArray("[Default Applications]\ninode/directory=nemo.desktop;\ninode/directory=\n"), {},
         "Nemo (the desktop uses Files)", false, false},
        // The desktop looks at associations only when no file names a default.
        {"an association below the system's default",
         QByteArray("[Added Associations]\ninode/directory=quillon.desktop;nemo.desktop;\n"), {}, "Files", false, true},
        {"a handler that is not installed", QByteArray("[Default Applications]\ninode/directory=gone.desktop;\n"), {},
         "gone.desktop (the desktop uses Files)", false, false},
        {"a desktop-specific list of the user's overrides the file",
         QByteArray("[Default Applications]\ninode/directory=quillon.desktop;\n"),
         "[Default Applications]\ninode/directory=nemo.desktop;\n", "Quillon (the desktop uses Nemo)", true, false},
    };
    for (const Case &c : cases) {
        systemFiles.remove(desktopFile);
        if (!c.desktopSpecific.isEmpty())
            systemFiles.insert(desktopFile, c.desktopSpecific);
        auto service = makeService(c.user);
        EXPECT_EQ(service->currentHandlerName(), QStringLiteral("Checking\u2026"));
        EXPECT_FALSE(service->isQuillonDefault());
        EXPECT_FALSE(service->isFinderDefault());
        service->refresh();
        EXPECT_EQ(service->currentHandlerName(), QString::fromUtf8(c.shown)) << c.name;
        EXPECT_EQ(service->isQuillonDefault(), c.quillon) << c.name;
        EXPECT_EQ(service->isFinderDefault(), c.finder) << c.name;
        EXPECT_EQ(service->systemFileManagerName(), QStringLiteral("Files")) << c.name;
        EXPECT_FALSE(service->message().has_value()) << c.name;
    }
}

TEST_F(FolderAssociationServiceTest, UsingQuillonAndGivingItBackLeavesTheFileAsItWas)
{
    const QList<std::optional<QByteArray>> originals = {
        std::nullopt,
        QByteArray("# my own settings\n[Default Applications]\ntext/plain=gedit.desktop;\n\n"
                   "[Added Associations]\ninode/directory=nemo.desktop;\ntext/plain=gedit.desktop;\n"),
        QByteArray("[Default Applications]\r\ntext/plain=gedit.desktop;\r\n\r\n[Removed Associations]\r\n"
                   "text/html=x.desktop;\r\n"),
    };
    for (const std::optional<QByteArray> &original : originals) {
        auto service = makeService(original);
        service->refresh();
        ASSERT_TRUE(service->canMakeQuillonDefault());

        service->makeQuillonDefault();
        EXPECT_EQ(service->message(), QStringLiteral("Quillon is now the preferred folder viewer."));
        EXPECT_EQ(service->currentHandlerName(), QStringLiteral("Quillon"));
        EXPECT_TRUE(service->isQuillonDefault());
        EXPECT_FALSE(service->isFinderDefault());
        EXPECT_FALSE(service->isWorking());
        const MimeAppsList written(store->bytes().value_or(QByteArray()));
        EXPECT_EQ(written.value(QStringLiteral("Default Applications"), QStringLiteral("inode/directory")),
                  QStringLiteral("quillon.desktop;"));
        EXPECT_TRUE(written.value(QStringLiteral("Added Associations"), QStringLiteral("inode/directory"))
                        .value_or(QString())
                        .startsWith(QStringLiteral("quillon.desktop;")));

        service->restoreFinder();
        EXPECT_EQ(service->message(), QStringLiteral("Files is now the preferred folder viewer."));
        EXPECT_EQ(store->bytes(), original);
        EXPECT_EQ(service->currentHandlerName(), QStringLiteral("Files"));
        EXPECT_TRUE(service->isFinderDefault());
        EXPECT_FALSE(service->isQuillonDefault());
    }
}

TEST_F(FolderAssociationServiceTest, GivingBackNamesTheFileManagerWhenTheSystemAloneWouldNot)
{
    // No system default: without an entry of the user's the desktop would take
    // the first application of its index, which is Quillon.
    systemFiles.clear();
    systemFiles.insert(systemIndex, "[MIME Cache]\ninode/directory=quillon.desktop;nemo.desktop;\n");
    catalog.byType[QStringLiteral("inode/directory")].removeAt(1);
    auto service = makeService(QByteArray("[Default Applications]\ninode/directory=quillon.desktop;\n"));
    service->refresh();
    EXPECT_EQ(service->systemFileManagerName(), QStringLiteral("Nemo"));

    service->restoreFinder();
    EXPECT_EQ(service->message(), QStringLiteral("Nemo is now the preferred folder viewer."));
    EXPECT_EQ(store->bytes(), QByteArray("[Default Applications]\ninode/directory=nemo.desktop;\n"));
    EXPECT_EQ(service->currentHandlerName(), QStringLiteral("Nemo"));
    EXPECT_TRUE(service->isFinderDefault());
}

TEST_F(FolderAssociationServiceTest, AFailedWritePutsTheEarlierBytesBack)
{
    const QByteArray original = "# keep me\n[Default Applications]\ninode/directory=nemo.desktop;\n";
    const QByteArray afterViewer = original + "\n[Added Associations]\ninode/directory=quillon.desktop;\n";
    struct Case
    {
        const char *name;
        std::function<bool(int)> fails;
        const char *message;
        QByteArray left;
    };
    const QList<Case> cases = {
        {"the viewer write", [](int index) { return index == 0; },
         "Could not change the folder viewer: the preferred file viewer could not be saved in /u/mimeapps.list "
         "(No space left on device). The file was left as it was.",
         original},
        {"the handler write", [](int index) { return index == 1; },
         "Could not change the folder viewer: the folder association could not be saved in /u/mimeapps.list "
         "(No space left on device). The file was left as it was.",
         original},
        {"the handler write and the way back", [](int index) { return index >= 1; },
         "Could not change the folder viewer: the folder association could not be saved in /u/mimeapps.list "
         "(No space left on device). Its earlier contents could not be put back.",
         afterViewer},
    };
    for (const Case &c : cases) {
        auto service = makeService(original);
        service->refresh();
        store->setFailurePlan([&c](int index, const std::optional<QByteArray> &) -> std::optional<QString> {
            if (c.fails(index))
                return QStringLiteral("No space left on device");
            return std::nullopt;
        });
        service->makeQuillonDefault();
        EXPECT_EQ(service->message(), QString::fromUtf8(c.message)) << c.name;
        EXPECT_EQ(store->bytes(), c.left) << c.name;
        EXPECT_FALSE(service->isWorking()) << c.name;
        EXPECT_EQ(service->currentHandlerName(), QStringLiteral("Nemo")) << c.name;
    }

    // A file that cannot be read is never replaced.
    auto service = makeService(original);
    store->setReadError(QStringLiteral("Permission denied"));
    service->makeQuillonDefault();
    EXPECT_EQ(store->writeCount(), 0);
    EXPECT_EQ(service->message(), QStringLiteral("Could not change the folder viewer: the preferred file viewer could "
                                                 "not be saved in /u/mimeapps.list (Permission denied). The file was "
                                                 "left as it was."));
}

TEST_F(FolderAssociationServiceTest, RequestsThatCannotRunWriteNothing)
{
    // Quillon is not installed where the desktop finds it.
    catalog.byType[QStringLiteral("inode/directory")].removeFirst();
    auto notInstalled = makeService();
    notInstalled->refresh();
    EXPECT_EQ(notInstalled->installationNote(), FolderAssociationService::installationNoteText());
    EXPECT_FALSE(notInstalled->canMakeQuillonDefault());
    notInstalled->makeQuillonDefault();
    EXPECT_EQ(notInstalled->message(), FolderAssociationService::installationNoteText());
    EXPECT_EQ(store->writeCount(), 0);

    auto unpackaged = makeService(std::nullopt, QString());
    unpackaged->makeQuillonDefault();
    EXPECT_EQ(unpackaged->message(), FolderAssociationService::packagedRequiredText());
    EXPECT_EQ(store->writeCount(), 0);

    // No other application opens folders.
    systemFiles.clear();
    catalog.byType[QStringLiteral("inode/directory")] = {
        FakeApplicationCatalog::app(QStringLiteral("quillon.desktop"), QStringLiteral("Quillon"))};
    auto alone = makeService(QByteArray("[Default Applications]\ninode/directory=quillon.desktop;\n"));
    alone->refresh();
    alone->restoreFinder();
    EXPECT_EQ(alone->message(), QStringLiteral("The system file manager could not be located."));
    EXPECT_EQ(store->writeCount(), 0);
}

TEST_F(FolderAssociationServiceTest, ASecondRequestWhileWorkingIsIgnored)
{
    auto service = makeService();
    service->refresh();
    int nested = 0;
    QObject::connect(service.get(), &FolderAssociationService::isWorkingChanged, service.get(), [&] {
        if (!service->isWorking())
            return;
        ++nested;
        service->restoreFinder();
        service->makeQuillonDefault();
    });
    service->makeQuillonDefault();
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(store->writeCount(), 2);
    EXPECT_TRUE(service->isQuillonDefault());
    EXPECT_EQ(service->message(), QStringLiteral("Quillon is now the preferred folder viewer."));
}
