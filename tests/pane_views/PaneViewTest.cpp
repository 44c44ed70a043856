/*
 * Tests PaneView, the widget for one pane, with both panes of a real AppState side by side in a
 * shown QSplitter. build stores a session with one folder per side, makes the state, creates the
 * two views as children of the splitter and waits for both first listings. The tests then act
 * through the pane models, the mouse, the keyboard, drop events and the interface scale. They
 * check which overlay covers the content, the filter bar and status line, where focus and the
 * active side go, which widgets take drops, and how the active outline paints. PaintedArea counts
 * painted pixels for the scroll test.
 */
#include "pane_views/PaneView.h"
#include "app/AppStateTestSupport.h"
#include "app/InterfaceScale.h"
#include "pane_model/ListingPool.h"
#include "pane_views/BusyIndicator.h"
#include "pane_views/EmptyStateWidget.h"
#include "pane_views/PaneContentArea.h"
#include "pane_views/PaneFilterBar.h"
#include "pane_views/PaneStatusLine.h"
#include "platform/FileSystemError.h"
#include "platform/WorkerPool.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPaintEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QWheelEvent>

#include <cerrno>
#include <functional>

namespace {

using apptest::AppStateFixture;
using panetest::TempTree;

// Both panes of a state, side by side in a shown window.
class PaneViewFixture : public AppStateFixture
{
protected:
    // The folders must exist before build, because the state lists them as soon as it is made.
    void build(const QString &left, const QString &right)
    {
        storeSession({left}, {right});
        AppState &state = makeState();
        window = std::make_unique<QSplitter>();
        // The splitter is the parent and owns both views; the raw pointers are only handles to
        // them.
        leftView = new PaneView(state, *state.leftPane(), PaneSide::left, scale, window.get());
        rightView = new PaneView(state, *state.rightPane(), PaneSide::right, scale, window.get());
        window->resize(900, 500);
        window->show();
        list(*state.leftPane());
        list(*state.rightPane());
    }

    void TearDown() override
    {
        // The views hold references to the state's panes, so the window and its views go before
        // AppStateFixture tears the state down.
        window.reset();
        AppStateFixture::TearDown();
    }

    InterfaceScale scale;
    std::unique_ptr<QSplitter> window;
    PaneView *leftView = nullptr;
    PaneView *rightView = nullptr;
    TempTree tree;
};

TEST_F(PaneViewFixture, StatePanelsFollowTheListing)
{
    tree.folder(QStringLiteral("empty"));
    tree.folder(QStringLiteral("full/sub"));
    tree.file(QStringLiteral("full/a.txt"));
    build(tree.path(QStringLiteral("empty")), tree.path(QStringLiteral("full")));
    PaneModel &left = *m_state->leftPane();

    // An empty folder names its path, though ".." is still listed.
    EXPECT_EQ(leftView->overlay(), PaneView::Overlay::empty);
    // The folder lists only "..", which still counts as empty, and the panel names its path.
    EXPECT_EQ(leftView->emptyState()->title(), QStringLiteral("Empty Folder"));
    EXPECT_EQ(leftView->emptyState()->description(), QStringList{tree.path(QStringLiteral("empty"))});
    EXPECT_TRUE(leftView->emptyState()->isVisible());
    EXPECT_EQ(rightView->overlay(), PaneView::Overlay::none);
    EXPECT_FALSE(rightView->emptyState()->isVisible());

    // A filter that hides every entry is not an empty folder.
    m_state->rightPane()->setFilterQuery(QStringLiteral("zzz"));
    // A filter that empties the display leaves the overlay off.
    EXPECT_EQ(rightView->overlay(), PaneView::Overlay::none);

    // Refused for lack of permission: the permission panel, never both.
    left.setListerForTesting([](const QString &folder, bool) -> FileSystemResult<QList<FileItem>> {
        return FileSystemError::fromErrno(EACCES, folder);
    });
    // The replaced lister fails every listing with EACCES without touching the file system.
    list(left);
    EXPECT_EQ(leftView->overlay(), PaneView::Overlay::permission);
    EXPECT_TRUE(leftView->permissionPanel()->isVisible());
    EXPECT_FALSE(leftView->emptyState()->isVisible());
    EXPECT_EQ(leftView->permissionPanel()->title(), QStringLiteral("Permission Required"));
    // The last description line holds two line breaks, so it spans three lines, and the panel has
    // a single button.
    EXPECT_EQ(leftView->permissionPanel()->description().constLast().count(QLatin1Char('\n')), 2);
    // No settings panel grants access here: one button only.
    EXPECT_EQ(leftView->permissionPanel()->findChildren<QPushButton *>().size(), 1);

    // Any other failure: its message verbatim.
    left.setListerForTesting([](const QString &folder, bool) -> FileSystemResult<QList<FileItem>> {
        return FileSystemError::fromErrno(EIO, folder);
    });
    // EIO is not a permission failure, so the general error panel shows instead, with the pane's
    // message as its only line.
    list(left);
    ASSERT_TRUE(left.errorMessage());
    EXPECT_EQ(leftView->overlay(), PaneView::Overlay::error);
    EXPECT_EQ(leftView->emptyState()->title(), QStringLiteral("Can’t Open Folder"));
    EXPECT_EQ(leftView->emptyState()->description(), QStringList{*left.errorMessage()});

    // While a listing runs, only the busy indicator shows; it is centred
    // over the content and leaves the rest of it to the mouse.
    left.setListerForTesting({});
    // The empty function puts the pane's own lister back for this reload.
    left.reload();
    EXPECT_EQ(leftView->overlay(), PaneView::Overlay::loading);
    EXPECT_TRUE(leftView->busyIndicator()->isVisible());
    EXPECT_FALSE(leftView->emptyState()->isVisible());
    const QRect content = leftView->contentArea()->rect();
    // Centred to the pixel: an odd size leaves half a pixel either way.
    EXPECT_LE((leftView->busyIndicator()->geometry().center() - content.center()).manhattanLength(), 1);
    // Narrower than a quarter of the content, so most of the content stays uncovered.
    EXPECT_LT(leftView->busyIndicator()->width(), content.width() / 4);
    ASSERT_TRUE(panetest::waitForListing(left));
    // With the real lister back, the folder is empty again.
    EXPECT_EQ(leftView->overlay(), PaneView::Overlay::empty);
}

// A listing the system gives no thread yet (a process limit): the pane says
// it waits for one, then shows the folder once threads start again.
TEST_F(PaneViewFixture, APaneWhoseListingWaitsForAThreadSaysSoThenShowsTheFolder)
{
    // One visible file, so the listing after the wait has a single known item.
    tree.file(QStringLiteral("shown"));
    build(tree.root(), tree.root());
    PaneModel &left = *m_state->leftPane();
    WorkerPool &workers = *ListingPool::workers();
    // The pool stops starting threads, and the wait lets its existing threads end, so the reload
    // has none to run on.
    workers.setRefusingThreadsForTesting(true);
    ASSERT_TRUE(testutil::waitUntil([&] { return workers.threadsForTesting() == 0; }));
    left.reload();
    // The waiting overlay can come after reload returns, so the test polls for it.
    ASSERT_TRUE(testutil::waitUntil([&] { return leftView->overlay() == PaneView::Overlay::waiting; }));
    EXPECT_TRUE(leftView->emptyState()->isVisible());
    EXPECT_FALSE(leftView->busyIndicator()->isVisible());
    EXPECT_EQ(leftView->emptyState()->title(), QStringLiteral("Waiting for a Thread"));
    EXPECT_EQ(rightView->overlay(), PaneView::Overlay::none); // not loading: nothing waits there
    // Once threads are allowed again, the held listing runs and the waiting overlay goes.
    workers.setRefusingThreadsForTesting(false);

    ASSERT_TRUE(testutil::waitUntil([&] { return !left.isLoading(); }));
    EXPECT_EQ(leftView->overlay(), PaneView::Overlay::none);
    EXPECT_FALSE(leftView->emptyState()->isVisible());
    ASSERT_EQ(left.items().size(), 1);
    EXPECT_EQ(left.items().first().name, QStringLiteral("shown"));
}

TEST_F(PaneViewFixture, FilterBarAppearsWithTheQueryAndEscClearsIt)
{
    tree.folder(QStringLiteral("one"));
    tree.file(QStringLiteral("one/alpha.txt"));
    tree.file(QStringLiteral("one/beta.txt"));
    tree.file(QStringLiteral("one/gamma.md"));
    build(tree.path(QStringLiteral("one")), tree.path(QStringLiteral("one")));
    PaneModel &left = *m_state->leftPane();
    PaneFilterBar *bar = leftView->filterBar();
    EXPECT_FALSE(bar->isVisible());

    const struct {
        const char *query;
        const char *count;
    } cases[] = {{"a", "3 matches"}, {"txt", "2 matches"}, {"gam", "1 match"}, {"q", "0 matches"}};
    // "a" is in all three names, "txt" in two, "gam" in one and "q" in none. The count text says
    // "match" for one and "matches" otherwise, zero included.
    for (const auto &c : cases) {
        left.setFilterQuery(QString::fromLatin1(c.query));
        EXPECT_TRUE(bar->isVisible()) << c.query;
        EXPECT_EQ(bar->field()->text(), QString::fromLatin1(c.query));
        EXPECT_EQ(bar->matchCountText(), QString::fromLatin1(c.count)) << c.query;
    }

    // Typing in the field edits the query.
    bar->field()->setFocus();
    // Keys typed in the field append to the query, so "q" becomes "qx".
    QTest::keyClicks(bar->field(), QStringLiteral("x"));
    EXPECT_EQ(left.filterQuery(), QStringLiteral("qx"));

    // Esc empties it; the bar goes and the list, not the next field, keeps
    // the keyboard.
    QTest::keyClick(bar->field(), Qt::Key_Escape);
    EXPECT_TRUE(left.filterQuery().isEmpty());
    EXPECT_FALSE(bar->isVisible());
    // Focus goes to the content page rather than moving on along the focus chain.
    EXPECT_EQ(QApplication::focusWidget(), leftView->contentPage());
}

TEST_F(PaneViewFixture, StatusLineCountsTheListingAndTheSelection)
{
    tree.folder(QStringLiteral("s/folder"));
    tree.file(QStringLiteral("s/a.txt"), 1000);
    tree.file(QStringLiteral("s/b.txt"), 2000);
    tree.file(QStringLiteral("s/.hidden"));
    tree.folder(QStringLiteral("s/folder"));
    build(tree.path(QStringLiteral("s")), tree.path(QStringLiteral("s")));
    PaneModel &left = *m_state->leftPane();
    PaneStatusLine *status = leftView->statusLine();

    // The hidden file is not counted, which gives two files and one folder.
    EXPECT_EQ(status->countsText(), QStringLiteral("2 files, 1 folders"));
    EXPECT_TRUE(status->selectionText().isEmpty());
    left.setFilterQuery(QStringLiteral("a"));
    // The counts stay those of the folder, not of the filtered display.
    EXPECT_EQ(status->countsText(), QStringLiteral("2 files, 1 folders"));

    left.setSelection({tree.path(QStringLiteral("s/a.txt")), tree.path(QStringLiteral("s/b.txt")),
                       tree.path(QStringLiteral("s/folder"))});
    // Three entries and 3000 bytes, the sum of the two files' sizes.
    EXPECT_EQ(status->selectionText(), PaneStatusLine::selectionText(3, 3000));
    EXPECT_TRUE(status->selectionText().startsWith(QStringLiteral("3 selected  |  ")));
    left.setSelection({});
    EXPECT_TRUE(status->selectionText().isEmpty());
}

TEST_F(PaneViewFixture, APressAnywhereMakesThePaneActive)
{
    tree.folder(QStringLiteral("p"));
    tree.file(QStringLiteral("p/a.txt"));
    build(tree.path(QStringLiteral("p")), tree.path(QStringLiteral("p")));
    ASSERT_EQ(m_state->activeSide(), PaneSide::left);

    // On a child that does not take the press itself.
    QTest::mouseClick(rightView->statusLine(), Qt::LeftButton);
    // The status line does not take the press itself, yet the side still changes.
    EXPECT_EQ(m_state->activeSide(), PaneSide::right);
    QTest::mouseClick(leftView->contentPage(), Qt::LeftButton);
    EXPECT_EQ(m_state->activeSide(), PaneSide::left);

    // On a field: the pane becomes active and the field keeps the focus.
    m_state->rightPane()->setFilterQuery(QStringLiteral("a"));
    // The query set just before shows the bar, so its field can be clicked.
    QTest::mouseClick(rightView->filterBar()->field(), Qt::LeftButton);
    EXPECT_EQ(m_state->activeSide(), PaneSide::right);
}

TEST_F(PaneViewFixture, APressInTheContentGivesTheKeysToTheListOrGrid)
{
    tree.folder(QStringLiteral("empty"));
    build(tree.path(QStringLiteral("empty")), tree.path(QStringLiteral("empty")));
    PaneModel &left = *m_state->leftPane();
    ASSERT_EQ(leftView->overlay(), PaneView::Overlay::empty);
    // pathField is found by object name among the view's children.
    auto *pathField = leftView->findChild<QLineEdit *>(QStringLiteral("pathField"));
    ASSERT_NE(pathField, nullptr);
    QLabel *path = nullptr;
    // Picks the label whose text is the empty folder's path.
    for (QLabel *label : leftView->emptyState()->findChildren<QLabel *>()) {
        if (label->text() == tree.path(QStringLiteral("empty")))
            path = label;
    }
    ASSERT_NE(path, nullptr);

    // The keys are elsewhere in the same pane (a field here; the pane's
    // terminal the same way), so the press changes no side.
    const std::function<QWidget *()> holders[] = {
        [&]() -> QWidget * { return pathField; },
        [&]() -> QWidget * {
            // Setting a query shows the filter bar, so its field can take focus.
            left.setFilterQuery(QStringLiteral("x"));
            return leftView->filterBar()->field();
        },
    };
    // The empty-folder panel over the page, its path, and the page itself
    // below the ".." row.
    const std::function<void()> presses[] = {
        [&] { QTest::mouseClick(leftView->emptyState(), Qt::LeftButton, {}, QPoint(2, 2)); },
        [&] { QTest::mouseClick(path, Qt::LeftButton); },
        [&] {
            // A point 5 pixels above the viewport's bottom, below the only row, "..".
            auto *page = static_cast<QAbstractScrollArea *>(leftView->contentPage());
            QTest::mouseClick(page->viewport(), Qt::LeftButton, {}, QPoint(5, page->viewport()->height() - 5));
        },
    };
    // Covers every combination of view mode, focus holder and place pressed.
    for (const PaneViewMode mode : {PaneViewMode::list, PaneViewMode::grid}) {
        left.setViewMode(mode);
        for (const auto &holder : holders) {
            for (size_t i = 0; i < std::size(presses); ++i) {
                QWidget *focused = holder();
                focused->setFocus(Qt::OtherFocusReason);
                // Checked first, so a press that left the focus where it was could not pass by
                // accident.
                ASSERT_EQ(QApplication::focusWidget(), focused);
                presses[i]();
                EXPECT_EQ(QApplication::focusWidget(), leftView->contentPage())
                    << "press " << i << " in view mode " << int(mode);
                EXPECT_EQ(m_state->activeSide(), PaneSide::left);
                // Clearing the query after each press hides the bar again; the holder that needs
                // the bar sets the query again itself.
                left.setFilterQuery(QString());
            }
        }
    }
}

TEST_F(PaneViewFixture, OnlyTheContentTakesDroppedFilesAndCopiesThem)
{
    tree.folder(QStringLiteral("src"));
    tree.file(QStringLiteral("src/a.txt"));
    tree.file(QStringLiteral("src/b.txt"));
    tree.folder(QStringLiteral("dst"));
    build(tree.path(QStringLiteral("src")), tree.path(QStringLiteral("dst")));

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(tree.path(QStringLiteral("src/a.txt"))),
                  QUrl::fromLocalFile(tree.path(QStringLiteral("src/b.txt")))});
    // The source proposes a move; the pane copies.
    const QPoint centre = rightView->contentArea()->rect().center();
    // The source offers copy or move; the view answers copy both on enter and on drop.
    QDragEnterEvent enter(centre, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(rightView->contentArea(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QDropEvent drop(QPointF(centre), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(rightView->contentArea(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    // The copy runs as an operation, so the test waits for both copies to exist and for no
    // operation to be left active.
    ASSERT_TRUE(testutil::waitUntil([&] {
        return QFile::exists(tree.path(QStringLiteral("dst/a.txt")))
            && QFile::exists(tree.path(QStringLiteral("dst/b.txt")))
            && m_state->operationCenter()->activeOperations().isEmpty();
    }));
    // A copy leaves the source in place.
    EXPECT_TRUE(QFile::exists(tree.path(QStringLiteral("src/a.txt"))));

    // Items already in the pane's folder: refused.
    QMimeData same;
    same.setUrls({QUrl::fromLocalFile(tree.path(QStringLiteral("dst/a.txt")))});
    // A file that is already in the pane's folder is refused.
    QDropEvent refused(QPointF(centre), Qt::CopyAction, &same, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(rightView->contentArea(), &refused);
    EXPECT_FALSE(refused.isAccepted());

    // The rows around the content are no drop targets.
    EXPECT_TRUE(rightView->contentArea()->acceptDrops());
    // Only the content area accepts drops; the status line, the filter bar and the view itself do
    // not.
    EXPECT_FALSE(rightView->statusLine()->acceptDrops());
    EXPECT_FALSE(rightView->filterBar()->acceptDrops());
    EXPECT_FALSE(rightView->acceptDrops());
}

TEST_F(PaneViewFixture, ActivePaneIsOutlinedAndRelaysOutWithTheScale)
{
    tree.folder(QStringLiteral("e"));
    build(tree.path(QStringLiteral("e")), tree.path(QStringLiteral("e")));
    const int statusHeight = leftView->statusLine()->height();
    scale.setValue(1.5);
    // At scale 1.5 the status line is 17 * 1.5 = 25.5 pixels high, which qRound makes 26.
    EXPECT_EQ(leftView->statusLine()->height(), qRound(17 * 1.5));
    EXPECT_NE(statusHeight, leftView->statusLine()->height());
    m_state->rightPane()->setFilterQuery(QStringLiteral("x"));
    // The filter bar appears already at the height for the new scale.
    EXPECT_EQ(rightView->filterBar()->height(), 33);
}

// Sums the area a widget is asked to paint.
class PaintedArea : public QObject
{
public:
    qint64 area = 0;

protected:
    // Adds up the area of each rectangle in a paint event's region; returning false lets the
    // widget paint as usual.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            for (const QRect &rect : static_cast<QPaintEvent *>(event)->region())
                area += qint64(rect.width()) * rect.height();
        }
        return false;
    }
};

// The outline frames the active pane over its edges, and only there: a wheel
// step in the active pane's list repaints the rows scrolled in, not the list.
TEST_F(PaneViewFixture, TheActivePanesOutlineLeavesAScrollStepToTheList)
{
    tree.folder(QStringLiteral("many"));
    // Zero-padded names, f000 to f299, make the list long enough to scroll and sort in number
    // order.
    for (int i = 0; i < 300; ++i)
        tree.file(QStringLiteral("many/f%1.txt").arg(i, 3, 10, QLatin1Char('0')));
    build(tree.path(QStringLiteral("many")), tree.path(QStringLiteral("many")));
    // Grabbing images and counting paint events need the window to be on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(m_state->activeSide() == PaneSide::left);
    // In list mode the content page is a scroll area, so its scroll bar shows whether the wheel
    // step took effect.
    auto *list = qobject_cast<QAbstractScrollArea *>(leftView->contentPage());
    ASSERT_NE(list, nullptr);
    QCoreApplication::processEvents();

    // The frame: the active pane's edges take the accent, the other pane's do not.
    const QImage active = leftView->grab().toImage();
    const QImage inactive = rightView->grab().toImage();
    // Both panes have the same size, so the same coordinates fall on matching edges.
    ASSERT_EQ(active.size(), inactive.size());
    const int x = active.width() / 2;
    const int y = active.height() / 2;
    // Each edge's middle pixel differs between the active and the inactive pane, while the centre
    // pixel matches, so only the edges carry the outline.
    EXPECT_NE(active.pixel(0, y), inactive.pixel(0, y));
    EXPECT_NE(active.pixel(active.width() - 1, y), inactive.pixel(inactive.width() - 1, y));
    EXPECT_NE(active.pixel(x, 0), inactive.pixel(x, 0));
    EXPECT_NE(active.pixel(x, active.height() - 1), inactive.pixel(x, inactive.height() - 1));
    EXPECT_EQ(active.pixel(x, y), inactive.pixel(x, y));

    QWidget *viewport = list->viewport();
    PaintedArea painted;
    viewport->installEventFilter(&painted);
    const QPointF at(viewport->width() / 2, viewport->height() / 2);
    // A delta of -120 is one wheel notch downward.
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    // Painting happens on a later turn of the event loop; the wait allows up to 2000 milliseconds.
    ASSERT_TRUE(testutil::waitUntil([&] { return painted.area > 0; }, 2000));
    ASSERT_GT(list->verticalScrollBar()->value(), 0);
    // Less than half the viewport is repainted, because a scroll step repaints only the rows
    // scrolled in, not the whole list.
    EXPECT_LT(painted.area, qint64(viewport->width()) * viewport->height() / 2);
}

} // namespace
