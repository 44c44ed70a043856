/*
 * Registers the "list" bench command, which times one folder listing with hidden entries and then
 * its name sort, using a single timer split at the listing, and prints per-run and median times.
 */
#include "BenchCommand.h"
#include "BenchSupport.h"

#include "pane_model/FileSystemService.h"

#include <QElapsedTimer>
#include <QTextStream>

// quillon-bench list FOLDER [--repeat N]
// Lists FOLDER with hidden entries and sorts the result by name, N times (5 by
// default), and prints each run, then the entry count and the median.
static int runList(const QStringList &args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    const std::optional<FolderArguments> parsed = parseFolderArguments(args, "list", 5, err);
    if (!parsed)
        return 2;
    const QString folder = parsed->folder;
    const int repeat = parsed->repeat;

    std::vector<double> listMs, sortMs, totalMs;
    qsizetype count = 0;
    for (int run = 0; run < repeat; ++run) {
        QElapsedTimer timer;
        timer.start();
        auto listing = FileSystemService::contents(folder, true);
        // The sort time is taken as the remainder of the total. For example, listed 12.3 ms and
        // total 15.0 ms gives sort_ms=2.7.
        const qint64 listedNs = timer.nsecsElapsed();
        if (!listing) {
            err << "list: " << listing.error().description << "\n";
            // A failed listing ends every run with exit code 1 and prints no medians; bad
            // arguments return 2 instead.
            return 1;
        }
        const QList<FileItem> sorted = FileSystemService::sorted(std::move(listing).value(), FileSort::name, true);
        const qint64 totalNs = timer.nsecsElapsed();
        // Only the last run's size is reported as entries.
        count = sorted.size();
        listMs.push_back(listedNs / 1e6);
        sortMs.push_back((totalNs - listedNs) / 1e6);
        totalMs.push_back(totalNs / 1e6);
        out << "run " << run + 1 << ": list_ms=" << QString::number(listMs.back(), 'f', 1)
            << " sort_ms=" << QString::number(sortMs.back(), 'f', 1)
            << " total_ms=" << QString::number(totalMs.back(), 'f', 1) << "\n";
        // Flushed so each run shows as soon as it finishes.
        out.flush();
    }
    out << "median list_ms=" << QString::number(benchMedian(listMs), 'f', 1)
        << " sort_ms=" << QString::number(benchMedian(sortMs), 'f', 1) << "\n";
    out << "entries=" << count << " median_ms=" << QString::number(benchMedian(totalMs), 'f', 1) << "\n";
    return 0;
}

static BenchRegistration registration(QStringLiteral("list"), QStringLiteral("FOLDER [--repeat N]"), runList);
