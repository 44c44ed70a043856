#include "BenchCommand.h"
#include "BenchSupport.h"

#include "app/AppState.h"
#include "app/ApplicationOpenCoordinator.h"
#include "app/InterfaceScale.h"
#include "pane_model/PaneModel.h"
#include "pane_model/WorkspaceSessionState.h"
#include "pane_views/FileIconProvider.h"
#include "pane_views/FileListHeader.h"
#include "pane_views/FileListView.h"
#include "pane_views/PaneItemModel.h"
#include "pane_views/PaneView.h"
#include "platform/PathNames.h"
#include "platform/UserDefaults.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QWheelEvent>

#include <ctime>
#include <memory>

namespace {

QString ms(double value)
{
    return QString::number(value, 'f', 3);
}

// Counts the paints of a widget, so a measurement can tell it painted.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Runs the event loop until nothing is pending (resets, paints).
void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// quillon-bench listview FOLDER [--repeat N]
// Both panes of an application state on FOLDER (hidden entries shown), a file
// list on each (700 x 800, offscreen), and on the left one, each the median of
// N runs of GUI-thread CPU time from the action until it is painted:
//   first_paint     the pane's listing handed back until the list has painted it
//                   (the pane's own apply included);
//   cursor          one cursor key (the monitor's moveCursor) to painted, over 300 keys;
//   wheel           one wheel step (120) to painted, over 100 steps;
//   filter          one character typed into an empty filter to painted;
//   sort            a click on the Size header (a new key) to painted;
//   reload_one      a reload in which one entry changed (renamed) to painted; the
//                   scroll position must stay (scroll_kept);
//   grip            one move of a column grip (a width change) to painted;
//   reads/rows      rows read by a full paint against the rows visible;
//   pane_wheel      the wheel step again, in the list of a whole active pane
//                   (its rows, status line and outline around the list).
// rss_kib is the process's resident memory with both panes listed and shown.
int runListView(const QStringList &args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    const std::optional<FolderArguments> parsed = parseFolderArguments(args, "listview", 7, err);
    if (!parsed)
        return 2;
    const QString folder = parsed->folder;
    const int repeat = parsed->repeat;

    QTemporaryDir settingsDir;
    auto defaults = std::make_shared<UserDefaults>(settingsDir.filePath(QStringLiteral("Quillon.ini")));
    const WorkspaceSessionState session{{{folder}, 0}, {{folder}, 0}, PaneSide::left};
    defaults->setData(QStringLiteral("workspaceSession.v1"), session.encode());
    ApplicationOpenCoordinator coordinator;
    AppState state(defaults, coordinator);
    PaneModel &pane = *state.leftPane();
    PaneModel &other = *state.rightPane();
    for (PaneModel *p : {&pane, &other})
        p->setShowHidden(true);

    InterfaceScale scale;
    FileListView view(state, pane, PaneSide::left, scale);
    FileListView otherView(state, other, PaneSide::right, scale);
    for (FileListView *v : {&view, &otherView}) {
        v->resize(700, 800);
        v->show();
    }
    const long rssBefore = procStatusKiB("VmRSS");
    QElapsedTimer wall;
    wall.start();
    pane.reload();
    other.reload();
    if (!waitForListing(pane) || !waitForListing(other) || pane.errorMessage()) {
        err << "listview: " << pane.errorMessage().value_or(QStringLiteral("the listing did not finish")) << "\n";
        return 1;
    }
    settle();
    const double listedWallMs = wall.nsecsElapsed() / 1e6;
    const long rssListed = procStatusKiB("VmRSS");
    const qsizetype count = pane.items().size();

    PaintCounter paints;
    view.viewport()->installEventFilter(&paints);
    PaneItemModel &model = view.itemModel();

    // The same listing handed back at once: only the GUI thread's work is timed.
    QList<FileItem> listing = pane.items();
    pane.setListerForTesting([&listing](const QString &, bool) { return FileSystemResult<QList<FileItem>>(listing); });

    std::vector<double> filterModel, filterReset;
    std::vector<double> firstPaint, cursor, wheel, filter, sort, reloadOne, grip;
    double reads = 0, rows = 0;
    bool scrollKept = true;
    for (int run = 0; run < repeat; ++run) {
        pane.setSortOrder(FileSort::name, true);
        pane.setFilterQuery(QString());
        settle();

        double t = threadCpuMs();
        int before = paints.paints;
        pane.reload();
        waitForListing(pane);
        settle();
        firstPaint.push_back(threadCpuMs() - t);
        if (paints.paints == before)
            err << "listview: the list did not paint after the listing\n";

        t = threadCpuMs();
        for (int key = 0; key < 300; ++key) {
            pane.moveCursor(CursorMovement::down);
            settle();
        }
        cursor.push_back((threadCpuMs() - t) / 300);

        t = threadCpuMs();
        for (int step = 0; step < 100; ++step) {
            const QPointF at(200, 200);
            QWheelEvent wheelEvent(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                                   Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(view.viewport(), &wheelEvent);
            settle();
        }
        wheel.push_back((threadCpuMs() - t) / 100);

        model.clearRowReads();
        view.viewport()->repaint();
        reads = double(model.rowReads());
        rows = double(view.viewport()->height()) / std::max(1, view.visualRect(model.index(0)).height());

        t = threadCpuMs();
        pane.setFilterQuery(QStringLiteral("1"));
        pane.ensureCursor();
        const double t1 = threadCpuMs();
        model.flush();
        const double t2 = threadCpuMs();
        settle();
        filter.push_back(threadCpuMs() - t);
        filterModel.push_back(t1 - t);
        filterReset.push_back(t2 - t1);
        pane.setFilterQuery(QString());
        settle();

        t = threadCpuMs();
        view.header()->sortButton(FileSort::size)->click();
        settle();
        sort.push_back(threadCpuMs() - t);
        pane.setSortOrder(FileSort::name, true);
        settle();

        // One entry renamed, as after a rename in this folder; the cursor stays where it was.
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
        settle();
        const int offset = view.verticalScrollBar()->value();
        const QModelIndex middle = view.indexAt(QPoint(10, view.viewport()->height() / 2));
        pane.setCursorURL(model.item(middle.row()).url);
        pane.setSelection({model.item(middle.row()).url});
        settle();
        QList<FileItem> changed = listing;
        FileItem &renamed = changed[run % changed.size()];
        renamed.name += QStringLiteral(" renamed");
        renamed.url += QStringLiteral(" renamed");
        std::swap(listing, changed);
        t = threadCpuMs();
        pane.reload();
        waitForListing(pane);
        settle();
        reloadOne.push_back(threadCpuMs() - t);
        scrollKept = scrollKept && view.verticalScrollBar()->value() == offset;
        std::swap(listing, changed);

        t = threadCpuMs();
        for (int move = 0; move < 20; ++move) {
            pane.setListColumnWidth(FileListColumn::size, 80 + move);
            settle();
        }
        grip.push_back((threadCpuMs() - t) / 20);

        out << "run " << run + 1 << ": first_paint_ms=" << ms(firstPaint.back()) << " cursor_ms=" << ms(cursor.back())
            << " wheel_ms=" << ms(wheel.back()) << " filter_ms=" << ms(filter.back()) << " sort_ms=" << ms(sort.back())
            << " reload_one_ms=" << ms(reloadOne.back()) << " grip_ms=" << ms(grip.back()) << "\n";
        out.flush();
    }
    // The list inside its pane: what the pane draws around and over the list
    // must not make a scroll step repaint more than the list does alone.
    PaneView paneView(state, pane, PaneSide::left, scale);
    paneView.resize(700, 800);
    paneView.show();
    settle();
    auto *paneList = qobject_cast<FileListView *>(paneView.contentPage());
    std::vector<double> paneWheel;
    for (int run = 0; paneList && run < repeat; ++run) {
        paneList->verticalScrollBar()->setValue(0);
        settle();
        const double t = threadCpuMs();
        for (int step = 0; step < 100; ++step) {
            const QPointF at(200, 200);
            QWheelEvent wheelEvent(at, paneList->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                                   Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(paneList->viewport(), &wheelEvent);
            settle();
        }
        paneWheel.push_back((threadCpuMs() - t) / 100);
    }

    out << "listview entries=" << count << " both_panes_listed_wall_ms=" << ms(listedWallMs)
        << " first_paint_ms=" << ms(benchMedian(firstPaint)) << " cursor_ms=" << ms(benchMedian(cursor))
        << " wheel_ms=" << ms(benchMedian(wheel))
        << " pane_wheel_ms=" << ms(paneWheel.empty() ? 0.0 : benchMedian(paneWheel))
        << " filter_ms=" << ms(benchMedian(filter)) << " (pane " << ms(benchMedian(filterModel)) << ", reset "
        << ms(benchMedian(filterReset)) << ")"
        << " sort_ms=" << ms(benchMedian(sort)) << " reload_one_ms=" << ms(benchMedian(reloadOne))
        << " scroll_kept=" << (scrollKept ? "yes" : "no") << " grip_ms=" << ms(benchMedian(grip))
        << " reads_per_paint=" << reads << " visible_rows=" << QString::number(rows, 'f', 1)
        << " rss_kib_before=" << rssBefore << " rss_kib_listed=" << rssListed << "\n";
    return 0;
}

const BenchRegistration registration(QStringLiteral("listview"), QStringLiteral("FOLDER [--repeat N]"), runListView);

} // namespace
