#include "pane_views/GridMetrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(GridMetrics, ColumnCount)
{
    struct Case {
        double width;
        double scale;
        double iconSize;
        int columns;
    };
    const Case cases[] = {
        {600, 1.0, 54, 5}, // (580 + 10) / 102 = 5.78
        {600, 1.0, 32, 7}, // m = 70: (580 + 10) / 80 = 7.37
        {600, 1.5, 54, 3}, // m = 138: (570 + 15) / 153 = 3.82
        {100, 1.0, 54, 1}, // inner 80 is below m: still one column
        {15, 1.0, 54, 1},  // inner width 0
        {0, 1.0, 54, 1},
        {-50, 1.0, 54, 1},
        {520, 1.0, 54, 5}, // exactly five cells of 92 and their gaps and margins
        {519.99, 1.0, 54, 4},
        {572, 1.1, 54, 5}, // m = 101.2: (550 + 11) / 112.2 = 5 exactly; no column lost to rounding
        {571.9, 1.1, 54, 4},
        {600, 1.0, 10, 7}, // icon sizes outside 32 ... 96 count as the nearest limit
        {600, 1.0, 500, 4},
        {600, 1.0, std::numeric_limits<double>::quiet_NaN(), 5},
        {std::numeric_limits<double>::infinity(), 1.0, 54, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " @" << c.scale << " i=" << c.iconSize);
        EXPECT_EQ(GridMetrics::columnCount(c.width, c.scale, c.iconSize), c.columns);
        EXPECT_EQ(GridMetrics(c.scale, c.iconSize, 12, c.width, 100).columns(), c.columns);
    }
}

TEST(GridMetrics, CellsAreAtLeastTheSmallestAndAtMostTheLargestWidthAndStandCentred)
{
    // Default cells at s = 1: 92 to 130 wide, 102 high with their margins
    // (90 for the icon and name, 6 above and below).
    const GridMetrics tight(1.0, 54, 12, 520, 10);
    EXPECT_DOUBLE_EQ(tight.cellWidth(), 92);
    EXPECT_DOUBLE_EQ(tight.cellHeight(), 102);
    EXPECT_DOUBLE_EQ(tight.cellRect(0).left(), 10);
    EXPECT_DOUBLE_EQ(tight.cellRect(4).right(), 510);

    const GridMetrics shared(1.0, 54, 12, 600, 10);
    EXPECT_DOUBLE_EQ(shared.cellWidth(), (580 - 40) / 5.0);

    // Where the columns would be wider than 130 they keep 130 and the block stands centred.
    const GridMetrics one(1.0, 54, 12, 200, 3);
    EXPECT_EQ(one.columns(), 1);
    EXPECT_DOUBLE_EQ(one.cellWidth(), 130);
    EXPECT_DOUBLE_EQ(one.cellRect(0).left(), 35);
    const GridMetrics two(1.0, 54, 12, 310, 3);
    EXPECT_EQ(two.columns(), 2);
    EXPECT_DOUBLE_EQ(two.cellWidth(), 130);
    EXPECT_DOUBLE_EQ(two.cellRect(0).left(), 20);
    EXPECT_DOUBLE_EQ(two.cellRect(1).right(), 290);

    // One column on a view narrower than a cell keeps the smallest width.
    const GridMetrics narrow(1.0, 54, 12, 60, 3);
    EXPECT_DOUBLE_EQ(narrow.cellWidth(), 92);
    EXPECT_DOUBLE_EQ(narrow.contentWidth(), 112);

    // A name font taller than the allowance makes the rows taller.
    EXPECT_DOUBLE_EQ(GridMetrics(1.0, 54, 20, 600, 1).cellHeight(), 54 + 5 + 40 + 12);
    // Everything scales.
    const GridMetrics scaled(1.5, 54, 18, 600, 1);
    EXPECT_DOUBLE_EQ(scaled.cellHeight(), 1.5 * 102);
    EXPECT_DOUBLE_EQ(scaled.iconEdge(), 81);
}

TEST(GridMetrics, RowsAndHitTesting)
{
    const GridMetrics m(1.0, 54, 12, 520, 12); // 5 columns of 92 x 102
    EXPECT_EQ(m.rows(), 3);
    EXPECT_DOUBLE_EQ(m.contentHeight(), 20 + 3 * 102 + 2 * 10);
    EXPECT_EQ(m.cellRect(7).topLeft(), QPointF(10 + 2 * 102, 10 + 112));

    EXPECT_EQ(m.indexAt(QPointF(11, 11)), 0);
    EXPECT_EQ(m.indexAt(m.cellRect(8).center()), 8);
    EXPECT_EQ(m.indexAt(QPointF(105, 50)), -1);        // between two columns
    EXPECT_EQ(m.indexAt(QPointF(50, 115)), -1);        // between two rows
    EXPECT_EQ(m.indexAt(QPointF(5, 50)), -1);          // the margin
    EXPECT_EQ(m.indexAt(m.cellRect(13).center()), -1); // past the last entry
    EXPECT_EQ(m.indexAt(QPointF(515, 50)), -1);

    // Rows meeting a band of the content.
    EXPECT_EQ(m.indexesBetween(0, 50), qMakePair(qsizetype(0), qsizetype(4)));
    EXPECT_EQ(m.indexesBetween(115, 300), qMakePair(qsizetype(5), qsizetype(11)));
    EXPECT_EQ(m.indexesBetween(500, 600).first > m.indexesBetween(500, 600).second, true);
    EXPECT_EQ(GridMetrics(1.0, 54, 12, 520, 0).contentHeight(), 20);
}

TEST(GridMetrics, IconAndNameStandCentredInTheCell)
{
    const GridMetrics m(1.0, 54, 12, 520, 1);
    const QRectF cell = m.cellRect(0); // 92 x 102 at (10, 10)
    const QRectF twoLines = m.iconRect(cell, 2);
    EXPECT_DOUBLE_EQ(twoLines.center().x(), cell.center().x());
    EXPECT_DOUBLE_EQ(twoLines.top(), 10 + 6 + (90 - 83) / 2.0);
    EXPECT_DOUBLE_EQ(m.nameRect(cell, 2).top(), twoLines.bottom() + 5);
    EXPECT_DOUBLE_EQ(m.nameRect(cell, 2).width(), 80);
    // A one-line name: the block is shorter and moves down by half a line.
    EXPECT_DOUBLE_EQ(m.iconRect(cell, 1).top(), twoLines.top() + 6);
}

TEST(GridMetrics, IconSizeIsClamped)
{
    EXPECT_EQ(GridMetrics::clampedIconSize(20), 32);
    EXPECT_EQ(GridMetrics::clampedIconSize(60), 60);
    EXPECT_EQ(GridMetrics::clampedIconSize(200), 96);
    EXPECT_EQ(GridMetrics::clampedIconSize(std::numeric_limits<double>::quiet_NaN()), 54);
}

} // namespace
