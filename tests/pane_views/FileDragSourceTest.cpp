#include "pane_views/FileDragSource.h"
#include "platform/PathNames.h"

#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

FileItem file(const QString &name)
{
    FileItem item;
    item.url = QStringLiteral("/data/") + name;
    item.name = name;
    return item;
}

struct RecordedDrag {
    QList<QUrl> urls;
    QSize imageSize;
    QPoint hotSpot;
};

class FileDragSourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        source.setExecutor([this](QMimeData *data, const QPixmap &image, const QPoint &hotSpot) {
            drags.append({data->urls(), image.deviceIndependentSize().toSize(), hotSpot});
            return answer;
        });
        source.setSelectedItems([this] { return selection; });
        source.setOnDragEnded([this](Qt::DropAction action) { ended.append(action); });
    }

    QWidget widget;
    FileDragSource source{&widget};
    QList<FileItem> selection;
    QList<RecordedDrag> drags;
    QList<Qt::DropAction> ended;
    Qt::DropAction answer = Qt::CopyAction;
};

// The drag begins at a straight-line distance of 3 pixels from the press, once per press.
TEST_F(FileDragSourceTest, BeginsOnceAtThreePixelsStraightLine)
{
    struct Case {
        QList<QPointF> moves;
        int drags;
    };
    const Case cases[] = {
        {{{2, 0}}, 0},
        {{{2, 0}, {3, 0}}, 1},              // measured again from the press, not from the last move
        {{{2, 2}}, 0},                      // 2.83 pixels: a Manhattan distance would start here
        {{{0, -3}, {10, 10}, {20, 20}}, 1}, // one press, one drag
    };
    for (const Case &c : cases) {
        drags.clear();
        source.press(file(QStringLiteral("a")), {0, 0});
        for (const QPointF &move : c.moves)
            source.move(move);
        EXPECT_EQ(drags.size(), c.drags);
    }
    // No press, or a press on nothing draggable: nothing.
    drags.clear();
    source.clear();
    EXPECT_FALSE(source.move({50, 50}));
    EXPECT_TRUE(drags.isEmpty());
}

TEST_F(FileDragSourceTest, DragsTheSelectionWhenItHoldsThePressedEntryElseThatEntry)
{
    selection = {file(QStringLiteral("c")), file(QStringLiteral("a")), file(QStringLiteral("b"))};
    source.press(file(QStringLiteral("a")), {0, 0});
    source.move({5, 0});
    source.press(file(QStringLiteral("d")), {0, 0});
    source.move({5, 0});
    ASSERT_EQ(drags.size(), 2);
    EXPECT_EQ(drags.at(0).urls,
              QList<QUrl>(
                  {QUrl::fromLocalFile("/data/c"), QUrl::fromLocalFile("/data/a"), QUrl::fromLocalFile("/data/b")}));
    EXPECT_EQ(drags.at(1).urls, QList<QUrl>{QUrl::fromLocalFile("/data/d")});
    EXPECT_EQ(drags.at(0).urls.at(0).toString(), QStringLiteral("file:///data/c"));
}

TEST_F(FileDragSourceTest, SixItemsStackFiveImagesThreePixelsApart)
{
    EXPECT_EQ(FileDragSource::imageOffsets(6), QList<QPoint>({{0, 0}, {3, 3}, {6, 6}, {9, 9}, {12, 12}, {12, 12}}));
    for (int i = 0; i < 6; ++i)
        selection.append(file(QStringLiteral("f%1").arg(i)));
    source.press(selection.at(2), {0, 0});
    source.move({0, 4});
    ASSERT_EQ(drags.size(), 1);
    EXPECT_EQ(drags.at(0).urls.size(), 6);
    EXPECT_EQ(drags.at(0).imageSize, QSize(44, 44));
    EXPECT_EQ(drags.at(0).hotSpot, QPoint(16, 16));
}

// The drop's answer reaches the view; nothing here touches the files.
TEST_F(FileDragSourceTest, ReportsTheDropActionOncePerDrag)
{
    for (Qt::DropAction action : {Qt::MoveAction, Qt::TargetMoveAction, Qt::CopyAction, Qt::IgnoreAction}) {
        answer = action;
        source.press(file(QStringLiteral("a")), {0, 0});
        source.move({3, 0});
        source.move({9, 0});
    }
    EXPECT_EQ(ended, QList<Qt::DropAction>({Qt::MoveAction, Qt::TargetMoveAction, Qt::CopyAction, Qt::IgnoreAction}));
    EXPECT_TRUE(ended.at(1) & Qt::MoveAction);
}

// A name that was not valid UTF-8 (its path holds an undecoded byte, see
// PathNames): its URL would name another file. Dragging it, alone or in a
// selection, offers nothing and says why, once. A name that really holds
// U+FFFD is dragged like any other.
TEST_F(FileDragSourceTest, RefusesEntriesWhoseNamesAreNotText)
{
    FileItem bad = file(PathNames::fromDisk("bad\xff.txt"));
    bad.name = PathNames::displayed(bad.name);
    const FileItem good = file(QStringLiteral("good\uFFFD.txt"));
    QList<QStringList> refused;
    source.setOnRefused([&](const QStringList &names) { refused.append(names); });
    struct Case {
        FileItem pressed;
        QList<FileItem> selection;
        QStringList refused; // empty: the drag runs
    };
    const Case cases[] = {
        {bad, {}, {bad.name}},
        {good, {good, bad}, {bad.name}},
        {bad, {good, bad}, {bad.name}},
        {good, {bad}, {}}, // the pressed entry is not in the selection: it alone
    };
    for (const Case &c : cases) {
        drags.clear();
        ended.clear();
        refused.clear();
        selection = c.selection;
        source.press(c.pressed, {0, 0});
        source.move({5, 0});
        source.move({15, 0});
        if (c.refused.isEmpty()) {
            EXPECT_EQ(drags.size(), 1);
            EXPECT_TRUE(refused.isEmpty());
        } else {
            EXPECT_TRUE(drags.isEmpty());
            EXPECT_TRUE(ended.isEmpty());
            EXPECT_EQ(refused, QList<QStringList>{c.refused});
        }
    }
    const QString message = FileDragSource::refusalMessage({bad.name});
    EXPECT_TRUE(message.contains(bad.name));
    EXPECT_TRUE(message.contains(QStringLiteral("not valid text")));
}

} // namespace
