/*
 * Checks the terminal panel under a pane: its height limits and font size as functions of pane
 * height and interface scale, the resize handle's dragging, reset and accessibility actions, and
 * how the shown view relates to the pane's terminal session. The fixture builds a `PaneModel` over
 * a temporary tree and puts a `TerminalArea` below a focusable widget in a 600 by 500 window, with
 * the area told the pane is 500 high. The terminal emulator belongs to the pane's session, so
 * tests feed output into it and watch the area's title label, focus and screen follow. Heights are
 * checked in points through the pane model, and in pixels only on the view itself.
 */
#include "pane_views/TerminalArea.h"
#include "app/InterfaceScale.h"
#include "app/ShortcutText.h"
#include "pane_model/FolderSizeService.h"
#include "pane_model/PaneModel.h"
#include "pane_model/PaneModelTestSupport.h"
#include "pane_model/TerminalSession.h"
#include "pane_views/TerminalResizeHandle.h"
#include "pane_views/terminal/TerminalWidget.h"
#include "platform/terminal/TerminalEmulator.h"
#include "support/TestUtil.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using panetest::TempTree;

TEST(TerminalArea, MaximumHeightFollowsThePaneAndTheScale)
{
    struct Case {
        qreal pane;
        double scale;
        double maximum;
    };
    const Case cases[] = {
        {500, 1, 330}, {200, 1, 90}, {1070, 1, 900}, {2000, 1, 900}, {800, 2, 230}, {0, 1, 900}, {-5, 1, 900},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TerminalArea::maximumHeight(c.pane, c.scale), c.maximum) << c.pane << " at " << c.scale;
}

TEST(TerminalArea, FontSizeIsElevenTimesTheScaleToTheNearestHalfPoint)
{
    const std::pair<double, double> cases[]
        = {{0.1, 6}, {0.5, 6}, {0.7, 7.5}, {0.75, 8.5}, {1.0, 11}, {1.2, 13}, {1.3, 14.5}, {1.5, 16.5}};
    for (const auto &[scale, size] : cases)
        EXPECT_EQ(TerminalArea::fontSize(scale), size) << scale;
}

class TerminalAreaFixture : public ::testing::Test
{
protected:
    TerminalAreaFixture() : service(300), pane(tree.root(), std::nullopt, &service, false)
    {
        layout = new QVBoxLayout(&window);
        other = new QWidget(&window);
        // A second focus target so tests can move focus away from the terminal and see whether it
        // comes back.
        other->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(other);
        area = new TerminalArea(pane, scale, &window);
        layout->addWidget(area);
        // A pane height of 500 at scale 1 sets the maximum terminal height to 330.
        area->setPaneHeight(500);
        window.resize(600, 500);
        window.show();
    }

    TerminalSession &session() { return *pane.terminal(); }
    // The emulator is reached through the session, not through the area, so it stays reachable
    // after the area is deleted.
    TerminalEmulator &terminal() { return *pane.terminal()->terminal(); }

    TempTree tree;
    FolderSizeService service;
    PaneModel pane;
    InterfaceScale scale;
    QWidget window;
    QVBoxLayout *layout = nullptr;
    QWidget *other = nullptr;
    TerminalArea *area = nullptr;
};

TEST_F(TerminalAreaFixture, DraggingTheHandleResizesWithinThePaneAndADoubleClickResets)
{
    TerminalResizeHandle *handle = area->resizeHandle();
    // 165 is half of the 330 maximum; `resetHeight` returns to the same value.
    EXPECT_EQ(area->shownHeight(), 165);
    handle->beginDrag(400);
    handle->dragTo(100); // 300 up
    // 300 points up from 165 would give 465, so the height is clamped to the maximum.
    handle->endDrag();
    EXPECT_EQ(pane.terminalHeight(), 330); // the pane's maximum
    handle->beginDrag(400);
    // 50 down from 330 gives 280.
    handle->dragTo(450);
    handle->endDrag();
    EXPECT_EQ(pane.terminalHeight(), 280);
    handle->resetHeight();
    EXPECT_EQ(pane.terminalHeight(), 165);

    // At scale 2, screen pixels count half.
    scale.setValue(1.5);      // whole tenths only: 1.5 is the largest
    area->setPaneHeight(900); // 600 points: the maximum is 430
    handle->beginDrag(500);
    handle->dragTo(350); // 150 px up = 100 points
    handle->endDrag();
    // 900 pixels at 1.5 is 600 points, with a maximum of 430, and 165 + 100 = 265.
    EXPECT_EQ(pane.terminalHeight(), 265);
    EXPECT_TRUE(testutil::waitUntil([&] { return area->terminalView()->parentWidget()->height() == 398; }))
        << area->terminalView()->parentWidget()->height(); // 265 points at 1.5
    // The session and the view both follow the new scale: 11 × 1.5 = 16.5.
    EXPECT_EQ(session().fontSize(), 16.5);
    EXPECT_EQ(area->terminalView()->fontPointSize(), 16.5);
}

// For assistive technology the handle is one adjustable element: its value is
// the shown height in whole points, steps of 20 within the pane's bounds.
TEST_F(TerminalAreaFixture, TheHandleIsAnAdjustableAccessibleElement)
{
    QAccessibleInterface *handle = QAccessible::queryAccessibleInterface(area->resizeHandle());
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->text(QAccessible::Name), QStringLiteral("Resize terminal"));
    EXPECT_EQ(handle->childCount(), 0);
    QAccessibleActionInterface *actions = handle->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::increaseAction()));
    struct Case {
        double before;
        QString action;
        double after;
    };
    const Case cases[] = {
        {165, QAccessibleActionInterface::increaseAction(), 185},
        {165, QAccessibleActionInterface::decreaseAction(), 145},
        {320, QAccessibleActionInterface::increaseAction(), 330}, // the pane's maximum
        {100, QAccessibleActionInterface::decreaseAction(), 90},  // the least height
        {165, QAccessibleActionInterface::pressAction(), 165},
    };
    for (const Case &c : cases) {
        // The area's pane is still 500 high, so the handle clamps at 330 whatever the second
        // argument is.
        pane.setTerminalHeight(c.before, 900);
        EXPECT_EQ(handle->text(QAccessible::Value), QStringLiteral("%1 points").arg(qint64(c.before)));
        actions->doAction(c.action);
        // 320 + 20 would be 340, held at 330; 100 − 20 would be 80, raised to 90; press leaves 165
        // as it is.
        EXPECT_EQ(pane.terminalHeight(), c.after) << c.before << " " << c.action.toStdString();
    }
    pane.setTerminalHeight(150.7, 900);
    // The value text drops the fraction rather than rounding it, so 150.7 reads as 150.
    EXPECT_EQ(handle->text(QAccessible::Value), QStringLiteral("150 points"));
}

TEST_F(TerminalAreaFixture, TheViewCanGoAndComeBackWhileTheTerminalKeepsItsScreen)
{
    TerminalEmulator *before = &terminal();
    terminal().feedOutput("first line\r\nsecond line\r\n");
    ASSERT_TRUE(area->terminalView()->emulator()->screen().screenText().contains(QStringLiteral("second line")));

    // Hidden, re-parented, destroyed: the terminal is the session's.
    area->hide();
    terminal().feedOutput("while hidden\r\n");
    auto *elsewhere = new QWidget(&window);
    area->setParent(elsewhere);
    // Deleting the area must not take the emulator with it; the session keeps it and keeps taking
    // output while no view exists.
    delete area;
    area = nullptr;
    EXPECT_EQ(&terminal(), before);
    EXPECT_TRUE(terminal().screen().screenText().contains(QStringLiteral("while hidden")));

    area = new TerminalArea(pane, scale, &window);
    layout->addWidget(area);
    area->show();
    // A fresh area attaches to the same emulator and shows output fed both before and while no
    // view existed.
    EXPECT_TRUE(area->terminalView()->emulator()->screen().screenText().contains(QStringLiteral("first line")));
    EXPECT_TRUE(area->terminalView()->emulator()->screen().screenText().contains(QStringLiteral("while hidden")));
}

TEST_F(TerminalAreaFixture, EachShowingFocusesTheTerminalOnce)
{
    TerminalWidget *view = area->terminalView();
    // Focus arrives asynchronously after the window is shown, so it is waited for.
    ASSERT_TRUE(testutil::waitUntil([&] { return view->hasFocus(); }));
    EXPECT_TRUE(session().hasKeyboardFocus());

    other->setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(session().hasKeyboardFocus());
    // A title change does not take the focus back.
    terminal().feedOutput("\x1b]2;building\x07");
    ASSERT_TRUE(testutil::waitUntil([&] { return area->titleLabel()->text() == QStringLiteral("building"); }));
    EXPECT_TRUE(other->hasFocus());

    area->hide();
    area->show();
    // Each new showing focuses the terminal once; the title change above did not.
    EXPECT_TRUE(testutil::waitUntil([&] { return view->hasFocus(); }));
    EXPECT_TRUE(session().hasKeyboardFocus());
}

TEST_F(TerminalAreaFixture, TheTitleIsPlainTextAndHiddenWhenItIsTheWordTerminal)
{
    const std::pair<QByteArray, QString> cases[] = {
        {"\x1b]2;<b>x</b>\x07", QStringLiteral("<b>x</b>")},
        {"\x1b]2;one\nline\tand\x01 no controls\x07", QStringLiteral("onelineand no controls")},
        {"\x1b]2;\x07", QString()}, // an empty title reads "Terminal"
        {"\x1b]2;Terminal\x07", QString()},
    };
    for (const auto &[bytes, shown] : cases) {
        // Setting "other" first makes every case change the label, so an expected empty title can
        // be told apart from a label that never updated.
        terminal().feedOutput("\x1b]2;other\x07");
        ASSERT_TRUE(testutil::waitUntil([&] { return area->titleLabel()->text() == QStringLiteral("other"); }));
        terminal().feedOutput(bytes);
        EXPECT_TRUE(testutil::waitUntil([&] { return area->titleLabel()->text() == shown; })) << bytes.constData();
        // Plain text format keeps markup in a title, such as the "<b>" case, from being rendered.
        EXPECT_EQ(area->titleLabel()->textFormat(), Qt::PlainText);
    }
}

TEST_F(TerminalAreaFixture, ClearEmptiesTheScrollbackSendsControlLAndFocusesTheTerminal)
{
    QByteArray sent;
    // Captures the bytes the terminal would send to the shell.
    terminal().setInputSink([&](const QByteArray &bytes) { sent += bytes; });
    QByteArray lines;
    // 200 lines is more than the screen holds, so some go to scrollback.
    for (int i = 0; i < 200; ++i)
        lines += "line " + QByteArray::number(i) + "\r\n";
    terminal().feedOutput(lines);
    ASSERT_GT(terminal().screen().scrollback().size(), 0);
    // Focus is moved away first so the test can show that clearing brings it back to the terminal.
    other->setFocus();
    sent.clear();

    area->clearButton()->click();
    EXPECT_EQ(terminal().screen().scrollback().size(), 0);
    EXPECT_EQ(area->terminalView()->emulator()->screen().scrollback().size(), 0);
    // The only byte sent is 0x0c, Control-L; the sink was emptied just before the click.
    EXPECT_EQ(sent, QByteArray("\x0c"));
    EXPECT_EQ(window.focusWidget(), area->terminalView());
}

TEST_F(TerminalAreaFixture, TheCloseButtonHidesTheTerminalAndTheShellKeepsItsSession)
{
    pane.toggleTerminal();
    ASSERT_TRUE(pane.terminalVisible());
    TerminalEmulator *before = &terminal();
    area->closeButton()->click();
    EXPECT_FALSE(pane.terminalVisible());
    // Closing hides the panel without replacing the emulator, so the shell's session is still
    // there.
    EXPECT_EQ(&terminal(), before);
    EXPECT_EQ(area->closeButton()->accessibleDescription(),
              QStringLiteral("Close the terminal\nShortcut: ") + ShortcutText::text(ShortcutCommand::toggleTerminal));
}

} // namespace
