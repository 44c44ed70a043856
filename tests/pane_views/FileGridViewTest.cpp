/*
 * Tests FileGridView, the grid of the right pane in a PaneEntriesFixture holding 60 numbered
 * files: the column count it writes back to the pane, clicks, drags, cursor following, painting of
 * ".." beside the folder it stands for, selection colours, name wrapping, thumbnail reads and the
 * icon-size slider. RecordingStore gives the view a ThumbnailStore whose reader logs every path
 * before doing a real read, so a test can see which files were read. makeView sizes the window so
 * that the viewport, not the whole widget, has the requested width, because the column count is
 * computed from the viewport.
 */
#include "support/PaneEntriesFixture.h"

#include "ItemViewChecks.h"

#include "app/InterfaceScale.h"
#include "pane_model/CursorMovement.h"
#include "pane_views/FileGridView.h"
#include "pane_views/FileListStyle.h"
#include "pane_views/GridIconSizeControl.h"
#include "pane_views/PaneItemModel.h"
#include "pane_views/ThumbnailStore.h"
#include "platform/ThumbnailReader.h"
#include "support/TestFiles.h"

#include <QImage>
#include <QMimeData>
#include <QMutex>
#include <QScrollBar>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace apptest;

namespace {

// A thumbnail store whose reads are recorded (and really made, without the
// user's thumbnail cache), starting at once.
class RecordingStore
{
public:
    RecordingStore()
    {
        // A settle time of 0 lets reads start as soon as they are asked for.
        ThumbnailStore::Options options;
        options.settleMs = 0;
        // The reader captures the shared State by value, so the log outlives this object for as
        // long as the store holds the reader; the mutex guards it because reads may be made while
        // the test reads the log.
        options.reader = [state = m_state](const QString &path, int edge) {
            {
                QMutexLocker lock(&state->mutex);
                state->reads.append(path);
            }
            // The read itself is real, so failures for the FIFO, the device and the fake image
            // come from the reader.
            return ThumbnailReader(QString()).read(path, edge);
        };
        store = std::make_unique<ThumbnailStore>(options);
    }
    QStringList reads() const
    {
        // Returns a copy taken under the lock, never the live list.
        QMutexLocker lock(&m_state->mutex);
        return m_state->reads;
    }
    bool idle() const
    {
        // True once nothing is pending or running; gives false after 5000 ms.
        return testutil::waitUntil([&] { return store->pendingCount() == 0 && store->runningCount() == 0; }, 5000);
    }

    std::unique_ptr<ThumbnailStore> store;

private:
    struct State {
        QMutex mutex;
        QStringList reads;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

class FileGridViewTest : public PaneEntriesFixture
{
protected:
    // The files must exist before the panes start, so that the first listing includes them.
    void SetUp() override
    {
        PaneEntriesFixture::SetUp();
        makeNumberedFiles(60);
        startPanes();
    }
    void TearDown() override
    {
        // The view refers to the fixture's state and pane, so it is destroyed before the fixture
        // tears them down.
        view.reset();
        PaneEntriesFixture::TearDown();
    }

    // The grid of the right pane, shown with a viewport `width` wide.
    void makeView(int width = 600, int height = 400)
    {
        // Grid mode is set on the pane before the view that shows it is made.
        right().setViewMode(PaneViewMode::grid);
        view = std::make_unique<FileGridView>(*m_state, right(), PaneSide::right, scale);
        view->setThumbnailStore(*thumbnails.store);
        view->show();
        // bar is what the frame and scroll bar take; a 600 px viewport with an 18 px bar needs a
        // 618 px widget.
        const int bar = view->width() - view->viewport()->width();
        view->resize(width + bar, height);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // appeared() is called once the window is exposed; processEvents lets the queued layout
        // run before the width is checked.
        view->appeared();
        QCoreApplication::processEvents();
        ASSERT_EQ(view->viewport()->width(), width);
    }

    int rowOf(const QString &name) const { return view->itemModel().rowOf(path(name)); }
    QRect cellOf(int row) const { return view->visualRect(view->itemModel().index(row)); }
    QRect cellOf(const QString &name) const
    {
        // A row of -1 means the name is not listed, which fails the check but still returns a
        // rect.
        const int row = rowOf(name);
        EXPECT_GE(row, 0) << name.toStdString();
        return cellOf(row);
    }
    // How many cells stand in the first row on screen.
    int cellsInFirstRow() const
    {
        // Counts cells from row 0 while they share its top edge, stopping at the first cell on a
        // lower line.
        int count = 0;
        const int top = cellOf(0).top();
        for (int row = 0; row < view->itemModel().rowCount() && cellOf(row).top() == top; ++row)
            ++count;
        return count;
    }

    InterfaceScale scale;
    RecordingStore thumbnails;
    std::unique_ptr<FileGridView> view;
};

TEST_F(FileGridViewTest, ItemViewDefaultsAreOff)
{
    makeView();
    // The shared checks for item views, applied to this grid.
    itemviewtest::checkItemViewDefaultsAreOff(*view, right());
    EXPECT_EQ(view->contextMenuPolicy(), Qt::NoContextMenu);
}

// The pane's column count is the number of columns painted, after a resize,
// an icon-size step and a zoom, so Down lands on the cell right below.
TEST_F(FileGridViewTest, ColumnCountIsTheColumnsOnScreen)
{
    makeView(600);
    EXPECT_EQ(right().gridColumnCount(), 5); // (580 + 10) / 102
    EXPECT_EQ(cellsInFirstRow(), 5);

    // For each state: the painted columns match the pane's count, and Down from f02.txt lands on
    // the cell exactly one line lower in the same column.
    const auto check = [&](const char *what) {
        SCOPED_TRACE(what);
        QCoreApplication::processEvents();
        const int columns = right().gridColumnCount();
        EXPECT_EQ(cellsInFirstRow(), columns);
        right().setCursorURL(path(QStringLiteral("f02.txt")));
        right().moveCursor(CursorMovement::down);
        ASSERT_TRUE(right().cursorURL().has_value());
        const QRect from = cellOf(QStringLiteral("f02.txt"));
        const QRect to = cellOf(rowOf(QStringLiteral("f02.txt")) + columns);
        EXPECT_EQ(*right().cursorURL(), view->itemModel().item(rowOf(QStringLiteral("f02.txt")) + columns).url);
        EXPECT_EQ(to.left(), from.left());
        EXPECT_GT(to.top(), from.bottom());
    };
    check("start");
    // Smaller icons make narrower cells, so more columns fit: 7 here.
    right().setGridIconSize(32);
    EXPECT_EQ(right().gridColumnCount(), 7);
    check("smaller icons");
    right().setGridIconSize(96);
    check("larger icons");
    // Zooming changes cell size too; the expected count comes from GridMetrics with the same
    // width, scale and icon size.
    scale.setValue(1.5);
    EXPECT_EQ(right().gridColumnCount(), GridMetrics::columnCount(600, 1.5, 96));
    check("zoomed");
    // The scroll-bar allowance is measured again, so the viewport is exactly 900 px wide.
    const int bar = view->width() - view->viewport()->width();
    view->resize(900 + bar, 400);
    EXPECT_EQ(right().gridColumnCount(), GridMetrics::columnCount(900, 1.5, 96));
    check("wider");

    // While the list is shown the grid writes nothing.
    view->hide();
    right().setGridColumnCount(1);
    right().setGridIconSize(32);
    // Resizing while hidden must not touch the pane's count either.
    view->resize(500, 400);
    EXPECT_EQ(right().gridColumnCount(), 1);
    view->show();
    view->appeared();
    // On appearing again the count is recomputed from the current viewport, the 1.5 zoom and
    // 32-point icons.
    EXPECT_EQ(right().gridColumnCount(), GridMetrics::columnCount(view->viewport()->width(), 1.5, 32));
}

TEST_F(FileGridViewTest, ClicksSelectToggleAndOpen)
{
    makeView();
    // The left pane is active at first, so the clicks below must also act on a pane that is not
    // active.
    ASSERT_EQ(m_state->activeSide(), PaneSide::left);
    itemviewtest::checkClicksSelectAndToggle(*view, *m_state, PaneSide::right, right(), path(QStringLiteral("f03.txt")),
                                             path(QStringLiteral("f05.txt")));

    // The gap between two cells is no cell.
    const QRect a = cellOf(QStringLiteral("f03.txt"));
    // 5 px to the right of the cell is in the gap: selection and cursor stay as the shared check
    // left them.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(a.right() + 5, a.center().y()));
    EXPECT_EQ(right().selection(), QSet<QString>{path(QStringLiteral("f03.txt"))});
    EXPECT_EQ(right().cursorURL(), std::optional<QString>(path(QStringLiteral("f05.txt"))));

    // Ctrl-click on "..": its path joins the selection, which lists no entry for it.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, cellOf(0).center());
    EXPECT_TRUE(right().selection().contains(right().displayItems().at(0).url));
    EXPECT_EQ(right().selectedItems().size(), 1);

    // A double click on a file reports it as opened and does not navigate.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cellOf(QStringLiteral("f01.txt")).center());
    EXPECT_EQ(opened, QStringList{path(QStringLiteral("f01.txt"))});
    // A double click on a folder navigates into it, and the listing arrives later.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cellOf(QStringLiteral("folder")).center());
    ASSERT_TRUE(panetest::waitForListing(right()));
    EXPECT_EQ(right().activeTab().location, path(QStringLiteral("folder")));
    QCoreApplication::processEvents();
    // In the subfolder, row 0 is "..", which goes back to the right pane's folder.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cellOf(0).center());
    ASSERT_TRUE(panetest::waitForListing(right()));
    EXPECT_EQ(right().activeTab().location, tree.path(QStringLiteral("right")));
}

TEST_F(FileGridViewTest, DraggingACellCarriesItsFileAndAMoveOnlyReloads)
{
    makeView();
    ASSERT_NO_FATAL_FAILURE(
        itemviewtest::checkDraggingCarriesTheFileAndAMoveOnlyReloads(*view, right(), path(QStringLiteral("f02.txt"))));
}

// An entry whose name is not valid UTF-8 is listed with U+FFFD; a drag from it
// offers nothing (its URL would name another file) and raises a notice.
TEST_F(FileGridViewTest, DraggingAnEntryWhoseNameIsNotTextOffersNothing)
{
    // The name is built from raw bytes and created with open(), so the 0xFF byte reaches the disk
    // undecoded; O_EXCL makes the call fail if the file exists.
    const QByteArray raw = QFile::encodeName(tree.path(QStringLiteral("right"))) + QByteArray("/bad\xff.txt");
    const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    right().reload();
    ASSERT_TRUE(panetest::waitForListing(right()));
    makeView();
    int row = -1;
    // Finds the row listed with U+FFFD; if several match, the last one wins.
    for (int i = 0; i < view->itemModel().rowCount(); ++i) {
        if (view->itemModel().item(i).name.contains(QChar::ReplacementCharacter))
            row = i;
    }
    ASSERT_GE(row, 0);
    right().setCursorURL(view->itemModel().item(row).url);
    QList<QList<QUrl>> drags;
    // Replaces the real drag with one that records its URLs, so any drag that starts shows up
    // here.
    view->dragSource().setExecutor([&](QMimeData *data, const QPixmap &, const QPoint &) {
        drags.append(data->urls());
        return Qt::CopyAction;
    });
    const QPoint from = cellOf(row).center();
    // Press, then moves of about 7 and 14 px, each far enough to start a drag.
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(view->viewport(), from + QPoint(5, 5));
    QTest::mouseMove(view->viewport(), from + QPoint(10, 10));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, from + QPoint(10, 10));
    EXPECT_TRUE(drags.isEmpty());
    // Instead of a drag, a notice with the refusal title that names the entry.
    ASSERT_TRUE(m_state->notice().has_value());
    EXPECT_EQ(m_state->notice()->title, FileDragSource::refusalTitle());
    EXPECT_TRUE(m_state->notice()->message.contains(view->itemModel().item(row).name));
}

// On appearing the cursor cell is centred; a later cursor move scrolls just
// enough to show its cell.
TEST_F(FileGridViewTest, FollowsTheCursor)
{
    // The cursor is set before the view exists, so centring must happen when the view appears.
    right().setCursorURL(path(QStringLiteral("f40.txt")));
    makeView(600, 300);
    // Centring may be applied after showing, hence the wait for any scroll.
    ASSERT_TRUE(testutil::waitUntil([&] { return view->verticalScrollBar()->value() > 0; }));
    const QRect centred = cellOf(QStringLiteral("f40.txt"));
    EXPECT_NEAR(centred.center().y(), view->viewport()->height() / 2, 1);

    // f59.txt is the last file: the view scrolls only far enough to bring its cell to the bottom
    // edge.
    right().setCursorURL(path(QStringLiteral("f59.txt")));
    const QRect last = cellOf(QStringLiteral("f59.txt"));
    EXPECT_TRUE(view->viewport()->rect().contains(last));
    EXPECT_NEAR(last.bottom(), view->viewport()->rect().bottom(), 1);
    // Moving back to the first file brings its cell to the top edge.
    right().setCursorURL(path(QStringLiteral("f00.txt")));
    EXPECT_NEAR(cellOf(QStringLiteral("f00.txt")).top(), 0, 1);
}

// ".." stands for its folder's path, which is also the path of that folder's
// own cell one level up: each cell must show its own name wherever the grid
// has been. A grid made afresh on the same rows is the reference.
TEST_F(FileGridViewTest, ParentEntryAndItsFolderKeepTheirOwnNames)
{
    // A folder inside "folder", so ".." of that inner folder has the path of "folder".
    tree.folder(QStringLiteral("right/folder/inner"));
    makeView();
    const auto looksFresh = [&](const QString &what) {
        SCOPED_TRACE(what.toStdString());
        ASSERT_TRUE(panetest::waitForListing(right()));
        QCoreApplication::processEvents();
        view->viewport()->repaint();
        // A grid built afresh on the same pane and rows, at the same size and scroll position, is
        // what each cell must look like.
        FileGridView fresh(*m_state, right(), PaneSide::right, scale);
        fresh.setThumbnailStore(*thumbnails.store);
        fresh.resize(view->size());
        fresh.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh));
        ASSERT_EQ(fresh.viewport()->size(), view->viewport()->size());
        fresh.verticalScrollBar()->setValue(view->verticalScrollBar()->value());
        // Row 0 (".." when present) and the row of "folder"; a missing row gives an empty rect,
        // which contains() rejects, so it is skipped.
        for (const int row : {0, view->itemModel().rowOf(path(QStringLiteral("folder")))}) {
            const QRect cell = row < 0 ? QRect() : cellOf(row);
            if (!view->viewport()->rect().contains(cell))
                continue;
            // Pixel-identical cells, so a name painted from a stale cell shows up.
            EXPECT_EQ(view->viewport()->grab(cell).toImage(), fresh.viewport()->grab(cell).toImage())
                << view->itemModel().item(row).url.toStdString();
        }
    };
    // The cursor on "folder" makes sure its cell is on screen.
    right().setCursorURL(path(QStringLiteral("folder")));
    looksFresh(QStringLiteral("start")); // "folder" painted under its path
    right().navigate(path(QStringLiteral("folder/inner")));
    looksFresh(QStringLiteral("inner")); // ".." has the path of "folder"
    right().goUp();                      // each goes up from the folder shown once it answers
    ASSERT_TRUE(panetest::waitForListing(right()));
    right().goUp();
    ASSERT_TRUE(panetest::waitForListing(right()));
    QCoreApplication::processEvents();
    right().setCursorURL(path(QStringLiteral("folder")));
    // After going up twice the cell of "folder" must be on screen before it is compared.
    ASSERT_TRUE(view->viewport()->rect().contains(cellOf(QStringLiteral("folder"))));
    looksFresh(QStringLiteral("back up")); // "folder" again, not ".."
}

TEST_F(FileGridViewTest, SelectionIsPaintedInTheAccentOnlyInTheActivePane)
{
    makeView();
    // One selected cell whose background colour is read below.
    right().setSelection({path(QStringLiteral("f03.txt"))});
    const QRect cell = cellOf(QStringLiteral("f03.txt"));
    const QPoint inside(cell.left() + 4, cell.center().y()); // background, clear of icon and name
    const auto colourAt = [&] { return view->viewport()->grab().toImage().pixelColor(inside).name(); };
    // In the active pane the selection uses the accent colour.
    m_state->setActiveSide(PaneSide::right);
    EXPECT_EQ(colourAt(), FileListStyle::accent(view->viewport()).name());
    // In the inactive pane it uses the unemphasized selection colour.
    m_state->setActiveSide(PaneSide::left);
    EXPECT_EQ(colourAt(), FileListStyle::unemphasizedSelection(view->viewport()).name());
    right().setSelection({});
    // With nothing selected, the background is not the selection colour.
    EXPECT_NE(colourAt(), FileListStyle::unemphasizedSelection(view->viewport()).name());
}

TEST(FileGridViewNames, NamesTakeAtMostTwoLines)
{
    QFont font;
    // A fixed pixel size, so the widths measured here match those used by nameLines.
    font.setPixelSize(10);
    const QFontMetricsF metrics(font);
    const double width = 80;
    // A short name fits on one line and stays as it is.
    EXPECT_EQ(FileGridView::nameLines(QStringLiteral("a.txt"), font, width), QStringList{QStringLiteral("a.txt")});
    // The width is exactly that of "quarterly report ", so the break falls after that space and
    // the trailing space is dropped.
    const QStringList two = FileGridView::nameLines(QStringLiteral("quarterly report final.pdf"), font,
                                                    metrics.horizontalAdvance(QStringLiteral("quarterly report ")));
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two.at(0), QStringLiteral("quarterly report"));
    EXPECT_EQ(two.at(1), QStringLiteral("final.pdf"));
    // A long word breaks anywhere; what does not fit in two lines ends in an ellipsis.
    const QString word(200, QLatin1Char('x'));
    // 200 letters with no space fill both lines, each within the width.
    const QStringList broken = FileGridView::nameLines(word, font, width);
    ASSERT_EQ(broken.size(), 2);
    EXPECT_LE(metrics.horizontalAdvance(broken.at(0)), width);
    EXPECT_LE(metrics.horizontalAdvance(broken.at(1)), width);
    // U+2026 marks that the name was cut.
    EXPECT_TRUE(broken.at(1).endsWith(QChar(0x2026)));
}

// Thumbnails are read for the files on screen only (never for folders or
// ".."), FIFOs, devices and fake images fail without a hang, and nothing is
// read again on a repaint.
TEST_F(FileGridViewTest, ThumbnailsOnlyForVisibleFilesAndFailuresAreRemembered)
{
    // The folder holds two real pictures, a FIFO named .png, a .jpg link to /dev/zero, a text file
    // named .jpg, a subfolder and 300 text files, enough to scroll.
    const QString folder = tree.path(QStringLiteral("pictures"));
    tree.folder(QStringLiteral("pictures/sub"));
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(folder + QStringLiteral("/a.png"), "PNG"));
    ASSERT_TRUE(picture.save(folder + QStringLiteral("/b.jpg"), "JPEG"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("/x.png")).constData(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(folder + QStringLiteral("/z.jpg")).constData()), 0);
    testfiles::writeFile(folder + QStringLiteral("/y.jpg"), "not a picture\n");
    // Names are zero-padded to three digits, t000 to t299, so t299.txt sorts last and starts off
    // screen.
    for (int i = 0; i < 300; ++i)
        tree.file(QStringLiteral("pictures/t%1.txt").arg(i, 3, 10, QLatin1Char('0')), 1);
    right().navigate(folder);
    ASSERT_TRUE(panetest::waitForListing(right()));
    makeView(600, 300);
    // All reads asked for by the first paint have finished before the log is read.
    ASSERT_TRUE(thumbnails.idle());

    const QStringList reads = thumbnails.reads();
    EXPECT_FALSE(reads.contains(folder + QStringLiteral("/sub")));
    EXPECT_FALSE(reads.contains(tree.root()));
    const int visible = 3 * view->metrics().columns() + view->metrics().columns(); // at most 4 rows meet 300 px
    EXPECT_LE(reads.size(), visible);
    // The last file is off screen, so it must not have been read.
    EXPECT_FALSE(reads.contains(folder + QStringLiteral("/t299.txt")));
    // The view's thumbnail edge is also the edge used in the store's lookup below.
    const int edge = view->thumbnailEdge();
    EXPECT_EQ(edge, 108);
    const FileItem a = right().displayItems().at(right().displayRow(folder + QStringLiteral("/a.png")));
    // The thumbnail of a.png is kept under its URL, edge, modification time and size.
    EXPECT_FALSE(thumbnails.store->lookup(a.url, edge, a.modifiedAt, a.size).isNull());
    // Repaints read nothing more.
    view->viewport()->repaint();
    view->viewport()->repaint();
    // After two repaints the read count must equal the earlier one.
    ASSERT_TRUE(thumbnails.idle());
    EXPECT_EQ(thumbnails.reads().size(), reads.size());

    // Scrolled to the end: only the cells there are read.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    view->viewport()->repaint();
    ASSERT_TRUE(thumbnails.idle());
    EXPECT_TRUE(thumbnails.reads().contains(folder + QStringLiteral("/t299.txt")));
    // At most a second screenful was read in all.
    EXPECT_LE(thumbnails.reads().size(), 2 * visible);
    for (const char *name : {"x.png", "z.jpg", "y.jpg"}) {
        const FileItem item
            = right().displayItems().at(right().displayRow(folder + QLatin1Char('/') + QLatin1String(name)));
        // The FIFO, the device link and the fake image are remembered as failed under URL,
        // modification time and size, so they are not read again.
        EXPECT_TRUE(thumbnails.store->hasFailed(item.url, item.modifiedAt, item.size)) << name;
    }
}

TEST_F(FileGridViewTest, IconSizeSliderStepsByFourWithinItsRange)
{
    // The control works on the right pane and the interface scale.
    GridIconSizeControl control(right(), scale);
    QSlider *slider = control.slider();
    // The slider starts at the pane's icon size of 54, which is not a multiple of 4.
    EXPECT_EQ(slider->value(), 54);
    EXPECT_EQ(slider->accessibleDescription(), QStringLiteral("54 points"));
    // One step from 54 goes to 56, the next multiple of 4, not to 58.
    slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(right().gridIconSize(), 56);
    slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(right().gridIconSize(), 60);
    EXPECT_EQ(slider->accessibleDescription(), QStringLiteral("60 points"));
    // Twenty steps up stop at 96, and twenty down stop at 32.
    for (int i = 0; i < 20; ++i)
        slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(right().gridIconSize(), 96);
    for (int i = 0; i < 20; ++i)
        slider->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(right().gridIconSize(), 32);
    // A drag lands on the nearest step.
    slider->setSliderDown(true);
    // A drag to 49 snaps to the nearest step, 48.
    slider->setSliderPosition(49);
    EXPECT_EQ(right().gridIconSize(), 48);
    slider->setSliderDown(false);
    // The pane's value changed elsewhere shows on the slider.
    right().setGridIconSize(72);
    EXPECT_EQ(slider->value(), 72);
    EXPECT_TRUE(slider->toolTip().contains(QStringLiteral("Change icon size")));
    // snapped clamps 10 up to 32 and moves 54, which lies midway between 52 and 56, up to 56.
    EXPECT_EQ(GridIconSizeControl::snapped(10), 32);
    EXPECT_EQ(GridIconSizeControl::snapped(54), 56);
}

} // namespace
