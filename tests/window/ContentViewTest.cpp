/*
 * Tests how the content view fits its chosen interface scale into the window, and how the main
 * window lays out and focuses its two panes. The scale cases call ContentView's static helpers
 * directly. The window tests go through MainWindowFixture, which stores a session, builds the
 * state and a shown MainWindow, and waits for both panes to load. They then drive the state and
 * read the widgets back after waiting on the event loop.
 */
#include "window/ContentView.h"
#include "app/AppStateTestSupport.h"
#include "app/InterfaceScale.h"
#include "app/OperationCenter.h"
#include "pane_views/PaneFilterBar.h"
#include "pane_views/PaneView.h"
#include "window/MainWindow.h"
#include "window/OperationProgressOverlay.h"

#include <QLineEdit>
#include <QTest>

namespace {

using apptest::AppStateFixture;
using panetest::TempTree;

TEST(EffectiveScaleTest, ChosenScaleShrinksWithTheWindow)
{
    // The cases expect 640 as the minimum width for two 148-wide lists and 430 as the minimum
    // height, and the effective scale is the smallest of the chosen scale, width/640 and
    // height/430. For example, 1.2 × 640 by 3 × 430 gives min(1.5, 1.2, 3) = 1.2, while 10×4 gives
    // 10/640 ≈ 0.016, raised to 0.1.
    const double m = 640;
    const struct {
        double chosen, width, height, expected;
    } cases[] = {
        {1.5, m, 430, 1.0},           // at the minimum size
        {1.5, 2 * m, 2 * 430, 1.5},   // twice the minimum in both directions
        {1.5, 1.2 * m, 3 * 430, 1.2}, // the width alone holds it down
        {0.7, m, 430, 0.7},           // never larger than chosen
        {0.7, 3 * m, 3 * 430, 0.7},
        {1.3, 0, 0, 1.3},  // before the first layout
        {1.0, 10, 4, 0.1}, // never below 0.1
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(ContentView::effectiveScale(c.chosen, QSizeF(c.width, c.height), 148, 148), c.expected)
            << c.chosen << " " << c.width << "x" << c.height;

    // Narrow lists give 640 even though 148 + 148 + 1 is only 297, so 640 acts as a floor; at 560
    // each, 1121 lies above it and a window exactly that wide allows 1121 / 1121 = 1.0.
    EXPECT_EQ(ContentView::minimumContentWidth(148, 148), 640);
    EXPECT_EQ(ContentView::minimumContentWidth(560, 560), 1121);
    // Wide lists: the width term uses L + R + 1.
    EXPECT_DOUBLE_EQ(ContentView::effectiveScale(1.5, QSizeF(1121, 2000), 560, 560), 1.0);
}

class MainWindowFixture : public AppStateFixture
{
protected:
    MainWindow &build(const QString &left, const QString &right)
    {
        storeSession({left}, {right});
        AppState &state = makeState();
        window = std::make_unique<MainWindow>(state);
        window->show();
        // Waits for both listings and a non-empty left pane, so the left folder must hold at least
        // one entry or build times out.
        EXPECT_TRUE(testutil::waitUntil([&] {
            return !state.leftPane()->isLoading() && !state.rightPane()->isLoading()
                && !state.leftPane()->items().isEmpty();
        }));
        return *window;
    }

    void TearDown() override
    {
        // The window was built on the state from makeState, so it is destroyed first; the base
        // TearDown runs only after it is gone.
        window.reset();
        AppStateFixture::TearDown();
    }

    std::unique_ptr<MainWindow> window;
    TempTree tree;
};

TEST_F(MainWindowFixture, StartupListsBothPanesAndTheWindowKeepsItsMinimumSize)
{
    tree.folder(QStringLiteral("l"));
    tree.file(QStringLiteral("l/a.txt"));
    tree.folder(QStringLiteral("r"));
    tree.file(QStringLiteral("r/b.txt"));
    MainWindow &w = build(tree.path(QStringLiteral("l")), tree.path(QStringLiteral("r")));
    ContentView *content = w.contentView();
    EXPECT_EQ(m_state->rightPane()->items().size(), 1);
    const int m = ContentView::minimumContentWidth(m_state->leftPane()->minimumListWidth(),
                                                   m_state->rightPane()->minimumListWidth());
    EXPECT_EQ(content->minimumSize(), QSize(m, 430));
    EXPECT_GE(w.minimumSizeHint().width(), m);
    EXPECT_GE(w.minimumSizeHint().height(), 430);
    // Hiding list columns narrows the window's minimum at once.
    m_state->leftPane()->setListColumn(FileListColumn::size, false);
    EXPECT_LT(content->minimumWidth(), m);
    m_state->leftPane()->setListColumn(FileListColumn::size, true);
    EXPECT_EQ(content->minimumWidth(), m);

    // Resizing below the chosen scale's room shrinks the effective scale.
    m_state->increaseInterfaceScale(); // 1.0 -> 1.1, stored and announced
    w.resize(m * 3, 430 * 3);
    ASSERT_TRUE(testutil::waitUntil([&] { return content->width() >= m * 2; }));
    EXPECT_DOUBLE_EQ(content->scale().value(), 1.1);
    // At exactly the minimum width the ratio is m / m = 1.0, below the chosen 1.1, so the
    // effective scale drops to 1.0 and the left pane reports that same value.
    w.resize(m, 1000);
    ASSERT_TRUE(testutil::waitUntil([&] { return content->width() == m; }));
    EXPECT_DOUBLE_EQ(content->scale().value(), 1.0);
    EXPECT_EQ(InterfaceScale::of(content->pane(PaneSide::left)), 1.0);
}

TEST_F(MainWindowFixture, ANewActiveSideTakesTheFocusUnlessItHoldsItAlready)
{
    tree.folder(QStringLiteral("f"));
    tree.file(QStringLiteral("f/a.txt"));
    MainWindow &w = build(tree.path(QStringLiteral("f")), tree.path(QStringLiteral("f")));
    // The focus checks read QApplication::focusWidget, which follows the active window, so the
    // window is activated first.
    QApplication::setActiveWindow(&w);
    PaneView *left = w.contentView()->pane(PaneSide::left);
    PaneView *right = w.contentView()->pane(PaneSide::right);
    ASSERT_TRUE(testutil::waitUntil([&] { return QApplication::focusWidget() == left->contentPage(); }));

    m_state->switchPane();
    EXPECT_EQ(QApplication::focusWidget(), right->contentPage());

    // Clicking into the other pane's field keeps the focus there.
    m_state->leftPane()->setFilterQuery(QStringLiteral("a"));
    // The query gives the left filter bar's field text. Clicking it must make left the active side
    // and leave the focus in the field rather than on the content page.
    QLineEdit *field = left->filterBar()->field();
    QTest::mouseClick(field, Qt::LeftButton);
    EXPECT_EQ(m_state->activeSide(), PaneSide::left);
    EXPECT_EQ(QApplication::focusWidget(), field);
}

TEST_F(MainWindowFixture, PanesShareTheWidthEquallyWhateverTheirTabs)
{
    // Many tabs with long titles on the left, one on the right: each pane's
    // size hint differs widely, the split must not.
    QStringList leftTabs;
    // Nine empty folders with long names become the left tabs; being empty, they rule out build,
    // whose wait needs a non-empty left listing, so the test builds the window itself.
    for (int i = 0; i < 9; ++i) {
        const QString name = QStringLiteral("a-rather-long-folder-name-for-tab-%1").arg(i);
        tree.folder(name);
        leftTabs.append(tree.path(name));
    }
    tree.folder(QStringLiteral("r"));
    storeSession(leftTabs, {tree.path(QStringLiteral("r"))});
    AppState &state = makeState();
    window = std::make_unique<MainWindow>(state);
    window->resize(1100, 650);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    PaneView *left = window->contentView()->pane(PaneSide::left);
    PaneView *right = window->contentView()->pane(PaneSide::right);
    // One pixel of difference is allowed, as an odd content width cannot split into two equal
    // halves.
    const auto equal = [&] { return std::abs(left->width() - right->width()) <= 1; };
    EXPECT_TRUE(testutil::waitUntil(equal)) << left->width() << " " << right->width();

    // More tabs on one side, and a wider window: still halves.
    for (int i = 0; i < 4; ++i)
        state.rightPane()->addTab(leftTabs.at(i));
    QCoreApplication::processEvents();
    EXPECT_TRUE(testutil::waitUntil(equal)) << left->width() << " " << right->width();
    window->resize(1400, 650);
    EXPECT_TRUE(testutil::waitUntil([&] { return window->contentView()->width() == 1400 && equal(); }))
        << left->width() << " " << right->width();
}

} // namespace
