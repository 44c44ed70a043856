/*
 * Tests three small value types of the tab strip. It checks the exact text of each pane side and
 * the drag payload's text form, which must parse back only from that exact shape. It also checks
 * where a dragged tab would be inserted, given the strip's boundary positions.
 */
#include "pane_model/PaneSide.h"
#include "pane_model/TabDragPayload.h"
#include "pane_model/TabStripLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A fixed ID in upper-case hyphenated form, used to build well-formed payload text.
const QString kId = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301");

TEST(PaneSide, RawValuesAreExactAndCaseSensitive)
{
    EXPECT_EQ(paneSideRawValue(PaneSide::left), QStringLiteral("left"));
    EXPECT_EQ(paneSideRawValue(PaneSide::right), QStringLiteral("right"));
    EXPECT_EQ(paneSideFromRawValue(QStringLiteral("right")), PaneSide::right);
    // Matching is exact: a capital letter, a leading space or an empty string all give no side.
    EXPECT_FALSE(paneSideFromRawValue(QStringLiteral("Left")));
    EXPECT_FALSE(paneSideFromRawValue(QStringLiteral(" left")));
    EXPECT_FALSE(paneSideFromRawValue(QString()));
    EXPECT_EQ(allPaneSides[0], PaneSide::left);
    EXPECT_EQ(otherPaneSide(PaneSide::left), PaneSide::right);
}

TEST(TabDragPayload, EncodesWithUpperCaseIdAndRoundTrips)
{
    const QUuid id = QUuid::createUuid();
    const TabDragPayload payload{PaneSide::right, id};
    const QString text = payload.encoded();
    // The ID is written without braces and in upper case.
    EXPECT_EQ(text, QStringLiteral("quillon.tab:right:") + id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(TabDragPayload::fromEncoded(text), payload);
}

TEST(TabDragPayload, ParsesOnlyTheExactForm)
{
    struct Case {
        QString text;
        bool ok;
    };
    const Case cases[] = {
        {QStringLiteral("quillon.tab:left:") + kId, true},
        {QStringLiteral("quillon.tab:left:") + kId.toLower(), true},
        {QStringLiteral("quillon.tab:left:") + kId + QStringLiteral(":x"), false},
        {QStringLiteral("quillon.tab::") + kId, false},
        {QStringLiteral("quillon.tab:Left:") + kId, false},
        {QStringLiteral("quillon.tab:left"), false},
        {QStringLiteral("quillon.tab:left:nope"), false},
        {QStringLiteral("quillon.tab:left:{") + kId + QStringLiteral("}"), false},
        {QStringLiteral("quillon.tab:left: ") + kId, false},
        {QStringLiteral(" quillon.tab:left:") + kId, false},
        {QStringLiteral("Quillon.tab:left:") + kId, false},
        {QStringLiteral("quillon.tab:left:") + kId.left(35) + QStringLiteral("G"), false},
        {QString(), false},
    };
    for (const Case &c : cases) {
        const auto parsed = TabDragPayload::fromEncoded(c.text);
        EXPECT_EQ(parsed.has_value(), c.ok) << c.text.toStdString();
        if (parsed && c.ok) {
            EXPECT_EQ(parsed->side, PaneSide::left);
            EXPECT_EQ(parsed->tabID, QUuid::fromString(kId));
        }
    }
}

// The result counts the boundaries strictly below x, but never less than 1. So x = 41 counts only
// 40 and gives 1, and x = 121 counts 40 and 120 and gives 2. x = 200 does not count 200 and gives
// 2, and -1e9 counts none but is raised to 1.
TEST(TabStripLayout, InsertionIndexNeverBeforeThePinnedTab)
{
    const QList<double> three{40, 120, 200};
    struct Case {
        double x;
        qsizetype expected;
    };
    const Case cases[] = {{10, 1}, {40, 1}, {41, 1}, {121, 2}, {200, 2}, {500, 3}, {-1e9, 1}};
    for (const Case &c : cases)
        EXPECT_EQ(TabStripLayout::insertionIndex(c.x, three), c.expected) << c.x;

    for (double x : {-5.0, 0.0, 50.0, 1e6})
        EXPECT_EQ(TabStripLayout::insertionIndex(x, {50}), 1) << x;
    EXPECT_EQ(TabStripLayout::insertionIndex(100, {}), 1);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN compares false, so a NaN boundary is never counted, and a NaN x counts nothing and gets
    // the floor of 1.
    EXPECT_EQ(TabStripLayout::insertionIndex(500, {40, nan, 200}), 2); // NaN midpoint never counts
    EXPECT_EQ(TabStripLayout::insertionIndex(nan, three), 1);
}

} // namespace
