/*
 * Drives the settings window through an app-state fixture with fake services: an in-memory
 * mimeapps store, a fake catalog listing Quillon and Files for inode/directory, a system file
 * naming files.desktop as the default, and callbacks that count relaunches and quits and capture
 * the folder chooser's start and completion. Each test calls open() to build and show a window
 * over the fixture's state, then clicks buttons or sends keys and checks labels, enabled states,
 * stored settings and counters. TearDown destroys the window before the fixture's own teardown,
 * because the window was built over *m_state.
 */
#include "window/SettingsWindow.h"

#include "FakeApplicationCatalog.h"
#include "app/AppStateTestSupport.h"
#include "support/MemoryMimeAppsStore.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

using apptest::AppStateFixture;
using panetest::TempTree;

class SettingsWindowTest : public AppStateFixture
{
protected:
    void SetUp() override
    {
        AppStateFixture::SetUp();
        tree.folder(QStringLiteral("granted"));
        // The session is stored before makeState, which builds the m_state that every window is
        // later given.
        storeSession({tree.root()}, {tree.root()});
        makeState();
        // Quillon comes first in this list, so removing the first entry, as one test does, leaves
        // Files as the only folder application.
        catalog.byType.insert(QStringLiteral("inode/directory"),
                              {FakeApplicationCatalog::app(QStringLiteral("quillon.desktop"),
                                                           QStringLiteral("Quillon")),
                               FakeApplicationCatalog::app(QStringLiteral("files.desktop"), QStringLiteral("Files"))});
    }

    void TearDown() override
    {
        window.reset();
        AppStateFixture::TearDown();
    }

    // Each call replaces both the store and the window. A given userFile is the starting content
    // of the user mimeapps.list, and nullopt means there is no user file.
    SettingsWindow &open(const std::optional<QByteArray> &userFile = std::nullopt)
    {
        store = std::make_shared<MemoryMimeAppsStore>(QStringLiteral("/u/mimeapps.list"), userFile);
        FolderAssociationService::Environment environment;
        environment.store = store;
        environment.catalog = &catalog;
        environment.ownId = QStringLiteral("quillon.desktop");
        // The user file is searched before the system one. The reader returns content only for the
        // system path, which names files.desktop, so with no user file the current viewer is
        // Files.
        environment.searchPath = [] {
            return QList<MimeAppsResolver::File>{{QStringLiteral("/u/mimeapps.list"),
                                                  MimeAppsResolver::File::Level::User},
                                                 {QStringLiteral("/s/mimeapps.list"),
                                                  MimeAppsResolver::File::Level::System}};
        };
        environment.reader = [](const QString &path) -> std::optional<QByteArray> {
            if (path == QStringLiteral("/s/mimeapps.list"))
                return QByteArray("[Default Applications]\ninode/directory=files.desktop;\n");
            return std::nullopt;
        };
        SettingsWindow::Services services;
        services.folderAssociation = environment;
        // Whatever relaunchFailure holds is returned: a message means the relaunch failed, and
        // nullopt means it succeeded.
        services.relaunch = [this]() -> std::optional<QString> {
            ++relaunches;
            return relaunchFailure;
        };
        services.quit = [this] { ++quits; };
        // No chooser is shown. The start folder and the completion callback are kept so that a
        // test can answer later, and a null dialog is returned.
        services.requestFolderAccess
            = [this](const QString &start, QObject *, std::function<void(std::optional<QString>)> done) {
                  chooserStart = start;
                  answer = std::move(done);
                  return static_cast<QDialog *>(nullptr);
              };
        window = std::make_unique<SettingsWindow>(*m_state, services);
        window->show();
        return *window;
    }

    TempTree tree;
    FakeApplicationCatalog catalog;
    std::shared_ptr<MemoryMimeAppsStore> store;
    std::unique_ptr<SettingsWindow> window;
    int relaunches = 0;
    int quits = 0;
    std::optional<QString> relaunchFailure;
    QString chooserStart;
    std::function<void(std::optional<QString>)> answer;
};

} // namespace

TEST_F(SettingsWindowTest, ScaleButtonsFollowTheLimits)
{
    SettingsWindow &w = open();
    QPushButton *smaller = w.button(QStringLiteral("Smaller"));
    QPushButton *actual = w.button(QStringLiteral("Actual Size"));
    QPushButton *larger = w.button(QStringLiteral("Larger"));
    EXPECT_EQ(w.scaleLabel()->text(), QStringLiteral("100%"));
    EXPECT_FALSE(actual->isEnabled());
    EXPECT_EQ(smaller->accessibleDescription(),
              QStringLiteral("Make the main interface smaller\nShortcut: Ctrl+\u2212"));
    larger->click();
    larger->click();
    // Two clicks take the scale from 100% to 120%, so each step is ten percent, and Actual Size
    // becomes enabled once the scale is off 100%.
    EXPECT_EQ(w.scaleLabel()->text(), QStringLiteral("120%"));
    EXPECT_TRUE(actual->isEnabled());
    for (int i = 0; i < 5; ++i)
        larger->click();
    // Five more clicks would pass 150%, but the scale stops there and Larger is disabled.
    EXPECT_EQ(w.scaleLabel()->text(), QStringLiteral("150%"));
    EXPECT_FALSE(larger->isEnabled());
    for (int i = 0; i < 8; ++i)
        smaller->click();
    // Eight steps down from 150% land exactly on 70%, the lower limit, where Smaller is disabled.
    EXPECT_EQ(w.scaleLabel()->text(), QStringLiteral("70%"));
    EXPECT_FALSE(smaller->isEnabled());
    EXPECT_TRUE(larger->isEnabled());
}

TEST_F(SettingsWindowTest, FolderSizeToggleChangesBothPanesAndIsStored)
{
    SettingsWindow &w = open();
    w.folderSizesToggle()->click();
    EXPECT_TRUE(m_state->automaticallyCalculateFolderSizes());
    EXPECT_EQ(defaults->boolValue(QStringLiteral("automaticallyCalculateFolderSizes")), true);
    // The link works in both directions: the click set the state and the stored key, and changing
    // the state directly must uncheck the box.
    m_state->setAutomaticallyCalculateFolderSizes(false);
    EXPECT_FALSE(w.folderSizesToggle()->isChecked());
}

TEST_F(SettingsWindowTest, FolderViewerButtonsFollowTheService)
{
    SettingsWindow &w = open();
    QPushButton *use = w.button(QStringLiteral("Use Quillon"));
    QPushButton *restore = w.button(QStringLiteral("Restore Files"));
    ASSERT_NE(restore, nullptr);
    EXPECT_EQ(w.currentViewerLabel()->text(), QStringLiteral("Files"));
    EXPECT_TRUE(use->isEnabled());
    EXPECT_FALSE(restore->isEnabled());
    EXPECT_FALSE(w.installationNoteLabel()->isVisibleTo(&w));

    use->click();
    EXPECT_EQ(w.currentViewerLabel()->text(), QStringLiteral("Quillon"));
    EXPECT_FALSE(use->isEnabled());
    EXPECT_TRUE(restore->isEnabled());
    EXPECT_EQ(w.folderMessageLabel()->text(), QStringLiteral("Quillon is now the preferred folder viewer."));
    restore->click();
    // With no user file before Use was clicked, Restore leaves no user file at all rather than an
    // empty one.
    EXPECT_EQ(store->bytes(), std::nullopt);
    EXPECT_EQ(w.currentViewerLabel()->text(), QStringLiteral("Files"));

    // Not installed where the desktop finds it: the note, and no button.
    window.reset();
    // With Quillon removed from the catalog, the desktop cannot find it, so the window shows the
    // installation note and the Use button is disabled.
    catalog.byType[QStringLiteral("inode/directory")].removeFirst();
    SettingsWindow &uninstalled = open();
    EXPECT_TRUE(uninstalled.installationNoteLabel()->isVisibleTo(&uninstalled));
    EXPECT_EQ(uninstalled.installationNoteLabel()->text(), FolderAssociationService::installationNoteText());
    EXPECT_FALSE(uninstalled.button(QStringLiteral("Use Quillon"))->isEnabled());
}

TEST_F(SettingsWindowTest, TheRestoreButtonNamesWhatItGivesTheRoleBackTo)
{
    catalog.byType.insert(QStringLiteral("text/plain"),
                          {FakeApplicationCatalog::app(QStringLiteral("editor.desktop"), QStringLiteral("Editor"))});
    const QByteArray original = "[Default Applications]\ninode/directory=editor.desktop;\n";
    SettingsWindow &w = open(original);
    EXPECT_EQ(w.currentViewerLabel()->text(), QStringLiteral("Editor"));
    w.button(QStringLiteral("Use Quillon"))->click();
    ASSERT_EQ(w.currentViewerLabel()->text(), QStringLiteral("Quillon"));

    // The user's own earlier choice comes back, and the button says so.
    EXPECT_EQ(w.button(QStringLiteral("Restore Files")), nullptr);
    // The restore target is the user's own earlier choice, Editor, not the system default Files.
    QPushButton *restore = w.button(QStringLiteral("Restore Editor"));
    ASSERT_NE(restore, nullptr);
    EXPECT_TRUE(restore->isEnabled());
    EXPECT_TRUE(restore->accessibleDescription().startsWith(QStringLiteral("Restore Editor as the default folder")));
    restore->click();
    // Restore writes the user file back byte for byte, and afterwards the button names Files
    // again.
    EXPECT_EQ(store->bytes(), original);
    EXPECT_EQ(w.currentViewerLabel()->text(), QStringLiteral("Editor"));
    EXPECT_EQ(restore->text(), QStringLiteral("Restore Files"));
}

TEST_F(SettingsWindowTest, FolderAccessAndRelaunch)
{
    SettingsWindow &w = open();
    QPushButton *allow = w.button(QStringLiteral("Allow a Folder\u2026"));
    QPushButton *relaunch = w.button(QStringLiteral("Relaunch Quillon"));
    EXPECT_EQ(w.button(QStringLiteral("Full Disk Access Settings")), nullptr);

    // A returned message counts as a failure: it is shown, and Relaunch stays enabled so it can be
    // tried again.
    relaunchFailure = QStringLiteral("Relaunch is available from the packaged Quillon app.");
    relaunch->click();
    EXPECT_EQ(relaunches, 1);
    EXPECT_EQ(w.privacyMessage(), relaunchFailure);
    EXPECT_TRUE(relaunch->isEnabled());

    // A cancelled chooser clears the earlier message and shows none.
    allow->click();
    EXPECT_FALSE(allow->isEnabled());
    EXPECT_FALSE(w.privacyMessage().has_value());
    EXPECT_EQ(chooserStart, QDir::homePath());
    // Calling the kept completion with nullopt is how a cancelled chooser answers.
    answer(std::nullopt);
    EXPECT_TRUE(allow->isEnabled());
    EXPECT_FALSE(w.privacyMessage().has_value());

    allow->click();
    const QString granted = tree.path(QStringLiteral("granted"));
    answer(granted);
    EXPECT_EQ(w.privacyMessage(), SettingsWindow::accessMessage(granted));
    // The granted folder opens in the active pane, whose listing loads asynchronously, hence the
    // wait.
    ASSERT_TRUE(panetest::waitForListing(*m_state->activePane()));
    EXPECT_EQ(m_state->activePane()->activeTab().location, granted);

    relaunchFailure.reset();
    relaunch->click();
    EXPECT_EQ(relaunches, 2);
    // A successful relaunch disables the button.
    EXPECT_FALSE(relaunch->isEnabled());
}

TEST_F(SettingsWindowTest, DesktopKeysCloseTheWindowAndQuit)
{
    // The keys reach the window the way the desktop delivers them, shortcuts included.
    struct Case {
        const char *name;
        QKeyCombination key;
        bool closes;
        int quits;
    };
    const Case cases[] = {
        {"Esc", QKeyCombination(Qt::Key_Escape), true, 0},
        {"Ctrl+W", QKeyCombination(Qt::ControlModifier, Qt::Key_W), true, 0},
        {"Ctrl+Q", QKeyCombination(Qt::ControlModifier, Qt::Key_Q), false, 1},
    };
    // Each case opens a fresh window, and quits is reset because every window shares the fixture's
    // counter.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        quits = 0;
        SettingsWindow &w = open();
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        // The key goes to the QWindow rather than the widget, so it passes through shortcut
        // handling the way desktop input does.
        QTest::keyClick(w.windowHandle(), c.key.key(), c.key.keyboardModifiers());
        EXPECT_EQ(w.isVisible(), !c.closes);
        EXPECT_EQ(quits, c.quits);
    }
}
