/*
 * Tests the shared view helpers. ViewMetrics turns point sizes into fonts and lengths for a given
 * scale and dpi, and ViewPalette derives colours from a QPalette. SymbolIcon maps symbol names to
 * icon theme names. EmptyStateWidget and BusyIndicator are built on an InterfaceScale, and the
 * tests change that scale's value to check that each widget resizes with no further call.
 */
#include "app/InterfaceScale.h"
#include "pane_views/BusyIndicator.h"
#include "pane_views/EmptyStateWidget.h"
#include "pane_views/SymbolIcon.h"
#include "pane_views/ViewMetrics.h"
#include "pane_views/ViewPalette.h"

#include "support/TestUtil.h"

#include <QFontInfo>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

TEST(ViewMetricsTest, FontsAndLengthsFollowTheScaleAndDpi)
{
    struct Case {
        qreal points, scale, dpi, expectedPointSize;
    };
    // Each expected size treats points × scale as pixels and converts by 72/dpi: 11 × 1.5 = 16.5
    // px, and 16.5 × 72/96 = 12.375 pt. In the clamped case, 0.2 × 0.7 = 0.14 px is raised to 1
    // px, giving 0.75 pt.
    const Case cases[] = {
        {11, 1.0, 96, 8.25},   // 11 px at 96 dpi
        {11, 1.5, 96, 12.375}, // 16.5 px
        {9.5, 1.0, 72, 9.5},   // points equal pixels at 72 dpi
        {11, 1.0, 192, 4.125}, // a high logical dpi gives smaller point sizes, same pixels
        {0.2, 0.7, 96, 0.75},  // never below one pixel
        {11, 1.0, 0, 8.25},    // an unusable dpi falls back to 96
    };
    for (const Case &c : cases) {
        const QFont font = ViewMetrics::font(QFont(), c.points, c.scale, c.dpi);
        EXPECT_DOUBLE_EQ(font.pointSizeF(), c.expectedPointSize) << c.points << " at " << c.scale << ", " << c.dpi;
    }
    EXPECT_EQ(ViewMetrics::length(22, 1.0), 22);
    EXPECT_EQ(ViewMetrics::length(22, 1.3), 29); // 28.6
    EXPECT_EQ(ViewMetrics::length(17, 0.7), 12); // 11.9
    EXPECT_EQ(ViewMetrics::length(5, 0.7), 4);   // 3.5 rounds away from zero
}

TEST(ViewPaletteTest, ColoursComeFromThePalette)
{
    QPalette palette;
    palette.setColor(QPalette::Active, QPalette::Base, QColor(255, 255, 255));
    palette.setColor(QPalette::Active, QPalette::Text, QColor(0, 0, 0));
    palette.setColor(QPalette::Active, QPalette::Highlight, QColor(10, 20, 200));
    // The inactive group gets a different highlight so that the accent check below can tell which
    // group was read.
    palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(90, 90, 90));
    palette.setColor(QPalette::Active, QPalette::Mid, QColor(128, 128, 128));

    EXPECT_EQ(ViewPalette::accent(palette), QColor(10, 20, 200)); // the active group, also in an inactive window
    const QColor unemphasized = ViewPalette::unemphasizedSelection(palette);
    // Only the grey level is pinned (red near 0.86, red equal to blue), so any derivation giving
    // that grey passes.
    EXPECT_NEAR(unemphasized.redF(), 0.86, 0.005);
    EXPECT_EQ(unemphasized.red(), unemphasized.blue());
    EXPECT_EQ(ViewPalette::controlBackground(palette), QColor(255, 255, 255));
    EXPECT_EQ(ViewPalette::separator(palette), QColor(128, 128, 128));
    EXPECT_NEAR(ViewPalette::withAlpha(Qt::red, 0.035).alphaF(), 0.035, 0.005);
}

TEST(SymbolIconTest, KnownSymbolsMapAndUnknownOnesGiveNothing)
{
    for (const char *symbol : {"folder", "folder.badge.questionmark", "lock.shield", "xmark.circle.fill",
                               "line.3.horizontal.decrease.circle.fill", "magnifyingglass", "terminal"})
        EXPECT_FALSE(SymbolIcon::themeNames(QString::fromLatin1(symbol)).isEmpty()) << symbol;
    // An unknown symbol yields both an empty list of names and a null icon, so callers can test
    // either one.
    EXPECT_TRUE(SymbolIcon::themeNames(QStringLiteral("no.such.symbol")).isEmpty());
    EXPECT_TRUE(SymbolIcon::icon(QStringLiteral("no.such.symbol")).isNull());
}

TEST(EmptyStateWidgetTest, ShowsTextsPlainAndFollowsTheScale)
{
    InterfaceScale scale;
    EmptyStateWidget widget(scale);
    widget.setTitle(QStringLiteral("Empty Folder"));
    // The markup-like text would render differently as rich text; the label check below requires
    // plain text, and description() must return the strings unchanged.
    widget.setDescription(QStringList{QStringLiteral("/tmp/<b>not bold</b>&amp;"), QStringLiteral("second")});
    QPushButton *button = widget.addButton(QStringLiteral("Do It"));
    widget.show();

    const auto labels = widget.findChildren<QLabel *>();
    for (const QLabel *label : labels)
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(widget.description(),
              (QStringList{QStringLiteral("/tmp/<b>not bold</b>&amp;"), QStringLiteral("second")}));
    EXPECT_EQ(button->parentWidget(), &widget);

    QLabel *title = nullptr;
    for (QLabel *label : labels)
        if (label->text() == QStringLiteral("Empty Folder"))
            title = label;
    ASSERT_NE(title, nullptr);
    // The title's font is read before and after the change, so the check shows that it scales by
    // exactly the factor set on the InterfaceScale.
    const qreal before = title->font().pointSizeF();
    const QSize hintBefore = widget.sizeHint();
    scale.setValue(1.5);
    EXPECT_DOUBLE_EQ(title->font().pointSizeF(), before * 1.5);
    EXPECT_GT(widget.sizeHint().width(), hintBefore.width());

    // A second call replaces the earlier description rather than appending to it.
    widget.setDescription(QStringList{QStringLiteral("only")});
    EXPECT_EQ(widget.description(), QStringList{QStringLiteral("only")});
}

TEST(BusyIndicatorTest, AnimatesOnlyWhileVisibleAndScales)
{
    InterfaceScale scale;
    BusyIndicator indicator(scale);
    EXPECT_FALSE(indicator.isAnimating());
    // The base size of 36 at scale 1.0 becomes 36 × 1.5 = 54 once the scale changes.
    EXPECT_EQ(indicator.size(), QSize(36, 36));
    indicator.show();
    EXPECT_TRUE(indicator.isAnimating());
    scale.setValue(1.5);
    EXPECT_EQ(indicator.size(), QSize(54, 54));
    indicator.hide();
    EXPECT_FALSE(indicator.isAnimating());
    // Clicks pass through the indicator to whatever lies beneath it.
    EXPECT_TRUE(indicator.testAttribute(Qt::WA_TransparentForMouseEvents));
}

} // namespace
