#include "pane_views/ListColumnLayout.h"

#include <gtest/gtest.h>

namespace {

QList<FileListColumn> order(const ListColumnLayout &layout)
{
    QList<FileListColumn> result;
    for (const ListColumnLayout::Column &column : layout.columns())
        result.append(column.column);
    return result;
}

TEST(ListColumnLayout, ColumnsKeepDeclarationOrderAndEndAtTheTrailingInset)
{
    // Switched on in another order than they are shown.
    QSet<FileListColumn> visible = defaultFileListColumns();
    visible.insert(FileListColumn::tags);
    visible.insert(FileListColumn::sharedBy);
    const ListColumnLayout layout(visible, {}, 1.0, 1200);
    EXPECT_EQ(order(layout),
              QList<FileListColumn>({FileListColumn::sharedBy, FileListColumn::modified, FileListColumn::size,
                                     FileListColumn::kind, FileListColumn::tags}));
    // Right to left from 1200 - 28: tags 120, kind 110, size 78, modified 130, shared by 105, 5 apart.
    const QList<double> lefts{1200 - 28 - 120 - 5 - 110 - 5 - 78 - 5 - 130 - 5 - 105.,
                              1200 - 28 - 120 - 5 - 110 - 5 - 78 - 5 - 130., 1200 - 28 - 120 - 5 - 110 - 5 - 78.,
                              1200 - 28 - 120 - 5 - 110., 1200 - 28 - 120.};
    for (qsizetype i = 0; i < lefts.size(); ++i)
        EXPECT_DOUBLE_EQ(layout.columns().at(i).left, lefts.at(i)) << i;
    EXPECT_EQ(layout.nameLeft(), 24);
    EXPECT_DOUBLE_EQ(layout.nameWidth(), lefts.at(0) - 13 - 24);
    EXPECT_DOUBLE_EQ(layout.menuLeft() + layout.menuWidth() + 5, 1200);
    // Trailing alignment for the dates and the size only.
    EXPECT_FALSE(layout.columns().at(0).trailing);
    EXPECT_TRUE(layout.columns().at(1).trailing);
    EXPECT_TRUE(layout.columns().at(2).trailing);
    EXPECT_FALSE(layout.columns().at(3).trailing);
}

TEST(ListColumnLayout, StoredWidthsAndInsetsFollowTheScale)
{
    const QHash<FileListColumn, double> widths{{FileListColumn::size, 100}};
    const ListColumnLayout layout({FileListColumn::size}, widths, 1.5, 900);
    ASSERT_EQ(layout.columns().size(), 1);
    EXPECT_DOUBLE_EQ(layout.columns().at(0).width, 150);
    EXPECT_DOUBLE_EQ(layout.columns().at(0).left, 900 - 28 * 1.5 - 150);
    EXPECT_DOUBLE_EQ(layout.nameLeft(), 36);
    EXPECT_DOUBLE_EQ(layout.rowHeight(), 30);
}

// Too narrow: the name gives way down to its minimum, then the content grows
// beyond the viewport (header and rows scroll sideways together).
TEST(ListColumnLayout, TooNarrowTheNameGivesWayThenTheContentOverflows)
{
    const QSet<FileListColumn> visible = defaultFileListColumns();
    const double columns = 130 + 78 + 110 + 2 * 5;
    const double least = 24 + 88 + 13 + columns + 28;
    const ListColumnLayout fits(visible, {}, 1.0, least + 10);
    EXPECT_DOUBLE_EQ(fits.contentWidth(), least + 10);
    EXPECT_DOUBLE_EQ(fits.nameWidth(), 98);
    const ListColumnLayout narrow(visible, {}, 1.0, 200);
    EXPECT_DOUBLE_EQ(narrow.contentWidth(), least);
    EXPECT_DOUBLE_EQ(narrow.nameWidth(), 88);
    // All columns hidden: only the name.
    const ListColumnLayout none({}, {}, 1.0, 400);
    EXPECT_TRUE(none.columns().isEmpty());
    EXPECT_DOUBLE_EQ(none.nameWidth(), 400 - 28 - 24);
}

} // namespace
