#include "BenchCommand.h"
#include "BenchSupport.h"

#include "pane_model/FileSystemService.h"
#include "pane_model/FolderSizeService.h"
#include "pane_model/PaneModel.h"
#include "platform/PathNames.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTextStream>
#include <QTimer>

#include <ctime>
#include <functional>

namespace {

QString ms(double value)
{
    return QString::number(value, 'f', 2);
}

// quillon-bench pane FOLDER [--repeat N]
// Opens a pane on FOLDER (hidden entries shown), waits for its listing, then
// times on the GUI thread, as the median of N runs (7 by default); the
// changes (filter, narrow, sort) as the GUI thread's CPU time:
//   apply   handing a finished listing to the pane until its cursor is placed
//           (sorting and the displayed rows included): the GUI thread's CPU
//           time from reload() until the result is applied; apply_wall adds the
//           worker's ranking of the names (the listing itself is instant here);
//   filter  one character typed into an empty filter (a scan of every name);
//   narrow  one more character typed into that filter;
//   sort_date  the sort key changed from name to date modified;
//   sort_name  and back from date modified to name (two operations of very
//              different cost, each with its own median);
//   sort_kind  the sort key changed from name to kind (texts ranked);
//   cursor  one cursor move down, averaged over 1,000 moves.
// The listing itself (the worker's part) is measured by `quillon-bench list`.
int runPane(const QStringList &args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    const std::optional<FolderArguments> parsed = parseFolderArguments(args, "pane", 7, err);
    if (!parsed)
        return 2;
    const QString folder = parsed->folder;
    const int repeat = parsed->repeat;

    FolderSizeService service(300);
    PaneModel pane(folder, std::nullopt, &service, false, nullptr);
    pane.setShowHidden(true);
    QElapsedTimer wall;
    wall.start();
    pane.reload();
    if (!waitForListing(pane) || pane.errorMessage()) {
        err << "pane: " << pane.errorMessage().value_or(QStringLiteral("the listing did not finish")) << "\n";
        return 1;
    }
    const double firstMs = wall.nsecsElapsed() / 1e6;
    const qsizetype count = pane.items().size();

    // The same listing handed back at once, so only the pane's own work is timed.
    const QList<FileItem> listing = pane.items();
    pane.setListerForTesting([listing](const QString &, bool) { return FileSystemResult<QList<FileItem>>(listing); });

    std::vector<double> applyMs, applyWallMs, filterMs, narrowMs, sortDateMs, sortNameMs, sortKindMs, cursorUs;
    for (int run = 0; run < repeat; ++run) {
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = threadCpuMs();
        pane.reload();
        waitForListing(pane);
        applyMs.push_back(threadCpuMs() - cpuBefore);
        applyWallMs.push_back(timer.nsecsElapsed() / 1e6);

        // Each change as the GUI thread's CPU time, which other processes
        // on a loaded machine do not stretch.
        const auto cpuOf = [](const std::function<void()> &change) {
            const double before = threadCpuMs();
            change();
            return threadCpuMs() - before;
        };
        filterMs.push_back(cpuOf([&] {
            pane.setFilterQuery(QStringLiteral("1"));
            (void)pane.displayItems().size();
        }));
        narrowMs.push_back(cpuOf([&] {
            pane.setFilterQuery(QStringLiteral("12"));
            (void)pane.displayItems().size();
        }));
        pane.setFilterQuery(QString());
        (void)pane.displayItems().size();
        sortDateMs.push_back(cpuOf([&] {
            pane.setSort(FileSort::modified);
            (void)pane.displayItems().size();
        }));
        sortNameMs.push_back(cpuOf([&] {
            pane.setSort(FileSort::name);
            (void)pane.displayItems().size();
        }));
        sortKindMs.push_back(cpuOf([&] {
            pane.setSort(FileSort::kind);
            (void)pane.displayItems().size();
        }));
        pane.setSort(FileSort::name);
        (void)pane.displayItems().size();

        pane.moveCursor(CursorMovement::home);
        timer.restart();
        for (int move = 0; move < 1000; ++move)
            pane.moveCursor(CursorMovement::down);
        cursorUs.push_back(timer.nsecsElapsed() / 1e3 / 1000.0);

        out << "run " << run + 1 << ": apply_ms=" << ms(applyMs.back()) << " apply_wall_ms=" << ms(applyWallMs.back())
            << " filter_ms=" << ms(filterMs.back()) << " narrow_ms=" << ms(narrowMs.back())
            << " sort_date_ms=" << ms(sortDateMs.back()) << " sort_name_ms=" << ms(sortNameMs.back())
            << " sort_kind_ms=" << ms(sortKindMs.back()) << " cursor_move_us=" << ms(cursorUs.back()) << "\n";
        out.flush();
    }
    out << "pane entries=" << count << " first_listing_ms=" << ms(firstMs) << " apply_ms=" << ms(benchMedian(applyMs))
        << " apply_wall_ms=" << ms(benchMedian(applyWallMs)) << " filter_ms=" << ms(benchMedian(filterMs))
        << " narrow_ms=" << ms(benchMedian(narrowMs)) << " sort_date_ms=" << ms(benchMedian(sortDateMs))
        << " sort_name_ms=" << ms(benchMedian(sortNameMs)) << " sort_kind_ms=" << ms(benchMedian(sortKindMs))
        << " cursor_move_us=" << ms(benchMedian(cursorUs)) << "\n";
    return 0;
}

const BenchRegistration registration(QStringLiteral("pane"), QStringLiteral("FOLDER [--repeat N]"), runPane);

} // namespace
