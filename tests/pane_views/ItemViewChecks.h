#pragma once

#include "app/AppStateTestSupport.h"
#include "pane_views/FileDragSource.h"
#include "pane_views/PaneItemModel.h"

#include <QAbstractItemView>
#include <QFile>
#include <QMimeData>
#include <QSet>
#include <QTest>
#include <QUrl>

#include <optional>

#include <gtest/gtest.h>

namespace itemviewtest {

// What the list and the grid leave off of Qt's item views: selection, editing
// and dropping are the pane's, and keys and type-ahead do nothing here (the
// keyboard monitor drives the cursor). The view shows `pane`'s item model.
template <typename View>
void checkItemViewDefaultsAreOff(View &view, PaneModel &pane)
{
    EXPECT_EQ(view.selectionMode(), QAbstractItemView::NoSelection);
    EXPECT_EQ(view.editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(view.dragEnabled());
    EXPECT_FALSE(view.acceptDrops());
    EXPECT_FALSE(view.viewport()->acceptDrops());
    EXPECT_EQ(view.model(), &PaneItemModel::of(pane));
    const std::optional<QString> cursor = pane.cursorURL();
    QTest::keyClick(&view, Qt::Key_Down);
    QTest::keyClick(&view, Qt::Key_F);
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(pane.cursorURL(), cursor);
    EXPECT_EQ(pane.selection().size(), 1);
}

// The clicks the list and the grid share, on `view` over `pane` on `side`
// of `state`: a click on the entry `first` (a path) makes the side active and
// puts the cursor and the selection on it; a control click on `second` adds
// it to the selection, and another takes it out again, the cursor staying on it.
template <typename View>
void checkClicksSelectAndToggle(View &view, AppState &state, PaneSide side, PaneModel &pane, const QString &first,
                                const QString &second)
{
    const auto click = [&](const QString &file, Qt::KeyboardModifiers modifiers) {
        const int row = view.itemModel().rowOf(file);
        EXPECT_GE(row, 0) << file.toStdString();
        QTest::mouseClick(view.viewport(), Qt::LeftButton, modifiers,
                          view.visualRect(view.itemModel().index(row)).center());
    };
    click(first, Qt::NoModifier);
    EXPECT_EQ(state.activeSide(), side);
    EXPECT_EQ(pane.cursorURL(), std::optional<QString>(first));
    EXPECT_EQ(pane.selection(), QSet<QString>{first});

    click(second, Qt::ControlModifier);
    EXPECT_EQ(pane.selection().size(), 2);
    click(second, Qt::ControlModifier);
    EXPECT_EQ(pane.selection(), QSet<QString>{first});
    EXPECT_EQ(pane.cursorURL(), std::optional<QString>(second));
}

// The drag the list and the grid share, on `view` over `pane`: a press on the
// entry `file` (the path of an entry of `pane`) drags it once the pointer has
// moved past the drag distance; a copy leaves the folder as it is, a move
// only reloads it (nothing is deleted from this side); ".." is never dragged.
// Call it under ASSERT_NO_FATAL_FAILURE.
template <typename View>
void checkDraggingCarriesTheFileAndAMoveOnlyReloads(View &view, PaneModel &pane, const QString &file)
{
    using panetest::SignalCounter;
    const auto centreOfRow = [&](int row) { return view.visualRect(view.itemModel().index(row)).center(); };

    QList<QList<QUrl>> drags;
    Qt::DropAction answer = Qt::CopyAction;
    view.dragSource().setExecutor([&](QMimeData *data, const QPixmap &, const QPoint &) {
        drags.append(data->urls());
        return answer;
    });
    SignalCounter listings(&pane, &PaneModel::isLoadingChanged);
    const int row = view.itemModel().rowOf(file);
    EXPECT_GE(row, 0) << file.toStdString();
    const QPoint from = centreOfRow(row);
    QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(view.viewport(), from + QPoint(2, 0));
    EXPECT_TRUE(drags.isEmpty());
    QTest::mouseMove(view.viewport(), from + QPoint(0, 3));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, from + QPoint(0, 3));
    ASSERT_EQ(drags.size(), 1);
    EXPECT_EQ(drags.at(0), QList<QUrl>{QUrl::fromLocalFile(file)});
    EXPECT_EQ(listings.count(), 0);

    answer = Qt::MoveAction;
    QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(view.viewport(), from + QPoint(5, 5));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, from + QPoint(5, 5));
    EXPECT_GT(listings.count(), 0);
    ASSERT_TRUE(panetest::waitForListing(pane));
    EXPECT_TRUE(QFile::exists(file)); // nothing deleted from this side

    // ".." is never dragged.
    drags.clear();
    const QPoint parent = centreOfRow(0);
    QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, parent);
    QTest::mouseMove(view.viewport(), parent + QPoint(10, 10));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, parent + QPoint(10, 10));
    EXPECT_TRUE(drags.isEmpty());
}

} // namespace itemviewtest
