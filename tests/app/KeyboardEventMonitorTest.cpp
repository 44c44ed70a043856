/*
 * Checks how the keyboard monitor routes key presses in a main window: arrows, Return and
 * Backspace drive the active pane, typed text builds the pane's filter, Ctrl shortcuts go by key
 * position, and a text field, popup, dialog, other window or focused terminal keeps its own keys.
 * The fixture builds the window with a KeySpy and a QLineEdit, puts the focus on the KeySpy, and
 * only then installs the monitor. press() delivers keys the way the window system does, so a key
 * that shows up in KeySpy::keys is one the monitor let through. filterText is also checked on its
 * own, with hand-built events.
 */
#include "support/AppWindowFixture.h"

#include "app/KeyboardEventMonitor.h"
#include "app/QuillonApplicationDelegate.h"
#include "pane_model/PaneViewMode.h"
#include "pane_model/TerminalSession.h"
#include "pane_views/terminal/TerminalWidget.h"
#include "support/TestFiles.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

using namespace apptest;

namespace {

using testfiles::entries;
using testfiles::writeFile;

// A focusable stand-in for a pane's list that records the keys reaching it
// (other than modifier keys).
class KeySpy : public QWidget
{
public:
    // A strong focus policy lets the widget take the focus, so press() targets it as the focus
    // widget.
    KeySpy() { setFocusPolicy(Qt::StrongFocus); }
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        const int key = event->key();
        // Modifier keys are left out, so a Ctrl+A press records only Qt::Key_A and the lists the
        // tests compare stay short.
        if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt && key != Qt::Key_Meta)
            keys.append(key);
        // Accepting the event keeps the key from going on to the parent widget.
        event->accept();
    }
};

// A main window like the application's (its object name marks it) with a
// focusable pane stand-in and a text field, on a state whose two panes show
// listed folders:
//   L: a.txt, b.txt, sub/        R: (empty)
class KeyboardEventMonitorTest : public AppWindowFixture
{
protected:
    AppState &start(const QString &leftFolder, const QString &rightFolder)
    {
        AppState &state = startWithWindow(leftFolder, rightFolder);
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        pane = new KeySpy;
        field = new QLineEdit;
        layout->addWidget(pane);
        layout->addWidget(field);
        window->setCentralWidget(content);
        // With this focus proxy, focus given to the content widget goes on to the KeySpy.
        content->setFocusProxy(pane);
        window->resize(400, 300);
        window->show();
        activate(window.get());
        pane->setFocus();

        // The monitor is installed last, once the window is active and the focus is on the KeySpy.
        installKeyboardMonitor(state);
        return state;
    }

    // A key press and release as the window system delivers it to the focus
    // widget of the active window (or to the open popup).
    static void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString &text = {})
    {
        // Delivery order: an open popup first, as an open menu takes the keys; then the focus
        // widget; then the active window if nothing has focus.
        QWidget *target = QApplication::activePopupWidget();
        if (!target)
            target = QApplication::focusWidget();
        if (!target)
            target = QApplication::activeWindow();
        ASSERT_NE(target, nullptr);
        // With no text given, a key that QTest maps to an ASCII character is sent with that
        // character as text, and any other key is sent with empty text.
        const QString typed = text.isEmpty() ? QTest::keyToAscii(Qt::Key(key)) == 0
                ? QString()
                : QString(QChar::fromLatin1(QTest::keyToAscii(Qt::Key(key))))
                                             : text;
        // The release follows the press, so each call is one whole key stroke.
        QTest::sendKeyEvent(QTest::Press, target, Qt::Key(key), typed, modifiers);
        QTest::sendKeyEvent(QTest::Release, target, Qt::Key(key), typed, modifiers);
    }

    static QString name(const std::optional<QString> &path)
    {
        // A pane without a cursor prints as "(none)", which keeps a failed comparison readable.
        return path ? QFileInfo(*path).fileName() : QStringLiteral("(none)");
    }

    static QString cursorName(const PaneModel &pane) { return name(pane.cursorURL()); }

    KeySpy *pane = nullptr;
    QLineEdit *field = nullptr;
};

TEST_F(KeyboardEventMonitorTest, ArrowsReturnAndBackspaceDriveTheActivePane)
{
    AppState &state = start(tree.path("L"), tree.path("R"));
    PaneModel &left = *state.leftPane();
    // The cursor starts on the first row, so Down has a next row to move to; that row is kept as
    // the baseline.
    left.setCursorURL(left.displayItems().constFirst().url);
    const qsizetype first = left.displayRow(*left.cursorURL());

    press(Qt::Key_Down);
    EXPECT_EQ(left.displayRow(*left.cursorURL()), first + 1);
    press(Qt::Key_End);
    EXPECT_EQ(left.displayRow(*left.cursorURL()), left.displayItems().size() - 1);
    press(Qt::Key_Home);
    EXPECT_EQ(left.displayRow(*left.cursorURL()), 0);

    // Return enters the folder under the cursor, Backspace goes back up.
    left.setCursorURL(tree.path("L/sub"));
    press(Qt::Key_Return);
    // Return starts a listing that runs asynchronously, so the test waits for it before it reads
    // the location.
    ASSERT_TRUE(panetest::waitForListing(left));
    EXPECT_EQ(left.activeTab().location, tree.path("L/sub"));
    press(Qt::Key_Backspace);
    ASSERT_TRUE(panetest::waitForListing(left));
    EXPECT_EQ(left.activeTab().location, tree.path("L"));
    // After going back up, the cursor lands on the folder that was just left.
    EXPECT_EQ(cursorName(left), QStringLiteral("sub"));

    // None of them reached the focused widget.
    EXPECT_TRUE(pane->keys.isEmpty());
    // Keys the monitor has no use for reach it.
    press(Qt::Key_Insert);
    // Insert is a key the monitor does not use, so it reaches the KeySpy, which shows the empty
    // list above is due to the monitor.
    EXPECT_EQ(pane->keys, QList<int>{Qt::Key_Insert});
}

TEST_F(KeyboardEventMonitorTest, TypingFiltersAndSpaceEitherPreviewsOrExtendsTheFilter)
{
    AppState &state = start(tree.path("L"), tree.path("R"));
    PaneModel &left = *state.leftPane();
    left.setCursorURL(tree.path("L/a.txt"));
    // A selection and a cursor on a.txt give Space an item to preview.
    left.setSelection({tree.path("L/a.txt")});

    // Space with an empty filter previews.
    press(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_EQ(state.quickLookURL(), std::optional<QString>(tree.path("L/a.txt")));
    // Clearing the preview lets the check below show that the later Space did not preview.
    state.setQuickLookURL(std::nullopt);

    press(Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    // The filter is built from the event's text, so a non-ASCII letter such as é joins it like b
    // does.
    press(Qt::Key_Eacute, Qt::NoModifier, QStringLiteral("\u00e9"));
    EXPECT_EQ(left.filterQuery(), QStringLiteral("b\u00e9"));
    // The filter is no longer empty, so Space adds a space to it instead of opening a preview.
    press(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_EQ(left.filterQuery(), QStringLiteral("b\u00e9 "));
    EXPECT_EQ(state.quickLookURL(), std::nullopt);

    // With a filter set, Backspace removes its last character instead of going up a folder.
    press(Qt::Key_Backspace);
    EXPECT_EQ(left.filterQuery(), QStringLiteral("b\u00e9"));
    // Ctrl+A carries a control character as its text, which the filter takes no part of (see the
    // "Ctrl" case of filterText).
    press(Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
    EXPECT_EQ(left.filterQuery(), QStringLiteral("b\u00e9"));
    press(Qt::Key_Escape);
    EXPECT_EQ(left.filterQuery(), QString());
    // Esc and Ctrl+A with an empty filter pass on.
    press(Qt::Key_Escape);
    // Only one Escape is recorded: the first Escape cleared the filter and was kept by the
    // monitor, and the second reached the KeySpy with the filter empty. Ctrl+A reached it too.
    EXPECT_EQ(pane->keys, (QList<int>{Qt::Key_A, Qt::Key_Escape}));
    // None of the Escapes moved the pane to another folder.
    EXPECT_EQ(left.activeTab().location, tree.path("L"));
}

TEST_F(KeyboardEventMonitorTest, TextFieldKeepsItsKeysButNotTabAndFunctionKeys)
{
    // Both panes show L, so the F5 copy goes into its own folder and produces "a copy.txt".
    AppState &state = start(tree.path("L"), tree.path("L"));
    PaneModel &left = *state.leftPane();
    left.setCursorURL(tree.path("L/a.txt"));
    left.setSelection({tree.path("L/a.txt")});
    field->setFocus();
    ASSERT_TRUE(KeyboardEventMonitor::isEditingText(window.get()));

    // Trace: typing gives "x y" with the cursor at 3; Left moves it to 2; Backspace deletes the
    // space before it, leaving "xy" with the cursor at 1. Every key stayed in the field.
    press(Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    press(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    press(Qt::Key_Y, Qt::NoModifier, QStringLiteral("y"));
    press(Qt::Key_Left);
    press(Qt::Key_Backspace);
    EXPECT_EQ(field->text(), QStringLiteral("xy"));
    EXPECT_EQ(field->cursorPosition(), 1);
    EXPECT_EQ(left.filterQuery(), QString());
    EXPECT_EQ(cursorName(left), QStringLiteral("a.txt"));
    EXPECT_EQ(state.quickLookURL(), std::nullopt);

    // Ctrl+2 switches the view also while editing.
    press(Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(left.viewMode(), PaneViewMode::grid);

    // F5 copies once, even while editing.
    press(Qt::Key_F5);
    // The copy is done once the center lists an operation and none of them is still active.
    ASSERT_TRUE(testutil::waitUntil([&] {
        return !state.operationCenter()->operations().isEmpty()
            && state.operationCenter()->activeOperations().isEmpty();
    }));
    // A single "a copy.txt" among the entries shows that F5 started exactly one copy.
    EXPECT_EQ(entries(tree.path("L")),
              (QStringList{QStringLiteral("a copy.txt"), QStringLiteral("a.txt"), QStringLiteral("b.txt"),
                           QStringLiteral("sub")}));

    // Tab ends editing and switches panes.
    press(Qt::Key_Tab);
    EXPECT_EQ(state.activeSide(), PaneSide::right);
    EXPECT_FALSE(field->hasFocus());
    EXPECT_FALSE(KeyboardEventMonitor::isEditingText(window.get()));
    field->setFocus();
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(state.activeSide(), PaneSide::left);
}

TEST_F(KeyboardEventMonitorTest, CtrlShortcutsUseTheKeyPosition)
{
    AppState &state = start(tree.path("L"), tree.path("R"));
    PaneModel &left = *state.leftPane();
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        PaneViewMode expected;
    };
    // Key_Exclam and Key_At are the shifted 1 and 2 of a US layout, and they choose the same modes
    // as Ctrl+1 and Ctrl+2. Each case changes the mode from the one before it, so a press that did
    // nothing fails.
    const Case cases[] = {
        {Qt::Key_2, Qt::ControlModifier, PaneViewMode::grid},
        {Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier, PaneViewMode::list},
        {Qt::Key_At, Qt::ControlModifier | Qt::ShiftModifier, PaneViewMode::grid},
        {Qt::Key_1, Qt::ControlModifier, PaneViewMode::list},
    };
    for (const Case &c : cases) {
        press(c.key, c.modifiers);
        EXPECT_EQ(left.viewMode(), c.expected) << c.key;
    }

    // Ctrl+. passes; Ctrl+Shift+. shows hidden files and reloads.
    writeFile(tree.path("L/.hidden"), "");
    // The test starts from whatever the current setting is, so it holds for either default.
    const bool shown = left.showHidden();
    press(Qt::Key_Period, Qt::ControlModifier);
    EXPECT_EQ(left.showHidden(), shown);
    EXPECT_EQ(pane->keys, QList<int>{Qt::Key_Period});
    // Key_Greater is the shifted period, so this press is Ctrl+Shift+. and not Ctrl+.
    press(Qt::Key_Greater, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(left.showHidden(), !shown);
    ASSERT_TRUE(panetest::waitForListing(left));
    EXPECT_EQ(left.isDisplayed(tree.path("L/.hidden")), !shown);

    // Ctrl+[ goes back after entering a folder, Ctrl+] forward again.
    left.navigate(tree.path("L/sub"));
    ASSERT_TRUE(panetest::waitForListing(left));
    press(Qt::Key_BracketLeft, Qt::ControlModifier);
    ASSERT_TRUE(panetest::waitForListing(left));
    EXPECT_EQ(left.activeTab().location, tree.path("L"));
    press(Qt::Key_BracketRight, Qt::ControlModifier);
    ASSERT_TRUE(panetest::waitForListing(left));
    EXPECT_EQ(left.activeTab().location, tree.path("L/sub"));
}

// One press acts once: a menu shortcut on the same key does not fire as
// well, and a widget that handles the key, moves the focus and lets the key
// go on does not make the monitor act on it afterwards.
TEST_F(KeyboardEventMonitorTest, OnePressActsOnce)
{
    AppState &state = start(tree.path("L"), tree.path("R"));
    PaneModel &left = *state.leftPane();

    QAction openAction(QStringLiteral("Open"));
    // A window action on the same key as the monitor's Ctrl+Return shows which of the two receives
    // the press.
    openAction.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    window->addAction(&openAction);
    int opened = 0;
    QObject::connect(&openAction, &QAction::triggered, [&] { ++opened; });

    // Nothing edited: Ctrl+Return enters the folder under the cursor; the
    // menu's item does not fire.
    left.setCursorURL(tree.path("L/sub"));
    press(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(panetest::waitForListing(left));
    EXPECT_EQ(left.activeTab().location, tree.path("L/sub"));
    EXPECT_EQ(opened, 0);
    // While editing the menu item has it.
    field->setFocus();
    press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(left.activeTab().location, tree.path("L/sub"));

    // A path field that navigates on Return and hands the focus back to the
    // list: the same Return must not also activate the list's cursor.
    left.goUp();
    ASSERT_TRUE(panetest::waitForListing(left));
    left.setCursorURL(tree.path("L/sub"));
    // When Return is pressed in the field, the focus moves to the KeySpy while that press is still
    // being delivered.
    QObject::connect(field, &QLineEdit::returnPressed, pane, [this] { pane->setFocus(); });
    field->setFocus();
    press(Qt::Key_Return);
    EXPECT_TRUE(pane->hasFocus());
    // The pane is not loading and is still in L, so the monitor did not act on the Return that the
    // field had already handled.
    EXPECT_FALSE(left.isLoading());
    EXPECT_EQ(left.activeTab().location, tree.path("L"));
    // The next Return is the list's.
    press(Qt::Key_Return);
    ASSERT_TRUE(panetest::waitForListing(left));
    EXPECT_EQ(left.activeTab().location, tree.path("L/sub"));

    // Held down: every repeat moves once.
    left.goUp();
    ASSERT_TRUE(panetest::waitForListing(left));
    left.setCursorURL(left.displayItems().constFirst().url);
    // The events go straight to the KeySpy: one press, two presses marked as auto-repeat (the
    // final true argument), and one release. From row 0, each of the three presses moves one row,
    // which ends on row 3.
    QTest::sendKeyEvent(QTest::Press, pane, Qt::Key_Down, QString(), Qt::NoModifier);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(pane, &repeat);
    QKeyEvent repeat2(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(pane, &repeat2);
    QTest::sendKeyEvent(QTest::Release, pane, Qt::Key_Down, QString(), Qt::NoModifier);
    EXPECT_EQ(left.displayRow(*left.cursorURL()), 3);
}

TEST_F(KeyboardEventMonitorTest, DialogsPopupsAndOtherWindowsKeepTheirKeys)
{
    AppState &state = start(tree.path("L"), tree.path("R"));
    PaneModel &left = *state.leftPane();
    left.setCursorURL(left.displayItems().constFirst().url);
    const std::optional<QString> cursor = left.cursorURL();

    // An open menu: Down moves its highlight, not the pane's cursor.
    QMenu menu;
    menu.addAction(QStringLiteral("One"));
    menu.addAction(QStringLiteral("Two"));
    // press() gives an active popup first choice of the keys, so the test waits until the menu is
    // that popup.
    menu.popup(window->mapToGlobal(QPoint(20, 20)));
    ASSERT_TRUE(testutil::waitUntil([&] { return QApplication::activePopupWidget() == &menu; }));
    press(Qt::Key_Down);
    EXPECT_NE(menu.activeAction(), nullptr);
    EXPECT_EQ(left.cursorURL(), cursor);
    menu.close();
    // The test waits for the popup to close, so later presses go to the window and not to the
    // menu.
    ASSERT_TRUE(testutil::waitUntil([] { return QApplication::activePopupWidget() == nullptr; }));

    // A window-modal dialog: F5 and Tab do nothing to the panes.
    {
        // The dialog lives in this block, so it is gone before the other window is activated.
        QDialog dialog(window.get());
        dialog.setWindowModality(Qt::WindowModal);
        dialog.open();
        ASSERT_TRUE(testutil::waitUntil([&] { return QApplication::activeModalWidget() == &dialog; }));
        activate(&dialog);
        press(Qt::Key_F5);
        press(Qt::Key_Tab);
        EXPECT_TRUE(state.operationCenter()->operations().isEmpty());
        EXPECT_EQ(state.activeSide(), PaneSide::left);
    }

    // Another top-level window active: Down stays there.
    QWidget other;
    // This name differs from the one that marks the main window, so the monitor treats this window
    // as another window.
    other.setObjectName(QStringLiteral("settings"));
    other.show();
    activate(&other);
    press(Qt::Key_Down);
    EXPECT_EQ(left.cursorURL(), cursor);

    // Back in the main window the keys act again.
    activate(window.get());
    pane->setFocus();
    press(Qt::Key_Down);
    EXPECT_NE(left.cursorURL(), cursor);
}

TEST_F(KeyboardEventMonitorTest, FocusedTerminalTakesEveryKeyButItsToggle)
{
    AppState &state = start(tree.path("L"), tree.path("R"));
    TerminalSession *session = state.leftPane()->terminal();
    ASSERT_NE(session, nullptr);
    auto *terminal = new TerminalWidget(session->terminal());
    // The connection tells the session when the terminal holds the keyboard focus, which the
    // assertion below needs.
    QObject::connect(terminal, &TerminalWidget::keyboardFocusChanged, session, &TerminalSession::setHasKeyboardFocus);
    window->centralWidget()->layout()->addWidget(terminal);
    terminal->show();
    terminal->setFocus();
    ASSERT_TRUE(session->hasKeyboardFocus());
    // The right pane is active while the left pane's terminal has the focus, so the Shift+F4
    // checks show which pane the toggle acts on.
    state.setActiveSide(PaneSide::right);
    // With a selection in place, an F5 that got through would start a copy that the next check
    // would see.
    state.leftPane()->setSelection({tree.path("L/a.txt")});

    press(Qt::Key_F5);
    press(Qt::Key_Tab);
    press(Qt::Key_Down);
    // F5, Tab and Down all went to the terminal: there is no operation and the active side did not
    // change.
    EXPECT_TRUE(state.operationCenter()->operations().isEmpty());
    EXPECT_EQ(state.activeSide(), PaneSide::right);

    // Shift+F4 toggles the active pane's terminal, which is not the focused one.
    const bool visible = state.rightPane()->terminalVisible();
    press(Qt::Key_F4, Qt::ShiftModifier);
    EXPECT_EQ(state.rightPane()->terminalVisible(), !visible);
    EXPECT_FALSE(state.leftPane()->terminalVisible());
    press(Qt::Key_F4, Qt::ShiftModifier);
    EXPECT_EQ(state.rightPane()->terminalVisible(), visible);
    window->centralWidget()->layout()->removeWidget(terminal);
    terminal->setParent(nullptr);
}

TEST_F(KeyboardEventMonitorTest, UninstalledOrWithoutStateEveryKeyPasses)
{
    AppState &state = start(tree.path("L"), tree.path("R"));
    // A second uninstall is harmless. While uninstalled, Tab passes through and the active side
    // stays left.
    monitor->uninstall();
    monitor->uninstall();
    press(Qt::Key_Tab);
    EXPECT_EQ(state.activeSide(), PaneSide::left);
    monitor->install();
    monitor->install();
    press(Qt::Key_Tab);
    // Tab switches exactly once even after two installs. If it were handled twice, the side would
    // go back to left.
    EXPECT_EQ(state.activeSide(), PaneSide::right);

    // Once the fixture's state is released, the monitor still exists but lets every key through,
    // as the recorded Down shows.
    m_state.reset();
    pane->keys.clear();
    press(Qt::Key_Down);
    EXPECT_EQ(pane->keys, QList<int>{Qt::Key_Down});
}

TEST(KeyboardEventMonitorFilterText, PrintableTextOnly)
{
    struct Case {
        const char *name;
        Qt::KeyboardModifiers modifiers;
        QString text;
        bool startsNewFilter;
        std::optional<QString> expected;
    };
    // startsNewFilter only matters for a space: a space that would start a filter gives nothing,
    // so Space can preview, and a later space is kept. Ctrl and Meta reject the text, while Alt,
    // AltGr and keypad keys keep it. Control characters, private-use characters and any text that
    // contains a format character are rejected as a whole. A base letter with a combining mark
    // comes back unchanged.
    const Case cases[] = {
        {"letter", Qt::NoModifier, QStringLiteral("a"), true, QStringLiteral("a")},
        {"shifted", Qt::ShiftModifier, QStringLiteral("A"), true, QStringLiteral("A")},
        {"accented", Qt::NoModifier, QStringLiteral("\u00e9"), true, QStringLiteral("\u00e9")},
        {"AltGr symbol", Qt::GroupSwitchModifier, QStringLiteral("@"), true, QStringLiteral("@")},
        {"Alt letter", Qt::AltModifier, QStringLiteral("x"), true, QStringLiteral("x")},
        {"digit", Qt::KeypadModifier, QStringLiteral("7"), true, QStringLiteral("7")},
        {"Ctrl", Qt::ControlModifier, QStringLiteral("a"), true, std::nullopt},
        {"Meta", Qt::MetaModifier, QStringLiteral("a"), true, std::nullopt},
        {"no text", Qt::NoModifier, QString(), false, std::nullopt},
        {"Tab", Qt::NoModifier, QStringLiteral("\t"), false, std::nullopt},
        {"Esc", Qt::NoModifier, QStringLiteral("\x1b"), false, std::nullopt},
        {"Delete", Qt::NoModifier, QStringLiteral("\x7f"), false, std::nullopt},
        {"format character", Qt::NoModifier, QStringLiteral("a\u200e"), false, std::nullopt},
        {"private use", Qt::NoModifier, QStringLiteral("\uf700"), false, std::nullopt},
        {"space first", Qt::NoModifier, QStringLiteral(" "), true, std::nullopt},
        {"space later", Qt::NoModifier, QStringLiteral(" "), false, QStringLiteral(" ")},
        {"composed", Qt::NoModifier, QStringLiteral("e\u0301"), true, QStringLiteral("e\u0301")},
    };
    for (const Case &c : cases) {
        // Every event has Key_unknown as its key, so the results depend only on the modifiers, the
        // text and the flag.
        const QKeyEvent event(QEvent::KeyPress, Qt::Key_unknown, c.modifiers, c.text);
        EXPECT_EQ(KeyboardEventMonitor::filterText(event, c.startsNewFilter), c.expected) << c.name;
    }
}

} // namespace
