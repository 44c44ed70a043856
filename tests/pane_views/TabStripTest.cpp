/*
 * Checks the tab strips that sit above the two panes: dropping tab drag data to reorder tabs or
 * move them between panes, the pinned first tab, horizontal scrolling when tabs overflow, one-line
 * titles and the drop marker's geometry. The fixture stores a session of three left and two right
 * folders, builds the app state from it, and puts a strip for each pane in a shown splitter. Tests
 * then act on a strip directly, through `handleTabDrop`, clicks or synthesised events, and read
 * the result back from the `PaneModel` and `AppState`. Most tests wait for layout or scrolling
 * with `testutil::waitUntil` instead of assuming it happens at once.
 */
#include "pane_views/TabStrip.h"
#include "app/AppStateTestSupport.h"
#include "app/InterfaceScale.h"
#include "pane_model/PaneTab.h"
#include "pane_model/TabDragPayload.h"
#include "pane_views/TabButton.h"
#include "support/TestUtil.h"

#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QSplitter>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using apptest::AppStateFixture;
using panetest::TempTree;

class TabStripFixture : public AppStateFixture
{
protected:
    void SetUp() override
    {
        AppStateFixture::SetUp();
        // The folders must exist before the session naming them is stored and the state is built
        // from it.
        for (const char *name : {"L1", "L2", "L3", "R1", "R2"})
            tree.folder(QString::fromLatin1(name));
        storeSession({tree.path("L1"), tree.path("L2"), tree.path("L3")}, {tree.path("R1"), tree.path("R2")});
        AppState &state = makeState();
        window = std::make_unique<QSplitter>();
        left = new TabStrip(state, *state.leftPane(), PaneSide::left, scale, window.get());
        right = new TabStrip(state, *state.rightPane(), PaneSide::right, scale, window.get());
        // At 1000 pixels both strips have room for all their tabs, so the tab centres used by
        // `xBetween` are real laid-out positions.
        window->resize(1000, 60);
        window->show();
        // Lets the show and the layout run before any test reads tab geometry.
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // The strips hold references to the state, so the window that owns them is destroyed
        // before the base fixture tears the state down.
        window.reset();
        AppStateFixture::TearDown();
    }
    // Reduces each tab to its folder's last path component, so tests can compare against names
    // like "L3" rather than full temporary paths.
    QStringList locations(PaneModel &pane) const
    {
        QStringList result;
        for (const PaneTab &tab : pane.tabs())
            result.append(QDir(tab.location).dirName());
        return result;
    }
    // Midpoint between the centres of tab `leftTab` and the tab after it, a drop x that falls on
    // the boundary between them; for example `xBetween(right, 0)` lands between R1 and R2.
    qreal xBetween(TabStrip *strip, int leftTab) const
    {
        const QList<TabButton *> tabs = strip->tabButtons();
        return (tabs[leftTab]->geometry().center().x() + tabs[leftTab + 1]->geometry().center().x()) / 2.0;
    }

    TempTree tree;
    InterfaceScale scale;
    std::unique_ptr<QSplitter> window;
    TabStrip *left = nullptr;
    TabStrip *right = nullptr;
};

TEST_F(TabStripFixture, DropsReorderWithinAStripAndMoveAcrossStrips)
{
    AppState &state = *m_state;
    PaneModel &l = *state.leftPane();
    PaneModel &r = *state.rightPane();
    const QUuid third = l.tabs()[2].id;
    // The drag data names the source side and the tab's id; the same data is rebuilt before each
    // drop with the side the tab is on at that point.
    std::unique_ptr<QMimeData> data(TabStrip::mimeDataFor(PaneSide::left, third));

    // Onto the other strip between its two tabs: it moves there, active, and that side is active.
    ASSERT_TRUE(right->handleTabDrop(*data, xBetween(right, 0)));
    EXPECT_EQ(locations(r), (QStringList{"R1", "L3", "R2"}));
    EXPECT_EQ(r.activeTabID(), third);
    EXPECT_EQ(state.activeSide(), PaneSide::right);
    EXPECT_EQ(locations(l), (QStringList{"L1", "L2"}));

    // Back, left of the first tab's centre: it lands after the pinned first tab.
    data.reset(TabStrip::mimeDataFor(PaneSide::right, third));
    // x 0 is left of the first tab's centre, which would mean index 0, but the first tab is
    // pinned, so L3 goes in at index 1.
    ASSERT_TRUE(left->handleTabDrop(*data, 0));
    EXPECT_EQ(locations(l), (QStringList{"L1", "L3", "L2"}));

    // Within one strip, right of the last tab: it goes last.
    data.reset(TabStrip::mimeDataFor(PaneSide::left, third));
    // 990 is past the last tab's centre in a 1000-pixel window, so the drop index is the end.
    ASSERT_TRUE(left->handleTabDrop(*data, 990));
    EXPECT_EQ(locations(l), (QStringList{"L1", "L2", "L3"}));

    // Text that is not a tab of ours moves nothing.
    QMimeData garbage;
    garbage.setData(TabStrip::MimeType, QByteArray("quillon.tab:left:\xff\xfe"));
    // Data under the tab MIME type is taken by the strip (true) even when its payload is
    // unreadable; the tab order is left unchanged.
    EXPECT_TRUE(left->handleTabDrop(garbage, 0));
    QMimeData text;
    text.setText(TabDragPayload{PaneSide::left, third}.encoded());
    // The same encoded payload as plain text is not under the tab MIME type, so the strip declines
    // it.
    EXPECT_FALSE(left->handleTabDrop(text, 0));
    EXPECT_EQ(locations(l), (QStringList{"L1", "L2", "L3"}));
}

TEST_F(TabStripFixture, ADragFromAnotherSourceIsRefusedAndShowsNoMarker)
{
    std::unique_ptr<QMimeData> data(TabStrip::mimeDataFor(PaneSide::left, m_state->leftPane()->tabs()[1].id));
    QWidget *content = left->widget();
    QDragEnterEvent enter(QPoint(10, 10), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    // Even a well-formed tab payload is refused at drag enter, and no drop index is recorded for a
    // marker.
    QCoreApplication::sendEvent(content, &enter); // a synthesised drag has no source of ours
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_FALSE(left->dropIndex().has_value());
}

TEST_F(TabStripFixture, TheFirstTabNeverDragsAndClosingNeedsTwoTabs)
{
    const QList<TabButton *> tabs = left->tabButtons();
    ASSERT_EQ(tabs.size(), 3);
    EXPECT_FALSE(tabs[0]->isMovable());
    EXPECT_TRUE(tabs[1]->isMovable());
    // `dragsStarted` is a running count shared by all tab buttons, so the test compares against
    // its value before the gesture rather than against zero.
    const int before = TabButton::dragsStarted();
    QTest::mousePress(tabs[0], Qt::LeftButton, {}, QPoint(5, 5));
    // A 55-pixel move with the button down would start a drag on a movable tab.
    QTest::mouseMove(tabs[0], QPoint(60, 5));
    QTest::mouseRelease(tabs[0], Qt::LeftButton, {}, QPoint(60, 5));
    EXPECT_EQ(TabButton::dragsStarted(), before);
    EXPECT_FALSE(tabs[0]->toolTip().contains(QStringLiteral("drag")));
    EXPECT_TRUE(tabs[1]->accessibleDescription().endsWith(
        QStringLiteral(" — drag it to reorder or move it to the other pane")));

    // Closing the first tab: the next one becomes the pinned first.
    tabs[0]->closeButton()->click();
    EXPECT_EQ(locations(*m_state->leftPane()), (QStringList{"L2", "L3"}));
    EXPECT_FALSE(left->tabButtons()[0]->isMovable());
    left->tabButtons()[1]->closeButton()->click();
    // With one tab left its close button is hidden, so a pane cannot be emptied.
    EXPECT_TRUE(left->tabButtons()[0]->closeButton()->isHidden());
    left->newTabButton()->click();
    // Two tabs again after the new-tab button, confirming the hidden close button did not leave
    // the pane in a broken state.
    EXPECT_EQ(m_state->leftPane()->tabs().size(), 2);
}

// More tabs than fit: each keeps its whole label and the strip scrolls, the
// active tab (a new one with the "+" button after it) into view.
TEST_F(TabStripFixture, TabsKeepTheirWidthAndTheActiveTabScrollsIntoView)
{
    PaneModel &l = *m_state->leftPane();
    for (int i = 0; i < 12; ++i)
        l.addTab(std::nullopt, std::nullopt);
    // 3 tabs from the stored session plus the 12 added ones.
    ASSERT_EQ(l.tabs().size(), 15);
    const auto inView = [&](QWidget *widget) {
        // Maps the widget's top-left into viewport coordinates and requires the whole rectangle to
        // lie inside, so a partly clipped tab is not counted as in view.
        const QRect rect(widget->mapTo(left->viewport(), QPoint(0, 0)), widget->size());
        return left->viewport()->rect().contains(rect);
    };
    const QList<TabButton *> tabs = left->tabButtons();
    ASSERT_EQ(tabs.size(), 15);
    // The last added tab is the active one, and the "+" button after it must be visible too.
    ASSERT_TRUE(testutil::waitUntil([&] { return inView(tabs.last()) && inView(left->newTabButton()); }));
    int total = 0;
    for (TabButton *tab : tabs) {
        // No tab is squeezed below its size hint; the overflow is handled by scrolling, not by
        // shrinking.
        EXPECT_GE(tab->width(), tab->sizeHint().width());
        total += tab->width();
    }
    EXPECT_GT(total, left->viewport()->width()); // they do not fit: the strip scrolls
    EXPECT_FALSE(inView(tabs.first()));

    l.selectTab(l.tabs().first().id);
    EXPECT_TRUE(testutil::waitUntil([&] { return inView(tabs.first()); }));
    l.selectTab(l.tabs().at(9).id);
    EXPECT_TRUE(testutil::waitUntil([&] { return inView(tabs.at(9)); }));
    // A strip made on its own and then put in a laid-out row (as a pane does)
    // shows its tabs whole.
    QWidget row;
    auto *rowLayout = new QVBoxLayout(&row);
    row.resize(500, 200);
    row.show();
    auto *late = new TabStrip(*m_state, *m_state->rightPane(), PaneSide::right, scale);
    late->setParent(&row);
    rowLayout->insertWidget(0, late);
    rowLayout->addStretch(1);
    late->show();
    EXPECT_TRUE(testutil::waitUntil([&] {
        TabButton *tab = late->tabButton(m_state->rightPane()->activeTabID());
        // Only the bottom edge is checked: the tab must not be clipped vertically by a viewport
        // sized before the strip was laid out.
        return tab
            && QRect(tab->mapTo(late->viewport(), QPoint(0, 0)), tab->size()).bottom() < late->viewport()->height();
    }));
    // A narrower strip keeps the active tab in view too.
    window->resize(700, 60);
    EXPECT_TRUE(testutil::waitUntil([&] { return inView(tabs.at(9)); }));
    // Narrowing the window still leaves tab 9 at its full width, no narrower than its size hint.
    EXPECT_GE(tabs.at(9)->width(), tabs.at(9)->sizeHint().width());
}

TEST_F(TabStripFixture, ATitleWithLineBreaksStaysOnOneLineAsInThePathField)
{
    PaneModel &l = *m_state->leftPane();
    // Each name holds a different line-break or layout character: newline, carriage return,
    // Unicode line and paragraph separators, form feed and tab.
    const QString names[] = {QStringLiteral("two\nlines"),          QStringLiteral("carriage\rreturn"),
                             QStringLiteral("line\u2028separator"), QStringLiteral("paragraph\u2029separator"),
                             QStringLiteral("form\ffeed"),          QStringLiteral("a\ttab")};
    for (const QString &name : names) {
        tree.folder(name);
        l.addTab(tree.path(name), std::nullopt);
        ASSERT_EQ(l.activeTab().title(), name);
        TabButton *tab = left->tabButton(l.activeTabID());
        ASSERT_NE(tab, nullptr);
        // What the path field shows of the same text.
        QLineEdit field;
        field.setText(name);
        // A `QLineEdit`'s display text is the reference for what the path field shows of the same
        // name.
        EXPECT_EQ(tab->title(), field.displayText()) << qPrintable(name);
        QLabel *label = nullptr;
        // The last child label with non-empty text is taken as the title label.
        for (QLabel *candidate : tab->findChildren<QLabel *>()) {
            if (!candidate->text().isEmpty())
                label = candidate;
        }
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), tab->title());
        // Less than two line spacings high means the label lays out as a single line.
        EXPECT_LT(label->sizeHint().height(), 2 * label->fontMetrics().lineSpacing()) << qPrintable(name);
        EXPECT_LE(label->sizeHint().height(), tab->height()) << qPrintable(name);
    }
}

TEST(TabStrip, TheMarkerIsCentredOnTheBoundaryAndScales)
{
    // Boundary x 100, scale 1.5, strip height 40.
    const QRectF rect = TabStrip::indicatorRect(100, 1.5, 40);
    EXPECT_DOUBLE_EQ(rect.width(), 3);
    EXPECT_DOUBLE_EQ(rect.height(), 28.5);
    // The marker is centred on the boundary: 100 − 3 / 2 = 98.5.
    EXPECT_DOUBLE_EQ(rect.left(), 98.5);
}

} // namespace
