/*
 * Drives a FileListView of the right pane through synthetic mouse and context-menu events, header
 * buttons, column grips and accessibility actions, then reads the outcome back from the pane
 * (selection, cursor, sort, column widths) and from the app state (Quick Look, notices, naming
 * prompts). Each test starts from the same fixture: sixty numbered files, panes started, the view
 * shown at 700 by 400 and its item model flushed. Shared checks from itemviewtest and waits from
 * panetest carry the parts common to other item views. The view is destroyed before the base
 * fixture tears the panes down.
 */
#include "support/PaneEntriesFixture.h"

#include "ItemViewChecks.h"

#include "app/InterfaceScale.h"
#include "pane_views/FileListHeader.h"
#include "pane_views/FileListStyle.h"
#include "pane_views/FileListView.h"
#include "pane_views/PaneItemModel.h"
#include "support/TestFiles.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace apptest;

namespace {

// Fixture whose view shows the right pane of the state started by PaneEntriesFixture, sharing one
// InterfaceScale that tests may change.
class FileListViewTest : public PaneEntriesFixture
{
protected:
    void SetUp() override
    {
        PaneEntriesFixture::SetUp();
        // The files must exist before startPanes lists the folder; sixty rows are far more than a
        // 400-pixel view shows, so the scrolling checks have rows below the fold.
        makeNumberedFiles(60);
        AppState &state = startPanes();
        view = std::make_unique<FileListView>(state, *state.rightPane(), PaneSide::right, scale);
        view->resize(700, 400);
        view->show();
        // Waiting for exposure gives the view real geometry, which visualRect and the painting
        // checks rely on.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // Flushing lets rowOf find the listed entries straight away, as the look-alike test also
        // does after its own reload.
        view->itemModel().flush();
    }
    void TearDown() override
    {
        // The view holds references to the state and pane passed to its constructor, so it goes
        // first.
        view.reset();
        PaneEntriesFixture::TearDown();
    }

    // Returns the row's centre in viewport coordinates; an unlisted name records a failure and
    // still returns a point.
    QPoint rowCentre(const QString &name) const
    {
        const int row = view->itemModel().rowOf(path(name));
        EXPECT_GE(row, 0) << name.toStdString();
        return view->visualRect(view->itemModel().index(row)).center();
    }

    // Tests call setValue on it and the view follows, as the 1.5 checks show.
    InterfaceScale scale;
    std::unique_ptr<FileListView> view;
};

TEST_F(FileListViewTest, ItemViewDefaultsAreOff)
{
    itemviewtest::checkItemViewDefaultsAreOff(*view, right());
    EXPECT_TRUE(view->uniformItemSizes());
}

TEST_F(FileListViewTest, ClicksSelectToggleAndOpen)
{
    // Precondition for the shared check: the left pane starts active.
    ASSERT_EQ(m_state->activeSide(), PaneSide::left);
    itemviewtest::checkClicksSelectAndToggle(*view, *m_state, PaneSide::right, right(), path(QStringLiteral("f03.txt")),
                                             path(QStringLiteral("f05.txt")));

    // A right press neither selects nor moves the cursor.
    QTest::mousePress(view->viewport(), Qt::RightButton, Qt::NoModifier, rowCentre(QStringLiteral("f07.txt")));
    QTest::mouseRelease(view->viewport(), Qt::RightButton, Qt::NoModifier, rowCentre(QStringLiteral("f07.txt")));
    // The shared check leaves f03 selected, and the right press on f07 keeps it so.
    EXPECT_EQ(right().selection(), QSet<QString>{path(QStringLiteral("f03.txt"))});

    // A double click on a file opens it; on a folder opens the folder.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rowCentre(QStringLiteral("f01.txt")));
    EXPECT_EQ(opened, QStringList{path(QStringLiteral("f01.txt"))});
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rowCentre(QStringLiteral("folder")));
    // Opening the folder lists it asynchronously, so the location is read only after the listing
    // ends.
    ASSERT_TRUE(panetest::waitForListing(right()));
    EXPECT_EQ(right().activeTab().location, path(QStringLiteral("folder")));
}

TEST_F(FileListViewTest, ContextMenuActsOnItsOwnRow)
{
    // Row 0 is the parent entry, whose menu holds a single action.
    const FileItem parentEntry = right().displayItems().at(0);
    std::unique_ptr<QMenu> parentMenu(view->contextMenu(parentEntry));
    ASSERT_EQ(parentMenu->actions().size(), 1);
    EXPECT_EQ(parentMenu->actions().at(0)->text(), QStringLiteral("Open Parent Folder"));
    EXPECT_EQ(parentMenu->actions().at(0)->statusTip(),
              QStringLiteral("Open the parent folder\nShortcut: Return or Backspace"));

    right().setSelection({path(QStringLiteral("f01.txt")), path(QStringLiteral("f02.txt"))});
    // f03 lies outside the selection of f01 and f02, yet the menu names f03, as the status tip
    // checked below shows.
    const FileItem c = right().displayItems().at(right().displayRow(path(QStringLiteral("f03.txt"))));
    std::unique_ptr<QMenu> menu(view->contextMenu(c));
    QStringList titles;
    for (QAction *action : menu->actions())
        titles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(titles,
              QStringList({"Open", "Quick Look", "-", "Copy to Other Pane", "Move to Other Pane", "Rename...", "-",
                           "Move to Trash"}));
    // Index 3 counts the separator: Open, Quick Look, separator, Copy.
    EXPECT_EQ(menu->actions().at(3)->statusTip(), QStringLiteral("Copy f03.txt to the other pane\nShortcut: F5"));

    // Quick Look leaves the selection; Rename selects the row first.
    menu->actions().at(1)->trigger();
    EXPECT_EQ(m_state->quickLookURL(), std::optional<QString>(path(QStringLiteral("f03.txt"))));
    EXPECT_EQ(right().selection().size(), 2);
    // Index 5 is Rename..., which replaces the two-item selection with f03 and opens a naming
    // prompt.
    menu->actions().at(5)->trigger();
    EXPECT_EQ(right().selection(), QSet<QString>{path(QStringLiteral("f03.txt"))});
    ASSERT_TRUE(m_state->namingPrompt().has_value());
}

// A right click opens the menu of the row under the pointer, and only opens it.
TEST_F(FileListViewTest, RightClickOpensTheMenuOfTheRowUnderThePointer)
{
    right().setSelection({path(QStringLiteral("f01.txt"))});
    const QPoint at = rowCentre(QStringLiteral("f04.txt"));
    // Local position in viewport coordinates, global position mapped from it, as a real right
    // click would send.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &event);
    // Exactly one menu as a direct child of the view means the event opened one menu, which stays
    // open until closed below.
    const QList<QMenu *> menus = view->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(right().selection(), QSet<QString>{path(QStringLiteral("f01.txt"))});
    // Opening the menu does not make the right side active.
    EXPECT_EQ(m_state->activeSide(), PaneSide::left);
    menus.at(0)->actions().at(1)->trigger(); // Quick Look
    EXPECT_EQ(m_state->quickLookURL(), std::optional<QString>(path(QStringLiteral("f04.txt"))));
    menus.at(0)->close();
}

TEST_F(FileListViewTest, TooltipsNameTheEntryAsPlainText)
{
    FileItem item;
    // Markup in the name must appear literally, since the tooltip is plain text.
    item.name = QStringLiteral("<b>x</b>.txt");
    item.url = QStringLiteral("/tmp/<b>x</b>.txt");
    EXPECT_TRUE(
        FileListView::rowTooltip(item).startsWith(QStringLiteral("Double-click to open <b>x</b>.txt, or drag it to ")));
    EXPECT_FALSE(FileListView::rowTooltip(item).contains(QStringLiteral("Shortcut")));
    // For the parent entry the drag hint gives way to the keyboard shortcut.
    item.isParentEntry = true;
    EXPECT_EQ(FileListView::rowTooltip(item),
              QStringLiteral("Double-click to open the parent folder\nShortcut: Return or Backspace"));
}

TEST_F(FileListViewTest, HeaderSortsAndResizesThroughThePane)
{
    FileListHeader &header = *view->header();
    // The first click on Name leaves the sort on name, descending; a click on a new column (Size)
    // starts ascending and a second click reverses it.
    QTest::mouseClick(header.sortButton(FileSort::name), Qt::LeftButton);
    EXPECT_EQ(right().sort(), FileSort::name);
    EXPECT_FALSE(right().ascending());
    QTest::mouseClick(header.sortButton(FileSort::size), Qt::LeftButton);
    EXPECT_EQ(right().sort(), FileSort::size);
    EXPECT_TRUE(right().ascending());
    QTest::mouseClick(header.sortButton(FileSort::size), Qt::LeftButton);
    EXPECT_FALSE(right().ascending());

    // At 1.5, dragging the Size grip 30 pixels left from 78 asks for 98; the
    // start width is taken once, so the moves do not accumulate.
    scale.setValue(1.5);
    QWidget *grip = header.resizeHandle(FileListColumn::size);
    ASSERT_NE(grip, nullptr);
    const QPoint start(3, grip->height() / 2);
    // 30 pixels at scale 1.5 are 20 points, so the width becomes 78 + 20 = 98, measured from the
    // start width each time.
    QTest::mousePress(grip, Qt::LeftButton, Qt::NoModifier, start);
    for (int dx : {-10, -20, -30})
        QTest::mouseMove(grip, start + QPoint(dx, 0));
    EXPECT_DOUBLE_EQ(right().listColumnWidth(FileListColumn::size), 98);
    // Sixty pixels right asks for 78 − 40 = 38 points, and the pane stores the column's minimum
    // width.
    QTest::mouseMove(grip, start + QPoint(60, 0));
    QTest::mouseRelease(grip, Qt::LeftButton, Qt::NoModifier, start + QPoint(60, 0));
    EXPECT_DOUBLE_EQ(right().listColumnWidth(FileListColumn::size), minimumWidth(FileListColumn::size));
    QWidget *sameGrip = header.resizeHandle(FileListColumn::size);
    // A double click on the grip brings the width back to 78.
    QTest::mouseDClick(sameGrip, Qt::LeftButton, Qt::NoModifier, QPoint(3, sameGrip->height() / 2));
    EXPECT_DOUBLE_EQ(right().listColumnWidth(FileListColumn::size), 78);

    // The columns menu lists all eleven columns, checked for the visible ones.
    QMenu *menu = header.columnsMenu();
    ASSERT_EQ(menu->actions().size(), 11);
    int checked = 0;
    for (QAction *action : menu->actions())
        checked += action->isChecked() ? 1 : 0;
    // Three of the eleven columns are visible in this fixture.
    EXPECT_EQ(checked, 3);
    // Menu actions follow FileListColumn order, so the enum value picks the Tags action.
    menu->actions().at(int(FileListColumn::tags))->trigger();
    EXPECT_TRUE(right().visibleListColumns().contains(FileListColumn::tags));
    // Tags stands right of Kind, as in declaration order, and its grip exists.
    EXPECT_GT(header.sortButton(FileSort::tags)->x(), header.sortButton(FileSort::kind)->x());
    EXPECT_NE(header.resizeHandle(FileListColumn::tags), nullptr);
}

// The grip is one adjustable element: its value in whole points, steps of 12
// that the pane clamps.
TEST_F(FileListViewTest, ColumnGripIsAnAdjustableAccessibleElement)
{
    right().setListColumnWidth(FileListColumn::size, 130.6);
    QAccessibleInterface *grip
        = QAccessible::queryAccessibleInterface(view->header()->resizeHandle(FileListColumn::size));
    ASSERT_NE(grip, nullptr);
    EXPECT_EQ(grip->text(QAccessible::Name), QStringLiteral("Resize Size column"));
    // 130.6 shows as "130 points": the value is truncated, not rounded.
    EXPECT_EQ(grip->text(QAccessible::Value), QStringLiteral("130 points"));
    QAccessibleActionInterface *actions = grip->actionInterface();
    ASSERT_NE(actions, nullptr);
    right().setListColumnWidth(FileListColumn::size, 410);
    // From 410, a step of 12 asks for 422, clamped to 420; a decrease from 420 then gives 408.
    actions->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_DOUBLE_EQ(right().listColumnWidth(FileListColumn::size), 420);
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_DOUBLE_EQ(right().listColumnWidth(FileListColumn::size), 408);
}

// Each column's title ends where its cells end (viewport right - 28s), with the
// vertical scroll bar shown.
TEST_F(FileListViewTest, HeaderTitlesLineUpWithTheCells)
{
    // The sixty rows keep the vertical bar visible, which the checks below require.
    view->resize(900, 400);
    for (double s : {1.0, 1.5}) {
        scale.setValue(s);
        QCoreApplication::processEvents();
        ASSERT_TRUE(view->verticalScrollBar()->isVisible());
        const ListColumnLayout &layout = view->columnLayout();
        // The 28-point margin scales: 28 pixels at 1.0, 42 at 1.5.
        const double right = view->viewport()->width() - 28 * s;
        ASSERT_FALSE(layout.columns().isEmpty());
        EXPECT_NEAR(layout.columns().constLast().left + layout.columns().constLast().width, right, 0.01);
        QAbstractButton *kind = view->header()->sortButton(FileSort::kind);
        // The button has whole-pixel geometry, so it gets a pixel of tolerance where the layout
        // gets 0.01.
        EXPECT_NEAR(kind->x() + kind->width(), right, 1.0) << s;
        // Header and viewport start at the same x inside the view.
        EXPECT_EQ(view->header()->mapTo(view.get(), QPoint(0, 0)).x(),
                  view->viewport()->mapTo(view.get(), QPoint(0, 0)).x());
    }
    // Narrower than the columns: header and rows scroll sideways together.
    view->resize(400, 400);
    QCoreApplication::processEvents();
    ASSERT_GT(view->horizontalScrollBar()->maximum(), 0);
    view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum());
    const ListColumnLayout &layout = view->columnLayout();
    QAbstractButton *kind = view->header()->sortButton(FileSort::kind);
    const int offset = view->horizontalScrollBar()->value();
    // The scale is still 1.5 from the loop, so the margin is 42 and the whole scroll offset shifts
    // the titles.
    EXPECT_NEAR(kind->x() + kind->width(), layout.contentWidth() - 28 * 1.5 - offset, 1.0);
    // The columns button stays inside the viewport however far the columns scroll.
    EXPECT_LE(view->header()->columnsButton()->geometry().right(), view->viewport()->width());
}

// Columns wider than the pane scroll sideways under the columns menu, which
// stays at the header's right edge and takes the clicks there.
TEST_F(FileListViewTest, ColumnsMenuStaysReachableWhenTheColumnsScroll)
{
    // Showing Tags widens the columns beyond 560 pixels, so a horizontal scroll range exists.
    right().setListColumn(FileListColumn::tags, true);
    view->resize(560, 400);
    QCoreApplication::processEvents();
    FileListHeader *header = view->header();
    ASSERT_GT(view->horizontalScrollBar()->maximum(), 0);
    // Start, middle and end of the sideways scroll range.
    for (const int value : {0, view->horizontalScrollBar()->maximum() / 2, view->horizontalScrollBar()->maximum()}) {
        view->horizontalScrollBar()->setValue(value);
        QCoreApplication::processEvents();
        const QRect menu = header->columnsButton()->geometry();
        EXPECT_TRUE(header->rect().contains(menu)) << value;
        // The button's right edge sits 5 pixels inside the header's right edge.
        EXPECT_NEAR(menu.right() + 1, header->width() - 5, 1) << value;
        EXPECT_EQ(header->childAt(menu.center()), header->columnsButton()) << value;
        // A title passing beneath it is not painted over the menu.
        const QImage image = header->grab(menu.adjusted(-4, 0, 0, 0)).toImage();
        EXPECT_EQ(image.pixelColor(1, image.height() / 2), FileListStyle::controlBackground(header)) << value;
    }
}

TEST_F(FileListViewTest, DraggingARowCarriesItsFileAndAMoveOnlyReloads)
{
    ASSERT_NO_FATAL_FAILURE(
        itemviewtest::checkDraggingCarriesTheFileAndAMoveOnlyReloads(*view, right(), path(QStringLiteral("f02.txt"))));
}

// "bad\xFF" (not text) and "bad\xEF\xBF\xBD" both show as "bad\uFFFD": two
// entries, two rows. A click or a cursor move on either selects that row
// alone; a drag of the one that is not text is refused and names it once, a
// drag of its look-alike carries the look-alike.
TEST_F(FileListViewTest, RowsThatLookAlikeAreSelectedAndDraggedOneByOne)
{
    const testfiles::RawNameRemoval removal(tree.path(QStringLiteral("right")));
    const testfiles::LookAlikeNames names(tree.path(QStringLiteral("right")));
    ASSERT_TRUE(names.make());
    // Reload, wait and flush so the model has rows for the new names.
    right().reload();
    ASSERT_TRUE(panetest::waitForListing(right()));
    view->itemModel().flush();
    const int rawRow = view->itemModel().rowOf(names.raw);
    const int lookAlikeRow = view->itemModel().rowOf(names.lookAlike);
    ASSERT_GE(rawRow, 0);
    ASSERT_GE(lookAlikeRow, 0);
    ASSERT_NE(rawRow, lookAlikeRow);
    // Both names display alike, so they sort onto adjacent rows.
    ASSERT_EQ(std::abs(rawRow - lookAlikeRow), 1) << "one name, next to each other";
    const auto centreOf = [&](int row) { return view->visualRect(view->itemModel().index(row)).center(); };

    // A click on either row selects that exact path alone, never its look-alike.
    for (const QString &path : {names.raw, names.lookAlike}) {
        SCOPED_TRACE(PathNames::displayed(path).toStdString());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(view->itemModel().rowOf(path)));
        EXPECT_EQ(right().cursorURL(), std::optional<QString>(path));
        EXPECT_EQ(right().selection(), QSet<QString>{path});
        ASSERT_EQ(right().selectedItems().size(), 1);
        EXPECT_EQ(right().selectedItems().at(0).url, path);
    }
    // Ordering by row makes a cursor move down go from first to second.
    const QString first = rawRow < lookAlikeRow ? names.raw : names.lookAlike;
    const QString second = rawRow < lookAlikeRow ? names.lookAlike : names.raw;
    right().setCursorURL(first);
    right().moveCursor(CursorMovement::down);
    EXPECT_EQ(right().cursorURL(), std::optional<QString>(second));
    EXPECT_EQ(right().selectedItems().size(), 1);
    right().moveCursor(CursorMovement::up);
    EXPECT_EQ(right().cursorURL(), std::optional<QString>(first));
    EXPECT_EQ(right().selectedItems().size(), 1);

    QList<QList<QUrl>> drags;
    // The executor stands in for the drag loop: it records the URLs and reports a copy, so no real
    // drag runs.
    view->dragSource().setExecutor([&](QMimeData *data, const QPixmap &, const QPoint &) {
        drags.append(data->urls());
        return Qt::CopyAction;
    });
    const auto drag = [&](const QString &path) {
        const QPoint from = centreOf(view->itemModel().rowOf(path));
        QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, from);
        // Two moves, the second 10 pixels down and right, carry the press far enough to start a
        // drag.
        QTest::mouseMove(view->viewport(), from + QPoint(5, 5));
        QTest::mouseMove(view->viewport(), from + QPoint(10, 10));
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, from + QPoint(10, 10));
    };
    // The name that is not text never reaches the executor; a notice names its displayed form once
    // instead.
    drag(names.raw);
    EXPECT_TRUE(drags.isEmpty());
    ASSERT_TRUE(m_state->notice().has_value());
    EXPECT_EQ(m_state->notice()->title, FileDragSource::refusalTitle());
    EXPECT_EQ(m_state->notice()->message, FileDragSource::refusalMessage({QStringLiteral("bad\uFFFD")}));
    // Cleared so the next drag is judged from an empty notice.
    m_state->setNotice(std::nullopt);

    drag(names.lookAlike);
    EXPECT_FALSE(m_state->notice().has_value());
    ASSERT_EQ(drags.size(), 1);
    EXPECT_EQ(drags.at(0), QList<QUrl>{QUrl::fromLocalFile(names.lookAlike)});
}

// A paint reads only the painted rows, and a cursor far down is scrolled into view.
TEST_F(FileListViewTest, PaintsOnlyVisibleRowsAndFollowsTheCursor)
{
    PaneItemModel &model = view->itemModel();
    // Rows that fit in the viewport plus one for a partly shown row.
    const int visibleRows = view->viewport()->height() / view->visualRect(model.index(0)).height() + 1;
    model.clearRowReads();
    view->viewport()->repaint();
    EXPECT_GT(model.rowReads(), 0u);
    // Up to three reads per visible row are allowed for a paint.
    EXPECT_LE(model.rowReads(), quint64(3 * visibleRows));

    const QString last = path(QStringLiteral("f59.txt"));
    right().setCursorURL(last);
    const QRect rect = view->visualRect(model.index(model.rowOf(last)));
    EXPECT_TRUE(view->viewport()->rect().contains(rect));
    // A bottom edge level with the viewport's shows the view scrolled just far enough.
    EXPECT_EQ(rect.bottom(), view->viewport()->rect().bottom()); // the least scrolling

    // A change of the rows keeps the scroll position when the cursor is shown.
    const int offset = view->verticalScrollBar()->value();
    right().reload();
    ASSERT_TRUE(panetest::waitForListing(right()));
    QCoreApplication::processEvents();
    EXPECT_EQ(view->verticalScrollBar()->value(), offset);
}

} // namespace
