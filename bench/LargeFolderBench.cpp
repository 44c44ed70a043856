#include "BenchCommand.h"
#include "BenchSupport.h"
#include "listing/BenchListing.h"

#include "pane_model/FileSystemService.h"
#include "pane_model/FolderSizeService.h"
#include "pane_model/PaneListingIndex.h"
#include "pane_model/PaneModel.h"
#include "pane_views/PaneItemModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString ms(double value)
{
    return QString::number(value, 'f', 1);
}

// One run of a child process: wall time, CPU time (user + system of the child)
// and its peak resident memory.
struct ChildRun {
    double wallMs = 0;
    double cpuMs = 0;
    double peakMiB = 0;
    bool ok = false;
};

// With `output`, the child's standard output is collected there; otherwise it
// goes to /dev/null.
ChildRun runChild(const std::vector<QByteArray> &argv, QByteArray *output = nullptr)
{
    ChildRun run;
    std::vector<char *> args;
    for (const QByteArray &arg : argv)
        args.push_back(const_cast<char *>(arg.constData()));
    args.push_back(nullptr);
    int fds[2] = {-1, -1};
    if (output && pipe(fds) != 0)
        return run;
    QElapsedTimer wall;
    wall.start();
    const pid_t pid = fork();
    if (pid == 0) {
        if (output) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
        } else if (const int devNull = open("/dev/null", O_WRONLY); devNull >= 0) {
            dup2(devNull, STDOUT_FILENO);
        }
        execvp(args[0], args.data());
        _exit(127);
    }
    if (output) {
        close(fds[1]);
        char buffer[4096];
        for (ssize_t got; pid > 0 && (got = read(fds[0], buffer, sizeof buffer)) > 0;)
            output->append(buffer, got);
        close(fds[0]);
    }
    if (pid < 0)
        return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.wallMs = wall.nsecsElapsed() / 1e6;
    run.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    run.peakMiB = usage.ru_maxrss / 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// Records the longest stretch of GUI-thread CPU time between two turns of the
// event loop: a 2 ms timer notes the thread's CPU clock at each turn, so the
// largest difference is the longest the window could not answer (in CPU time,
// so that other processes on a loaded machine do not count). total() is the
// GUI thread's CPU time since restart() less what the ticks themselves cost
// (measured idle by calibrate()).
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(2);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start();
    }
    void calibrate()
    {
        restart();
        QEventLoop loop;
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        loop.exec();
        tick();
        m_tickCost = m_ticks > 0 ? (m_last - m_start) / m_ticks : 0;
    }
    void restart()
    {
        m_longest = 0;
        m_ticks = 0;
        m_last = threadCpuMs();
        m_start = m_last;
    }
    // The longest stretch since restart(), the stretch up to now included.
    double longest()
    {
        tick();
        return m_longest;
    }
    double total() const { return std::max(0.0, m_last - m_start - m_ticks * m_tickCost); }
    double tickCost() const { return m_tickCost; }

private:
    void tick()
    {
        const double now = threadCpuMs();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
        ++m_ticks;
    }

    QTimer m_timer;
    double m_last = 0;
    double m_start = 0;
    double m_longest = 0;
    double m_tickCost = 0;
    qint64 m_ticks = 0;
};

// Runs the event loop until the pane has applied everything it started and
// the item model has taken the new rows.
void settle(PaneModel &pane, PaneItemModel &model)
{
    waitForListing(pane);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    model.flush();
    QCoreApplication::processEvents();
}

// quillon-bench large-list FOLDER [--comments-and-tags]: what a pane's listing
// worker does for a folder (the listing and its ranking), once; run as a child
// by `large`. It runs without the GUI application: the listing worker uses
// none, and the window system's start-up is not listing. The same work runs in
// quillon-bench-list, a process that loads only the listing's libraries.
int runLargeList(const QStringList &args)
{
    return runBenchListing(args);
}

// quillon-bench large-rss FOLDER PANES: PANES panes (1 or 2) on FOLDER, each
// with its item model; prints the resident memory once all are listed.
int runLargeRss(const QStringList &args)
{
    if (args.size() != 2)
        return 2;
    const QString folder = args[0];
    const int paneCount = std::clamp(args[1].toInt(), 1, 2);
    const long before = procStatusKiB("VmRSS");
    FolderSizeService service(300);
    std::vector<std::unique_ptr<PaneModel>> panes;
    std::vector<std::unique_ptr<PaneItemModel>> models;
    for (int p = 0; p < paneCount; ++p) {
        panes.push_back(std::make_unique<PaneModel>(folder, std::nullopt, &service, false, nullptr));
        panes.back()->setShowHidden(true);
        models.push_back(std::make_unique<PaneItemModel>(*panes.back()));
    }
    for (auto &pane : panes)
        pane->reload();
    for (size_t p = 0; p < panes.size(); ++p) {
        settle(*panes[p], *models[p]);
        if (panes[p]->errorMessage())
            return 1;
    }
    PaneModel::waitForListingThreadsForTesting();
    QCoreApplication::processEvents();
    if (qEnvironmentVariableIsSet("QUILLON_BENCH_MALLOC_STATS")) {
        malloc_stats(); // to stderr: what the C library's heaps hold and use
        QTextStream(stderr) << "rss_kib before trim=" << procStatusKiB("VmRSS") << "\n";
        malloc_trim(0);
    }
    QTextStream(stdout) << "rss_kib=" << procStatusKiB("VmRSS") << " hwm_kib=" << procStatusKiB("VmHWM")
                        << " before_kib=" << before << " rows=" << models.back()->rowCount() << "\n";
    return 0;
}

ChildRun rssChild(const QByteArray &self, const QString &folder, int panes, long &rssKiB)
{
    // The child prints its figures; read them through a pipe.
    QByteArray output;
    const ChildRun run = runChild({self, "large-rss", QFile::encodeName(folder), QByteArray::number(panes)}, &output);
    const qsizetype at = output.indexOf("rss_kib=");
    rssKiB = at >= 0 ? output.mid(at + 8).split(' ').value(0).toLong() : -1;
    return run;
}

// quillon-bench large FOLDER [--repeat N] [--stall-only] [--no-stall] [--comments-and-tags]
// The figures for a very large folder (made by `make-bench-tree DEST --million`):
//   list      a pane's listing worker in a process of its own (listing and
//             ranking), against `ls -l FOLDER` in the same runs: wall and CPU
//             time and peak resident memory, medians of N runs (3 by default);
//             with --comments-and-tags the listing reads them too, as for a
//             pane that shows them; "alone" is the same work in
//             quillon-bench-list, which loads only the listing's libraries
//             (this program's child also carries the window's);
//   rss       resident memory of a process with one pane (and with two panes)
//             on FOLDER, listed, each with its item model;
//   stall     for each user action on one pane, the longest stretch of
//             GUI-thread CPU time between two turns of the event loop (what
//             freezes the window), and the GUI thread's CPU time in all:
//             apply (a listing handed back), filter (one character typed),
//             narrow (a second character), clear (the filter emptied), sort (a
//             new key), reverse (the direction), reload (the folder listed again
//             after one entry was renamed), tab (switching back to the tab).
int runLarge(const QStringList &args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    const std::optional<FolderArguments> parsed
        = parseFolderArguments(args, "large", 3, err,
                               {QStringLiteral("--stall-only"), QStringLiteral("--comments-and-tags"),
                                QStringLiteral("--no-stall")});
    if (!parsed)
        return 2;
    const QString folder = parsed->folder;
    const int repeat = parsed->repeat;
    const bool stallOnly = parsed->given.contains(QStringLiteral("--stall-only"));
    const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
    const QByteArray encodedFolder = QFile::encodeName(folder);

    // The listing alone, in a process that loads only the listing's libraries.
    const QByteArray listingOnly
        = QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/quillon-bench-list"));
    std::vector<double> lsWall, lsCpu, lsPeak, ourWall, ourCpu, ourPeak, onlyWall, onlyCpu, onlyPeak;
    for (int run = 0; run < (stallOnly ? 0 : repeat); ++run) {
        const ChildRun ls = runChild({"ls", "-l", encodedFolder});
        std::vector<QByteArray> child = {self, "large-list", encodedFolder};
        std::vector<QByteArray> alone = {listingOnly, encodedFolder};
        if (parsed->given.contains(QStringLiteral("--comments-and-tags"))) {
            child.push_back("--comments-and-tags");
            alone.push_back("--comments-and-tags");
        }
        const ChildRun ours = runChild(child);
        const ChildRun only = runChild(alone);
        if (!ls.ok || !ours.ok || !only.ok) {
            err << "large: a listing process failed\n";
            return 1;
        }
        lsWall.push_back(ls.wallMs), lsCpu.push_back(ls.cpuMs), lsPeak.push_back(ls.peakMiB);
        ourWall.push_back(ours.wallMs), ourCpu.push_back(ours.cpuMs), ourPeak.push_back(ours.peakMiB);
        onlyWall.push_back(only.wallMs), onlyCpu.push_back(only.cpuMs), onlyPeak.push_back(only.peakMiB);
        out << "list run " << run + 1 << ": ls_wall_ms=" << ms(ls.wallMs) << " ls_cpu_ms=" << ms(ls.cpuMs)
            << " ls_peak_mib=" << ms(ls.peakMiB) << " wall_ms=" << ms(ours.wallMs) << " cpu_ms=" << ms(ours.cpuMs)
            << " peak_mib=" << ms(ours.peakMiB) << " alone_wall_ms=" << ms(only.wallMs)
            << " alone_cpu_ms=" << ms(only.cpuMs) << " alone_peak_mib=" << ms(only.peakMiB) << "\n";
        out.flush();
    }
    if (!stallOnly) {
        const double lsW = benchMedian(lsWall), lsC = benchMedian(lsCpu), lsP = benchMedian(lsPeak);
        const double oW = benchMedian(ourWall), oC = benchMedian(ourCpu), oP = benchMedian(ourPeak);
        const double aW = benchMedian(onlyWall), aC = benchMedian(onlyCpu), aP = benchMedian(onlyPeak);
        const auto ratio = [](double a, double b) { return QString::number(a / b, 'f', 2); };
        out << "list ls_wall_ms=" << ms(lsW) << " ls_cpu_ms=" << ms(lsC) << " ls_peak_mib=" << ms(lsP)
            << " wall_ms=" << ms(oW) << " cpu_ms=" << ms(oC) << " peak_mib=" << ms(oP)
            << " wall_ratio=" << ratio(oW, lsW) << " cpu_ratio=" << ratio(oC, lsC) << " peak_ratio=" << ratio(oP, lsP)
            << "\n";
        out << "list alone wall_ms=" << ms(aW) << " cpu_ms=" << ms(aC) << " peak_mib=" << ms(aP)
            << " wall_ratio=" << ratio(aW, lsW) << " cpu_ratio=" << ratio(aC, lsC) << " peak_ratio=" << ratio(aP, lsP)
            << "\n";
        out.flush();

        long rssOne = -1, rssTwo = -1;
        const ChildRun one = rssChild(self, folder, 1, rssOne);
        const ChildRun two = rssChild(self, folder, 2, rssTwo);
        out << "rss one_pane_mib=" << ms(rssOne / 1024.0) << " (peak " << ms(one.peakMiB) << ")"
            << " two_panes_mib=" << ms(rssTwo / 1024.0) << " (peak " << ms(two.peakMiB) << ")\n";
        out.flush();
    }
    if (parsed->given.contains(QStringLiteral("--no-stall")))
        return 0;

    FolderSizeService service(300);
    PaneModel pane(folder, std::nullopt, &service, false, nullptr);
    PaneItemModel model(pane);
    pane.setShowHidden(true);
    pane.reload();
    settle(pane, model);
    if (pane.errorMessage()) {
        err << "large: " << *pane.errorMessage() << "\n";
        return 1;
    }
    const qsizetype count = pane.items().size();
    QList<FileItem> listing = pane.items();
    pane.setListerForTesting([&listing, folder](const QString &listed, bool showHidden) {
        if (listed != folder)
            return FileSystemService::contents(listed, showHidden);
        return FileSystemResult<QList<FileItem>>(listing);
    });
    pane.addTab(QDir::tempPath());
    settle(pane, model);
    const QUuid otherTab = pane.activeTabID();
    const QUuid firstTab = pane.tabs().first().id;
    pane.selectTab(firstTab);
    settle(pane, model);

    StallMeter meter;
    meter.calibrate();
    struct Action {
        const char *name;
        std::function<void()> act;
        std::vector<double> longest, total;
        std::function<void()> prepare = {};
    };
    std::vector<Action> actions = {
        {"apply", [&] { pane.reload(); }, {}, {}},
        {"filter", [&] { pane.setFilterQuery(QStringLiteral("1")); }, {}, {}},
        {"narrow", [&] { pane.setFilterQuery(QStringLiteral("12")); }, {}, {}},
        {"clear", [&] { pane.setFilterQuery(QString()); }, {}, {}},
        {"sort", [&] { pane.setSort(FileSort::modified); }, {}, {}},
        {"reverse", [&] { pane.setAscending(false); }, {}, {}},
        {"unsort", [&] { pane.setSortOrder(FileSort::name, true); }, {}, {}},
        {"reload",
         [&] { pane.reload(listing[count / 2].url); },
         {},
         {},
         [&] {
             // One entry renamed, as after a rename in this folder (the copy
             // of the listing this makes is not the pane's work).
             listing[count / 2].name += QStringLiteral(" renamed");
             listing[count / 2].url += QStringLiteral(" renamed");
         }},
        {"tab", [&] { pane.selectTab(otherTab), pane.selectTab(firstTab); }, {}, {}},
    };
    for (int run = 0; run < repeat; ++run) {
        out << "run " << run + 1 << ":";
        for (Action &action : actions) {
            if (action.prepare)
                action.prepare();
            meter.restart();
            action.act();
            settle(pane, model);
            action.longest.push_back(meter.longest());
            action.total.push_back(meter.total());
            out << " " << action.name << "=" << ms(action.longest.back()) << "/" << ms(action.total.back());
            if (model.rowCount() == 0)
                err << "large: no rows after " << action.name << "\n";
        }
        out << "\n";
        out.flush();
    }
    out << "stall entries=" << count << " (longest stretch/total GUI CPU ms, ticks "
        << QString::number(meter.tickCost() * 1000, 'f', 0) << " us each):";
    for (Action &action : actions)
        out << " " << action.name << "=" << ms(benchMedian(action.longest)) << "/" << ms(benchMedian(action.total));
    out << "\n";
    return 0;
}

const BenchRegistration
    registration(QStringLiteral("large"),
                 QStringLiteral("FOLDER [--repeat N] [--stall-only] [--no-stall] [--comments-and-tags]"), runLarge);
const BenchRegistration listRegistration(QStringLiteral("large-list"),
                                         QStringLiteral("FOLDER [--comments-and-tags] (a child of large)"),
                                         runLargeList, BenchGui::NotNeeded);
const BenchRegistration rssRegistration(QStringLiteral("large-rss"), QStringLiteral("FOLDER PANES (a child of large)"),
                                        runLargeRss);

} // namespace
