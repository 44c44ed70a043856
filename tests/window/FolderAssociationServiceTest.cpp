/*
 * Tests FolderAssociationService, which reads which application opens folders (inode/directory),
 * can make the own application that handler, and can give the role back. Each test builds a
 * service from an Environment. The Environment holds an in-memory store with the user's
 * mimeapps.list, a fake catalog of installed applications, a fixed search path, and a reader that
 * serves the other listed files from a hash. refresh() fills the shown handler name and the two
 * flags, while makeQuillonDefault() and restoreFinder() write through the store and set message().
 * A taking followed by a give-back must return the user's file byte for byte, and a UserDefaults
 * ini can carry the record of a taking from one service instance to the next.
 */
#include "window/FolderAssociationService.h"

#include "FakeApplicationCatalog.h"
#include "platform/UserDefaults.h"
#include "support/MemoryMimeAppsStore.h"

#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Level = MimeAppsResolver::File::Level;
using Kind = MimeAppsResolver::File::Kind;

// The paths serve only as keys: userFile belongs to the store, and the other three are looked up
// in systemFiles by the reader.
const QString userFile = QStringLiteral("/u/mimeapps.list");
const QString desktopFile = QStringLiteral("/u/gnome-mimeapps.list");
const QString systemFile = QStringLiteral("/s/mimeapps.list");
const QString systemIndex = QStringLiteral("/s/mimeinfo.cache");
// The system default names files.desktop, and every test starts from it unless it clears
// systemFiles.
const QByteArray systemChoosesFiles = "[Default Applications]\ninode/directory=files.desktop;\n";

// A desktop whose system files choose "Files"; Quillon and Nemo are installed.
class FolderAssociationServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Catalog order is quillon, files, nemo, and tests rely on it when they remove entries by
        // position: removeAt(1) drops files and removeFirst drops quillon.
        catalog.byType.insert(QStringLiteral("inode/directory"),
                              {FakeApplicationCatalog::app(QStringLiteral("quillon.desktop"),
                                                           QStringLiteral("Quillon")),
                               FakeApplicationCatalog::app(QStringLiteral("files.desktop"), QStringLiteral("Files")),
                               FakeApplicationCatalog::app(QStringLiteral("nemo.desktop"), QStringLiteral("Nemo"))});
        // Only the system list exists at first; the desktop-specific list and the index are added
        // by the tests that need them.
        systemFiles.insert(systemFile, systemChoosesFiles);
    }

    // Each call replaces the store with a fresh one holding user, where nullopt means no user
    // file, so bytes and write counts from an earlier store do not carry over.
    std::unique_ptr<FolderAssociationService> makeService(std::optional<QByteArray> user = std::nullopt,
                                                          const QString &ownId = QStringLiteral("quillon.desktop"))
    {
        store = std::make_shared<MemoryMimeAppsStore>(userFile, std::move(user));
        return makeServiceOnStore(ownId);
    }

    // A service on the current store, as in a later run.
    std::unique_ptr<FolderAssociationService> makeServiceOnStore(const QString &ownId
                                                                 = QStringLiteral("quillon.desktop"),
                                                                 std::shared_ptr<UserDefaults> defaults = nullptr)
    {
        // Builds the service on the current store without replacing it, so a second service sees
        // what the first one left. defaults stays null unless a test passes a UserDefaults whose
        // ini file can outlive the service.
        FolderAssociationService::Environment environment;
        environment.defaults = std::move(defaults);
        environment.store = store;
        environment.catalog = &catalog;
        environment.ownId = ownId;
        // The search order is the desktop-specific list, then the user's list, the system list and
        // the system index. The override cases rely on the desktop list coming before the user's.
        environment.searchPath = [] {
            return QList<MimeAppsResolver::File>{{desktopFile, Level::User, Kind::List},
                                                 {userFile, Level::User, Kind::List},
                                                 {systemFile, Level::System, Kind::List},
                                                 {systemIndex, Level::System, Kind::Cache}};
        };
        // The reader answers only for paths in systemFiles and returns nullopt for any other path,
        // including userFile, whose bytes come from the store.
        environment.reader = [this](const QString &path) -> std::optional<QByteArray> {
            if (!systemFiles.contains(path))
                return std::nullopt;
            return systemFiles.value(path);
        };
        return std::make_unique<FolderAssociationService>(environment);
    }

    // Tests that loop change systemFiles and store between rounds, so each round must set whatever
    // it relies on.
    FakeApplicationCatalog catalog;
    QHash<QString, QByteArray> systemFiles;
    std::shared_ptr<MemoryMimeAppsStore> store;
};

} // namespace

// Each case gives the user's file and an optional desktop-specific list. It expects the shown
// name, the two flags, and that the desktop's file manager stays Files.
TEST_F(FolderAssociationServiceTest, NamesTheConfiguredViewerAndWhatTheDesktopUses)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> user;
        QByteArray desktopSpecific;
        // shown is what the user's file names, given by catalog name or by raw id when the
        // application is not installed. When the desktop's actual choice differs, it is added in
        // brackets.
        const char *shown;
        bool quillon;
        // Both flags follow the shown handler, not the desktop's. In the desktop-specific case
        // quillon is true although the desktop uses Nemo, and in the empty-entry case finder is
        // false although the desktop uses Files.
        bool finder;
    };
    // In the empty-entry case the name comes from the earlier nemo entry, while the desktop is
    // expected to fall back to the system's Files. The key-case test shows that INODE/DIRECTORY
    // does not replace the lowercase entry.
    const QList<Case> cases = {
        {"nothing of the user's", std::nullopt, {}, "Files", false, true},
        {"the later of two folder entries",
         QByteArray("[Default Applications]\ninode/directory=nemo.desktop;\n"
                    "inode/directory=quillon.desktop;\n"),
         {},
         "Quillon",
         true,
         false},
        {"a key in capitals is another key",
         QByteArray("[Default Applications]\ninode/directory=nemo.desktop;\n"
                    "INODE/DIRECTORY=quillon.desktop;\n"),
         {},
         "Nemo",
         false,
         false},
        {"an empty folder entry is passed over",
         QByteArray("[Default Applications]\ninode/directory=nemo.desktop;\ninode/directory=\n"),
         {},
         "Nemo (the desktop uses Files)",
         false,
         false},
        // The desktop looks at associations only when no file names a default.
        {"an association below the system's default",
         QByteArray("[Added Associations]\ninode/directory=quillon.desktop;nemo.desktop;\n"),
         {},
         "Files",
         false,
         true},
        {"a handler that is not installed",
         QByteArray("[Default Applications]\ninode/directory=gone.desktop;\n"),
         {},
         "gone.desktop (the desktop uses Files)",
         false,
         false},
        {"a desktop-specific list of the user's overrides the file",
         QByteArray("[Default Applications]\ninode/directory=quillon.desktop;\n"),
         "[Default Applications]\ninode/directory=nemo.desktop;\n", "Quillon (the desktop uses Nemo)", true, false},
    };
    // The desktop list is removed on every round because systemFiles outlives the rounds, so only
    // a case with desktopSpecific sees one.
    for (const Case &c : cases) {
        systemFiles.remove(desktopFile);
        if (!c.desktopSpecific.isEmpty())
            systemFiles.insert(desktopFile, c.desktopSpecific);
        auto service = makeService(c.user);
        // Before refresh the service reports the checking text and both flags false, whatever the
        // files hold.
        EXPECT_EQ(service->currentHandlerName(), QStringLiteral("Checking\u2026"));
        EXPECT_FALSE(service->isQuillonDefault());
        EXPECT_FALSE(service->isFinderDefault());
        service->refresh();
        EXPECT_EQ(service->currentHandlerName(), QString::fromUtf8(c.shown)) << c.name;
        EXPECT_EQ(service->isQuillonDefault(), c.quillon) << c.name;
        EXPECT_EQ(service->isFinderDefault(), c.finder) << c.name;
        // The system list names Files, so the desktop's file manager is Files whatever the user's
        // file holds.
        EXPECT_EQ(service->systemFileManagerName(), QStringLiteral("Files")) << c.name;
        // refresh by itself sets no message.
        EXPECT_FALSE(service->message().has_value()) << c.name;
    }
}

// The three originals are no file, an LF file with a comment and several groups, and a CRLF file.
// No file must come back as no file at all, not as an empty one.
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
        // Asserted so that a false result stops the round before any write.
        ASSERT_TRUE(service->canMakeQuillonDefault());

        service->makeQuillonDefault();
        EXPECT_EQ(service->message(), QStringLiteral("Quillon is now the preferred folder viewer."));
        EXPECT_EQ(service->currentHandlerName(), QStringLiteral("Quillon"));
        EXPECT_TRUE(service->isQuillonDefault());
        EXPECT_FALSE(service->isFinderDefault());
        EXPECT_FALSE(service->isWorking());
        // The taking writes the default entry as exactly quillon.desktop; and an Added
        // Associations entry with quillon.desktop first. Earlier associations may follow it, since
        // only the prefix is checked.
        const MimeAppsList written(store->bytes().value_or(QByteArray()));
        EXPECT_EQ(written.value(QStringLiteral("Default Applications"), QStringLiteral("inode/directory")),
                  QStringLiteral("quillon.desktop;"));
        EXPECT_TRUE(written.value(QStringLiteral("Added Associations"), QStringLiteral("inode/directory"))
                        .value_or(QString())
                        .startsWith(QStringLiteral("quillon.desktop;")));

        service->restoreFinder();
        EXPECT_EQ(service->message(), QStringLiteral("Files is now the preferred folder viewer."));
        // Byte equality covers comments, blank lines, CRLF endings and the absence of a file.
        EXPECT_EQ(store->bytes(), original);
        // All three originals lead back to Files. None names a folder default, and the nemo entry
        // under Added Associations ranks below the system's default.
        EXPECT_EQ(service->currentHandlerName(), QStringLiteral("Files"));
        EXPECT_TRUE(service->isFinderDefault());
        EXPECT_FALSE(service->isQuillonDefault());
    }
}

// restoredViewer is the handler named by the original's folder default, or Files where it names
// none. Both the message and the shown name must use it.
TEST_F(FolderAssociationServiceTest, GivingBackRestoresTheUsersOwnFileByteForByte)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> original;
        const char *restoredViewer;
    };
    // Some cases test parsing rules. The spaced key with a two-item list reads as Nemo, its first
    // item. Associations alone give Files. Of two CRLF default lines the later one, nemo, wins. A
    // missing final newline must not gain one on the way back.
    const QList<Case> cases = {
        {"no file", std::nullopt, "Files"},
        {"the user's default among other lines",
         QByteArray("[Default Applications]\ninode/directory=nemo.desktop;\ntext/plain=gedit.desktop;\n"), "Nemo"},
        {"the user's default as the only line", QByteArray("[Default Applications]\ninode/directory=nemo.desktop;\n"),
         "Nemo"},
        {"no final newline", QByteArray("[Default Applications]\ninode/directory=nemo.desktop;"), "Nemo"},
        {"no final newline, no default", QByteArray("[Default Applications]\ntext/plain=gedit.desktop;"), "Files"},
        {"comments, blank lines and other groups",
         QByteArray("# mine\n[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n# folders\n"
                    "inode/directory = nemo.desktop;files.desktop;\n\n[Removed Associations]\ntext/html=x.desktop;\n"),
         "Nemo"},
        {"associations for folders",
         QByteArray("[Added Associations]\ninode/directory=nemo.desktop;files.desktop;\ntext/plain=gedit.desktop;\n"
                    "[Default Applications]\ntext/plain=gedit.desktop;\n"),
         "Files"},
        {"two default lines and Windows line ends",
         QByteArray("[Default Applications]\r\ninode/directory=files.desktop;\r\ninode/directory=nemo.desktop;\r\n"
                    "text/plain=gedit.desktop;\r\n"),
         "Nemo"},
    };
    for (const Case &c : cases) {
        auto service = makeService(c.original);
        service->refresh();
        service->makeQuillonDefault();
        ASSERT_EQ(service->message(), QStringLiteral("Quillon is now the preferred folder viewer.")) << c.name;
        ASSERT_TRUE(service->isQuillonDefault()) << c.name;

        service->restoreFinder();
        EXPECT_EQ(store->bytes(), c.original) << c.name;
        const QString viewer = QString::fromUtf8(c.restoredViewer);
        EXPECT_EQ(service->message(), viewer + QStringLiteral(" is now the preferred folder viewer.")) << c.name;
        EXPECT_EQ(service->currentHandlerName(), viewer) << c.name;
        EXPECT_FALSE(service->isQuillonDefault()) << c.name;

        // The taking was used up: giving back again makes the desktop's file
        // manager the viewer.
        if (viewer == QStringLiteral("Nemo")) {
            // Only Nemo cases are checked again, because a Files result would look the same
            // whether or not the record was used up.
            service->restoreFinder();
            EXPECT_EQ(service->currentHandlerName(), QStringLiteral("Files")) << c.name;
        }
    }
}

// Between the taking and the give-back the test edits the stored bytes. The give-back must keep
// those edits and still restore nemo.
TEST_F(FolderAssociationServiceTest, ChangesForOtherTypesMadeInBetweenStay)
{
    const QByteArray original = "[Default Applications]\ninode/directory=nemo.desktop;\ntext/plain=gedit.desktop;\n";
    struct Case {
        const char *name;
        // change receives the bytes the taking left and returns the edited bytes, which are
        // written straight to the store.
        std::function<QByteArray(QByteArray)> change;
        QByteArray restored;
    };
    // The first two edits lie outside the lines the taking wrote, so the original comes back with
    // the edit merged in. In the third, the folder default returns after text/plain rather than in
    // its old place, and the Added Associations header stays to hold image/png.
    const QList<Case> cases = {
        // The lines the taking wrote are untouched: they are undone in place.
        {"another default changed",
         [](QByteArray bytes) { return bytes.replace("text/plain=gedit.desktop;", "text/plain=mousepad.desktop;"); },
         "[Default Applications]\ninode/directory=nemo.desktop;\ntext/plain=mousepad.desktop;\n"},
        {"a group added at the end",
         [](QByteArray bytes) { return bytes + "\n[Removed Associations]\nimage/png=x;\n"; },
         original + "\n[Removed Associations]\nimage/png=x;\n"},
        // A key added below a group header that the taking wrote: removing
        // those lines would move it into another group, so only the folder
        // entries are put back.
        {"a key added to the group the taking started",
         [](QByteArray bytes) { return bytes + "image/png=eog.desktop;\n"; },
         "[Default Applications]\ntext/plain=gedit.desktop;\ninode/directory=nemo.desktop;\n\n"
         "[Added Associations]\nimage/png=eog.desktop;\n"},
    };
    for (const Case &c : cases) {
        auto service = makeService(original);
        service->refresh();
        service->makeQuillonDefault();
        ASSERT_TRUE(service->isQuillonDefault()) << c.name;
        // The edit is written to the store directly, not through the service.
        store->setBytes(c.change(store->bytes().value_or(QByteArray())));

        service->restoreFinder();
        // On failure the actual bytes are printed in full, so the message shows where they differ.
        EXPECT_EQ(store->bytes(), c.restored) << c.name << "\n" << store->bytes().value_or("<none>").constData();
        EXPECT_EQ(service->message(), QStringLiteral("Nemo is now the preferred folder viewer.")) << c.name;
    }
}

// A real ini file in a temporary directory lets a record written by one service be read by the
// next service built on the same store.
TEST_F(FolderAssociationServiceTest, TheTakingIsRememberedInTheSettingsUntilTheUserChoosesAgain)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ini = dir.filePath(QStringLiteral("Quillon.ini"));
    const QByteArray original = "# folders in Nemo\n[Default Applications]\ninode/directory=nemo.desktop;\n";

    // The store is set directly rather than through makeService, so every service in this test
    // shares it.
    store = std::make_shared<MemoryMimeAppsStore>(userFile, original);
    {
        auto service = makeServiceOnStore(QStringLiteral("quillon.desktop"), std::make_shared<UserDefaults>(ini));
        service->refresh();
        service->makeQuillonDefault();
        ASSERT_TRUE(service->isQuillonDefault());
        // Using Quillon again (the same values written again) still gives back
        // what the file held before the first time.
        service->makeQuillonDefault();
    }
    {
        // A later run gives the role back.
        auto service = makeServiceOnStore(QStringLiteral("quillon.desktop"), std::make_shared<UserDefaults>(ini));
        // This is a new service with a new UserDefaults on the same ini. Only the ini links it to
        // the first block, so the record must have been saved there.
        service->refresh();
        service->restoreFinder();
        EXPECT_EQ(store->bytes(), original);
        EXPECT_EQ(service->currentHandlerName(), QStringLiteral("Nemo"));
    }

    // Chosen again after Quillon took the role: the earlier file no longer
    // says what to give back, and the role goes to the file manager.
    auto service = makeServiceOnStore(QStringLiteral("quillon.desktop"), std::make_shared<UserDefaults>(ini));
    service->refresh();
    service->makeQuillonDefault();
    // After the taking, the folder default is replaced by the user's own choice, other.desktop.
    MimeAppsList chosen(store->bytes().value_or(QByteArray()));
    chosen.setValue(QStringLiteral("Default Applications"), QStringLiteral("inode/directory"),
                    QStringLiteral("other.desktop;"));
    store->setBytes(chosen.bytes());
    // Because the record no longer matches, the folder entries are removed instead of restoring
    // nemo. The emptied Default Applications group goes with them, which leaves only the comment
    // line.
    service->restoreFinder();
    EXPECT_EQ(store->bytes(), QByteArray("# folders in Nemo\n"));
    EXPECT_EQ(service->message(), QStringLiteral("Files is now the preferred folder viewer."));

    // A file that named Quillon itself before is not given back to Quillon.
    store->setBytes(QByteArray("[Default Applications]\ninode/directory=quillon.desktop;\n"));
    service->makeQuillonDefault();
    service->restoreFinder();
    EXPECT_EQ(service->currentHandlerName(), QStringLiteral("Files"));
    EXPECT_FALSE(service->isQuillonDefault());
}

TEST_F(FolderAssociationServiceTest, TheGiveBackIsNamedAfterWhatItRestoresAndLeavesNoRecord)
{
    // editor.desktop is registered only for text/plain, yet the give-back names it Editor, so the
    // name lookup is not limited to folder handlers.
    catalog.byType.insert(QStringLiteral("text/plain"),
                          {FakeApplicationCatalog::app(QStringLiteral("editor.desktop"), QStringLiteral("Editor"))});
    struct Case {
        const char *name;
        std::optional<QByteArray> original;
        const char *restored;
    };
    const QList<Case> cases = {
        {"an editor of the user's", QByteArray("[Default Applications]\ninode/directory=editor.desktop;\n"), "Editor"},
        {"another file manager of the user's", QByteArray("[Default Applications]\ninode/directory=nemo.desktop;\n"),
         "Nemo"},
        {"no file", std::nullopt, "Files"},
        {"a file that named Quillon", QByteArray("[Default Applications]\ninode/directory=quillon.desktop;\n"),
         "Files"},
    };
    for (const Case &c : cases) {
        // Each case gets a fresh temporary ini, so no record from an earlier case carries over.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString ini = dir.filePath(QStringLiteral("Quillon.ini"));
        store = std::make_shared<MemoryMimeAppsStore>(userFile, c.original);
        auto service = makeServiceOnStore(QStringLiteral("quillon.desktop"), std::make_shared<UserDefaults>(ini));
        service->refresh();
        // Before any taking, restoreTargetName is the system file manager.
        EXPECT_EQ(service->restoreTargetName(), QStringLiteral("Files")) << c.name;

        service->makeQuillonDefault();
        ASSERT_TRUE(service->isQuillonDefault()) << c.name;
        const QString restored = QString::fromUtf8(c.restored);
        // After the taking it names what the give-back will restore: the original's folder
        // default, or Files when there was none or it named quillon.desktop.
        EXPECT_EQ(service->restoreTargetName(), restored) << c.name;
        EXPECT_EQ(service->systemFileManagerName(), QStringLiteral("Files")) << c.name;

        service->restoreFinder();
        EXPECT_EQ(service->message(), restored + QStringLiteral(" is now the preferred folder viewer.")) << c.name;
        EXPECT_EQ(service->currentHandlerName(), restored) << c.name;
        // The record is used up: the next give-back goes to the file manager,
        // and the settings file keeps no trace of the key.
        EXPECT_EQ(service->restoreTargetName(), QStringLiteral("Files")) << c.name;
        // The key is checked in the raw bytes as well as through UserDefaults, so a key left
        // behind with an empty value would still fail.
        QFile settings(ini);
        ASSERT_TRUE(settings.open(QIODevice::ReadOnly)) << c.name;
        EXPECT_FALSE(settings.readAll().contains(FolderAssociationService::takingKey().toUtf8())) << c.name;
        EXPECT_FALSE(UserDefaults(ini).contains(FolderAssociationService::takingKey())) << c.name;
    }
}

// The desktop-specific list is searched before the user's file and keeps naming nemo. Both the
// taking and the give-back therefore report that the desktop does not follow them, and give that
// list's path.
TEST_F(FolderAssociationServiceTest, ADesktopSpecificListThatOverridesTheChangeIsReported)
{
    systemFiles.insert(desktopFile, "[Default Applications]\ninode/directory=nemo.desktop;\n");
    auto service = makeService();
    service->refresh();
    service->makeQuillonDefault();
    EXPECT_EQ(service->message(),
              QStringLiteral("Quillon was set as the folder viewer, but /u/gnome-mimeapps.list "
                             "overrides it: the desktop opens folders with Nemo."));
    EXPECT_EQ(service->currentHandlerName(), QStringLiteral("Quillon (the desktop uses Nemo)"));

    service->restoreFinder();
    // The give-back still removes the file the taking created, even though it reports the
    // override.
    EXPECT_EQ(store->bytes(), std::nullopt);
    EXPECT_EQ(service->message(),
              QStringLiteral("Files was set as the folder viewer, but /u/gnome-mimeapps.list "
                             "overrides it: the desktop opens folders with Nemo."));

    // A desktop-specific list that names Quillon agrees with the change.
    systemFiles.insert(desktopFile, "[Default Applications]\ninode/directory=quillon.desktop;\n");
    // The same service is reused without a refresh, and it picks up the changed desktop list on
    // this call.
    service->makeQuillonDefault();
    EXPECT_EQ(service->message(), QStringLiteral("Quillon is now the preferred folder viewer."));
}

// With no system list the desktop falls back to the index, where quillon.desktop is the service's
// own. That leaves Nemo as the file manager.
TEST_F(FolderAssociationServiceTest, GivingBackNamesTheFileManagerWhenTheSystemAloneWouldNot)
{
    // No system default: without an entry of the user's the desktop would take
    // the first application of its index, which is Quillon.
    systemFiles.clear();
    systemFiles.insert(systemIndex, "[MIME Cache]\ninode/directory=quillon.desktop;nemo.desktop;\n");
    // removeAt(1) drops files.desktop, given the order SetUp used.
    catalog.byType[QStringLiteral("inode/directory")].removeAt(1);
    auto service = makeService(QByteArray("[Default Applications]\ninode/directory=quillon.desktop;\n"));
    service->refresh();
    EXPECT_EQ(service->systemFileManagerName(), QStringLiteral("Nemo"));

    // Deleting the user's entry would let the index make quillon the handler again, so the
    // give-back writes an explicit nemo default instead.
    service->restoreFinder();
    EXPECT_EQ(service->message(), QStringLiteral("Nemo is now the preferred folder viewer."));
    EXPECT_EQ(store->bytes(), QByteArray("[Default Applications]\ninode/directory=nemo.desktop;\n"));
    EXPECT_EQ(service->currentHandlerName(), QStringLiteral("Nemo"));
    EXPECT_TRUE(service->isFinderDefault());
}

// A taking makes two writes: index 0 is the Added Associations entry, reported as the preferred
// file viewer, and index 1 is the default, reported as the folder association. A failure at index
// 1 leads to a third write that puts the earlier bytes back.
TEST_F(FolderAssociationServiceTest, AFailedWritePutsTheEarlierBytesBack)
{
    const QByteArray original = "# keep me\n[Default Applications]\ninode/directory=nemo.desktop;\n";
    // afterViewer is what the store holds after write 0 alone: the association appended as a new
    // group.
    const QByteArray afterViewer = original + "\n[Added Associations]\ninode/directory=quillon.desktop;\n";
    struct Case {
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
        // The plan is called for each write with its zero-based index and bytes. Returning a
        // message makes that write fail with that text, so the third case also fails the
        // write-back at index 2.
        store->setFailurePlan([&c](int index, const std::optional<QByteArray> &) -> std::optional<QString> {
            if (c.fails(index))
                return QStringLiteral("No space left on device");
            return std::nullopt;
        });
        service->makeQuillonDefault();
        EXPECT_EQ(service->message(), QString::fromUtf8(c.message)) << c.name;
        EXPECT_EQ(store->bytes(), c.left) << c.name;
        EXPECT_FALSE(service->isWorking()) << c.name;
        // Every failure leaves the shown handler at Nemo, the original's default.
        EXPECT_EQ(service->currentHandlerName(), QStringLiteral("Nemo")) << c.name;
    }

    // A file that cannot be read is never replaced.
    auto service = makeService(original);
    store->setReadError(QStringLiteral("Permission denied"));
    service->makeQuillonDefault();
    EXPECT_EQ(store->writeCount(), 0);
    EXPECT_EQ(service->message(),
              QStringLiteral("Could not change the folder viewer: the preferred file viewer could "
                             "not be saved in /u/mimeapps.list (Permission denied). The file was "
                             "left as it was."));
}

// Each request that cannot run sets a message and leaves writeCount at zero on its own store.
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

    // With an empty ownId and no refresh, the request still fails with packagedRequiredText.
    auto unpackaged = makeService(std::nullopt, QString());
    unpackaged->makeQuillonDefault();
    EXPECT_EQ(unpackaged->message(), FolderAssociationService::packagedRequiredText());
    EXPECT_EQ(store->writeCount(), 0);

    // No other application opens folders.
    systemFiles.clear();
    catalog.byType[QStringLiteral("inode/directory")]
        = {FakeApplicationCatalog::app(QStringLiteral("quillon.desktop"), QStringLiteral("Quillon"))};
    auto alone = makeService(QByteArray("[Default Applications]\ninode/directory=quillon.desktop;\n"));
    alone->refresh();
    alone->restoreFinder();
    EXPECT_EQ(alone->message(), QStringLiteral("The system file manager could not be located."));
    EXPECT_EQ(store->writeCount(), 0);
}

// isWorkingChanged fires as work begins and again as it ends. The handler acts only while
// isWorking is true, and its nested restoreFinder and makeQuillonDefault must both be ignored.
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
    // The handler ran once, at the start. The two writes are the outer taking's pair, so neither
    // nested call wrote.
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(store->writeCount(), 2);
    EXPECT_TRUE(service->isQuillonDefault());
    EXPECT_EQ(service->message(), QStringLiteral("Quillon is now the preferred folder viewer."));
}
