/*
 * Tests the menu bar QuillonApp builds over an AppState on two folders. The checks cover menu
 * layout, item titles, shortcuts and rendered tooltips, and how items enable or retitle as the
 * interface scale, active pane and loading state change. The keyboard tests cover how a key is
 * handled once the window is shown with the keyboard monitor installed: by a menu shortcut, by the
 * monitor, or by a focused terminal that keeps it. The fixture's start builds the state, window,
 * app and menus; showWithKeyboard must follow for any test that presses keys.
 */
#include "support/AppWindowFixture.h"

#include "app/KeyboardEventMonitor.h"
#include "app/QuillonApp.h"
#include "app/QuillonApplicationDelegate.h"
#include "pane_model/TerminalSession.h"
#include "pane_views/terminal/TerminalWidget.h"
#include "support/TestFiles.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>

using namespace apptest;

namespace {

using testfiles::entries;
using testfiles::writeFile;
using C = ShortcutCommand;

// The text a tooltip shows.
QString shownText(const QString &toolTip)
{
    // Tooltips are HTML, so they are rendered to plain text before comparing.
    QTextDocument document;
    document.setHtml(toolTip);
    QString text = document.toPlainText();
    // Line breaks come out of toPlainText as QChar::LineSeparator rather than '\n'; converting
    // them lets the expectations use "\n".
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

// A state on two listed folders (L: a.txt, b.txt, sub/; R: empty) and a main
// window with the menu bar built.
class QuillonAppTest : public AppWindowFixture
{
protected:
    void TearDown() override
    {
        // The monitor and the app go first, before the base fixture tears down the window and
        // state they were built on.
        monitor.reset();
        app.reset();
        AppWindowFixture::TearDown();
    }

    AppState &start(const QString &leftFolder, const QString &rightFolder)
    {
        AppState &state = startWithWindow(leftFolder, rightFolder);
        // A focusable central widget gives press a focus widget to send keys to when nothing else
        // holds focus.
        auto *content = new QWidget;
        content->setFocusPolicy(Qt::StrongFocus);
        window->setCentralWidget(content);
        // The app is built on the state and then adds its menus to this window's menu bar.
        app = std::make_unique<QuillonApp>(state, nullptr);
        app->buildMenuBar(window.get());
        return state;
    }

    // Shows the window, makes it active and installs the keyboard monitor.
    void showWithKeyboard(AppState &state)
    {
        window->resize(500, 300);
        window->show();
        activate(window.get());
        // activate may stop on a fatal assertion; focusing and installing the monitor after that
        // would act on a window that never became active.
        if (HasFatalFailure())
            return;
        window->centralWidget()->setFocus();
        installKeyboardMonitor(state);
    }

    static void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Keys go to the current focus widget, so they take the same route as real typing; the
        // assertion aborts the press if nothing has focus.
        QWidget *target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, Qt::Key(key), modifiers);
    }

    // The items of a menu: titles, "-" for a divider.
    static QStringList titles(const QMenu *menu)
    {
        QStringList result;
        for (const QAction *item : menu->actions())
            result.append(item->isSeparator() ? QStringLiteral("-") : item->text());
        return result;
    }

    std::unique_ptr<QuillonApp> app;
};

TEST_F(QuillonAppTest, MenusItemsAndKeys)
{
    start(tree.path("L"), tree.path("R"));
    const QList<QMenu *> menus = app->menus();
    ASSERT_EQ(menus.size(), 4);
    EXPECT_EQ(window->menuBar()->actions().size(), 4);
    EXPECT_EQ(menus[0]->title(), QStringLiteral("File"));
    // The File menu holds six entries, counting its two dividers.
    EXPECT_EQ(titles(menus[0]), (QStringList{"New Folder…", "New Tab", "-", "Close Tab", "-", "Quit"}));
    EXPECT_EQ(menus[1]->title(), QStringLiteral("View"));
    EXPECT_EQ(titles(menus[1]), (QStringList{"Zoom In", "Zoom Out", "Actual Size"}));
    EXPECT_EQ(menus[2]->title(), QStringLiteral("Quillon"));
    // In this menu function keys are part of the item text after two spaces, while the action's
    // own shortcut, where one exists, is a different key checked below.
    EXPECT_EQ(titles(menus[2]),
              (QStringList{"Add Active Folder to Favorites",
                           "Open Favorite Folders…",
                           "-",
                           "Quick Look  F3",
                           "Open  F4",
                           "-",
                           "Copy to Other Pane  F5",
                           "Move to Other Pane  F6",
                           "Rename…  Shift+F6",
                           "Move to Trash  F8",
                           "-",
                           "Find Files…",
                           "Toggle Terminal  Shift+F4",
                           "Switch Active Pane  Tab",
                           "-",
                           "Reload",
                           "Calculate Folder Sizes",
                           "Show Hidden Files",
                           "-",
                           "Settings…"}));
    EXPECT_EQ(menus[3]->title(), QStringLiteral("Help"));
    EXPECT_EQ(titles(menus[3]), (QStringList{"Keyboard Shortcuts…", "-", "Check for Updates…", "About Quillon"}));
    // Every menu shows item tooltips and no title carries an '&' mnemonic marker.
    for (const QMenu *menu : menus) {
        EXPECT_TRUE(menu->toolTipsVisible());
        EXPECT_FALSE(menu->title().contains(QLatin1Char('&')));
    }

    struct Case {
        C command;
        QKeySequence key;
        const char *help;
    };
    // Each case pairs the action's primary shortcut with its tooltip, which lists every key for
    // the command. The zoom-out tooltip uses U+2212 rather than a hyphen. Show Hidden Files
    // carries no shortcut on its action although its tooltip names Ctrl+Shift+. .
    const Case cases[] = {
        {C::keyboardShortcuts, QKeySequence(Qt::CTRL | Qt::Key_Slash),
         "Show the keyboard shortcut guide\nShortcut: Ctrl+/"},
        {C::zoomOut, QKeySequence(Qt::CTRL | Qt::Key_Minus), "Make the interface smaller\nShortcut: Ctrl+\u2212"},
        {C::newFolder, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N),
         "Create a folder in the active pane\nShortcut: F7 or Ctrl+Shift+N"},
        {C::quickLook, QKeySequence(Qt::CTRL | Qt::Key_Y), "Preview the selected item\nShortcut: F3, Space, or Ctrl+Y"},
        {C::moveToTrash, QKeySequence(Qt::CTRL | Qt::Key_Backspace),
         "Move the selection to the Trash\nShortcut: F8 or Ctrl+Backspace"},
        {C::toggleTerminal, QKeySequence(Qt::CTRL | Qt::Key_QuoteLeft),
         "Show or hide the active pane's terminal\nShortcut: Shift+F4 or Ctrl+`"},
        {C::calculateFolderSizes, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S),
         "Calculate folder sizes in the active tab\nShortcut: Ctrl+Alt+S"},
        {C::showHiddenFiles, QKeySequence(), "Show or hide hidden files\nShortcut: Ctrl+Shift+."},
        {C::settings, QKeySequence(Qt::CTRL | Qt::Key_Comma), "Change Quillon's settings\nShortcut: Ctrl+,"},
        {C::quit, QKeySequence(Qt::CTRL | Qt::Key_Q), "Quit Quillon\nShortcut: Ctrl+Q"},
    };
    for (const Case &c : cases) {
        QAction *item = app->action(c.command);
        ASSERT_NE(item, nullptr) << c.help;
        EXPECT_EQ(item->shortcut(), c.key) << c.help;
        EXPECT_EQ(shownText(item->toolTip()), QString::fromUtf8(c.help));
    }
    // Zoom In alone carries two shortcuts, Ctrl++ and Ctrl+=, though its tooltip names only
    // Ctrl++.
    EXPECT_EQ(app->action(C::zoomIn)->shortcuts(),
              (QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)}));
    EXPECT_EQ(shownText(app->checkForUpdatesAction()->toolTip()), QStringLiteral("Check for Quillon updates"));
    EXPECT_TRUE(app->checkForUpdatesAction()->shortcut().isEmpty());
}

TEST_F(QuillonAppTest, ZoomItemsFollowTheScaleAndDisabledKeysDoNothing)
{
    AppState &state = start(tree.path("L"), tree.path("R"));
    showWithKeyboard(state);
    QAction *in = app->action(C::zoomIn);
    QAction *out = app->action(C::zoomOut);
    QAction *actual = app->action(C::actualSize);
    const auto enabled = [&] { return QList<bool>{in->isEnabled(), out->isEnabled(), actual->isEnabled()}; };
    // At the starting scale Actual Size is disabled, since the scale already equals it.
    EXPECT_EQ(enabled(), (QList<bool>{true, true, false}));

    // Three Ctrl+- steps go from 1.0 to 0.7, the floor: Zoom Out disables and a fourth press
    // changes nothing.
    for (int i = 0; i < 3; ++i)
        press(Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(state.interfaceScale(), 0.7);
    // The new scale is stored under "interfaceScale.v1", as a reopened defaults store shows.
    EXPECT_EQ(reopenedDefaults()->doubleValue(QStringLiteral("interfaceScale.v1")), std::optional<double>(0.7));
    EXPECT_EQ(enabled(), (QList<bool>{true, false, true}));
    press(Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(state.interfaceScale(), 0.7);

    press(Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(state.interfaceScale(), 1.0);
    // Four increases from 1.0 reach 1.4; one more through the action reaches 1.5, the ceiling,
    // disabling Zoom In.
    for (int i = 0; i < 4; ++i)
        state.increaseInterfaceScale();
    EXPECT_EQ(state.interfaceScale(), 1.4);
    in->trigger();
    EXPECT_EQ(state.interfaceScale(), 1.5);
    EXPECT_EQ(enabled(), (QList<bool>{false, true, true}));
    // At the ceiling both zoom-in keys are ignored outright: the scale stays 1.5 and nothing is
    // written to defaults.
    WriteLog writes(*defaults);
    press(Qt::Key_Plus, Qt::ControlModifier);
    press(Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(state.interfaceScale(), 1.5);
    EXPECT_EQ(writes.total(), 0);
    EXPECT_EQ(shownText(in->toolTip()), QStringLiteral("Make the interface larger\nShortcut: Ctrl++"));
}

TEST_F(QuillonAppTest, FavoriteTitleAndFolderSizeItemFollowTheActivePane)
{
    AppState &state = start(tree.path("L"), tree.path("R"));
    QAction *favorite = app->action(C::toggleFavorite);
    // Triggering adds the active left folder; the item's title and tooltip then offer removal.
    favorite->trigger();
    EXPECT_TRUE(state.isActiveFolderFavorite());
    EXPECT_EQ(favorite->text(), QStringLiteral("Remove Active Folder from Favorites"));
    EXPECT_EQ(shownText(favorite->toolTip()),
              QStringLiteral("Remove the active folder from favorites\nShortcut: Ctrl+B"));
    // The title follows whichever pane is active and its current folder, so moving to the other
    // pane or to an unmarked subfolder offers adding again.
    state.setActiveSide(PaneSide::right);
    EXPECT_EQ(favorite->text(), QStringLiteral("Add Active Folder to Favorites"));
    state.setActiveSide(PaneSide::left);
    EXPECT_EQ(favorite->text(), QStringLiteral("Remove Active Folder from Favorites"));
    state.leftPane()->navigate(tree.path("L/sub"));
    ASSERT_TRUE(panetest::waitForListing(*state.leftPane()));
    EXPECT_EQ(favorite->text(), QStringLiteral("Add Active Folder to Favorites"));

    // Folder sizes: not while the active pane lists its folder.
    QAction *sizes = app->action(C::calculateFolderSizes);
    EXPECT_TRUE(sizes->isEnabled());
    // The size calculation is disabled only while the active pane is loading; making the idle
    // right pane active re-enables it, and it enables again once the left listing finishes.
    state.leftPane()->reload();
    ASSERT_TRUE(state.leftPane()->isLoading());
    EXPECT_FALSE(sizes->isEnabled());
    state.setActiveSide(PaneSide::right);
    EXPECT_TRUE(sizes->isEnabled());
    state.setActiveSide(PaneSide::left);
    EXPECT_FALSE(sizes->isEnabled());
    ASSERT_TRUE(panetest::waitForListing(*state.leftPane()));
    EXPECT_TRUE(sizes->isEnabled());
}

TEST_F(QuillonAppTest, CursorMovesCostTheMenusNothing)
{
    AppState &state = start(tree.path("L"), tree.path("R"));
    // Ten cursor moves with reselection, plus setting and clearing a filter, must leave the menus'
    // refresh count unchanged.
    const int before = app->refreshCount();
    PaneModel &left = *state.leftPane();
    for (int i = 0; i < 10; ++i) {
        left.moveCursor(i % 2 ? CursorMovement::up : CursorMovement::down);
        left.setSelection({tree.path("L/a.txt")});
    }
    left.setFilterQuery(QStringLiteral("a"));
    left.setFilterQuery(QString());
    EXPECT_EQ(app->refreshCount(), before);
}

TEST_F(QuillonAppTest, TabItemsAndPresentations)
{
    AppState &state = start(tree.path("L"), tree.path("R"));
    PaneModel &left = *state.leftPane();
    QAction *close = app->action(C::closeTab);
    // Closing the last tab leaves one tab and the item stays enabled.
    close->trigger();
    EXPECT_EQ(left.tabs().size(), 1);
    EXPECT_TRUE(close->isEnabled());
    app->action(C::newTab)->trigger();
    EXPECT_EQ(left.tabs().size(), 2);
    // After New Tab the session saved under "workspaceSession.v1" already lists both left tab
    // folders.
    const auto stored = WorkspaceSessionState::decode(
        reopenedDefaults()->dataValue(QStringLiteral("workspaceSession.v1")).value_or(QByteArray()));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->leftPane.folderPaths.size(), 2);
    close->trigger();
    EXPECT_EQ(left.tabs().size(), 1);

    app->action(C::keyboardShortcuts)->trigger();
    EXPECT_EQ(state.shortcutGuidePresentation(), std::optional(ShortcutGuidePresentation::reference));
    app->action(C::openFavorites)->trigger();
    EXPECT_EQ(state.favoritesPresentation(), std::optional(FavoritesPresentation::browser));
    app->action(C::findFiles)->trigger();
    EXPECT_TRUE(state.searchPresented());

    // Settings… waits for a window to open.
    QAction *settings = app->action(C::settings);
    // Settings… stays disabled until an opener is set; triggering it then calls that opener once.
    EXPECT_FALSE(settings->isEnabled());
    int opened = 0;
    app->setSettingsOpener([&] { ++opened; });
    EXPECT_TRUE(settings->isEnabled());
    settings->trigger();
    EXPECT_EQ(opened, 1);
}

// With the menus and the keyboard monitor on one window, each key acts
// once: F5 (the monitor's) and Ctrl+Shift+C (the menu's) each make one copy;
// Ctrl+Backspace goes up instead of asking to trash.
TEST_F(QuillonAppTest, KeysActOnceWithMenusAndMonitor)
{
    // Both panes show L, so copies land beside their originals as "a copy.txt" and "b copy.txt".
    AppState &state = start(tree.path("L"), tree.path("L"));
    showWithKeyboard(state);
    PaneModel &left = *state.leftPane();
    left.setCursorURL(tree.path("L/a.txt"));
    left.setSelection({tree.path("L/a.txt")});
    // A batch counts as done once the operation center holds count operations and none is still
    // active.
    const auto waitForCopies = [&](qsizetype count) {
        return testutil::waitUntil([&] {
            return state.operationCenter()->operations().size() == count
                && state.operationCenter()->activeOperations().isEmpty();
        });
    };

    // F5 copies the selection; its cursor and selection were both set to a.txt above.
    press(Qt::Key_F5);
    ASSERT_TRUE(waitForCopies(1));
    left.setSelection({tree.path("L/b.txt")});
    left.setCursorURL(tree.path("L/b.txt"));
    // The wait and the listing of L together show the menu's copy key produced one copy, not two.
    press(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitForCopies(2));
    EXPECT_EQ(entries(tree.path("L")), (QStringList{"a copy.txt", "a.txt", "b copy.txt", "b.txt", "sub"}));

    left.navigate(tree.path("L/sub"));
    ASSERT_TRUE(panetest::waitForListing(left));
    press(Qt::Key_Backspace, Qt::ControlModifier);
    ASSERT_TRUE(panetest::waitForListing(left));
    EXPECT_EQ(left.activeTab().location, tree.path("L"));
    // No trash request is pending after Ctrl+Backspace.
    EXPECT_TRUE(state.pendingTrash().isEmpty());

    // Ctrl+T and Ctrl+W each change the tab count by exactly one.
    press(Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(left.tabs().size(), 2);
    press(Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(left.tabs().size(), 1);
}

// With a pane's terminal focused the shell keeps its keys: F5 and Tab (the
// monitor's) and Ctrl+Shift+C (its copy key) do nothing to the files or the
// panes, while Ctrl+` (not a shell key) still toggles the terminal through
// the menu. Ctrl+Shift+letters the terminal does not claim stay the menu's.
TEST_F(QuillonAppTest, FocusedTerminalAndTheMenuKeys)
{
    AppState &state = start(tree.path("L"), tree.path("L"));
    showWithKeyboard(state);
    PaneModel &left = *state.leftPane();
    left.setSelection({tree.path("L/a.txt")});
    TerminalSession *session = left.terminal();
    auto *terminal = new TerminalWidget(session->terminal());
    // The session learns of terminal focus only through this connection, which the assertion below
    // confirms before any key is sent.
    QObject::connect(terminal, &TerminalWidget::keyboardFocusChanged, session, &TerminalSession::setHasKeyboardFocus);
    auto *layout = new QVBoxLayout(window->centralWidget());
    layout->addWidget(terminal);
    terminal->show();
    terminal->setFocus();
    ASSERT_TRUE(left.terminal()->hasKeyboardFocus());

    press(Qt::Key_F5);
    press(Qt::Key_Tab);
    press(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    // None of the three keys started an operation or switched the active pane.
    EXPECT_TRUE(state.operationCenter()->operations().isEmpty());
    EXPECT_EQ(state.activeSide(), PaneSide::left);

    const bool visible = left.terminalVisible();
    press(Qt::Key_QuoteLeft, Qt::ControlModifier);
    EXPECT_EQ(left.terminalVisible(), !visible);

    // Ctrl+Shift+B reaches the menu even with the terminal focused, opening the favorites browser.
    press(Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(state.favoritesPresentation(), std::optional(FavoritesPresentation::browser));
    // The terminal is taken out of the window's layout and widget tree before the fixture tears
    // the window down.
    layout->removeWidget(terminal);
    terminal->setParent(nullptr);
}

} // namespace
