#include "BenchCommand.h"

#include "find/SearchEngine.h"
#include "platform/WorkerPool.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>

#include <algorithm>

// quillon-bench find ROOT (--name TEXT | --content TEXT) [--case-sensitive]
//                         [--hidden] [--repeat N] [--threads N] [--compare]
//                         [--cancel-after MS]
//
// Runs the search N times (3 by default) the way the find sheet does: started
// from the event loop, its outcome delivered back to it. Prints each run's
// wall time, the match count and the longest gap between two ticks of a 1 ms
// timer on the event loop meanwhile (how long the window would have stalled).
// With --threads N the search runs on the calling thread with at most N
// threads in all instead (no event loop), to see how it scales.
// With --cancel-after MS each search is cancelled that long after its start
// instead, and the time from the cancel until every search thread is idle is
// printed (the sheet's Cancel and Esc).
//
// With --compare the command-line tools run the same search right after, N
// times each, warm cache:
//   name:    find ROOT -name '*TEXT*' (-iname unless case-sensitive); hidden
//            entries are searched too, so --hidden makes the two equal
//   content: rg -l TEXT ROOT (-i unless case-sensitive, -F: a literal), and
//            grep -rlF TEXT ROOT (-i likewise; grep reads hidden files too)
namespace {

struct Run {
    double ms = 0;
    double longestGapMs = 0;
    qsizetype matches = 0;
    QString error;
};

// Starts the search, cancels it after `cancelAfterMs` and returns how long
// the search threads took to become idle after the cancel.
double cancelOnce(const QString &root, const SearchOptions &options, int cancelAfterMs)
{
    QObject context;
    bool delivered = false;
    SearchEngine::Handle handle
        = SearchEngine::search(root, options, &context, [&](SearchOutcome) { delivered = true; });
    QEventLoop loop;
    QTimer::singleShot(cancelAfterMs, &loop, &QEventLoop::quit);
    loop.exec();
    QElapsedTimer timer;
    timer.start();
    handle.cancel();
    SearchEngine::pool()->waitForDone();
    const double ms = timer.nsecsElapsed() / 1e6;
    QCoreApplication::sendPostedEvents();
    if (delivered)
        QTextStream(stderr) << "find: the search ended before it was cancelled\n";
    return ms;
}

Run searchOnce(const QString &root, const SearchOptions &options, int threads)
{
    Run run;
    if (threads > 0) {
        QElapsedTimer timer;
        timer.start();
        const SearchOutcome outcome = SearchEngine::run(root, options, nullptr, SearchEngine::pool(), threads);
        run.ms = timer.nsecsElapsed() / 1e6;
        run.matches = outcome.matches.size();
        if (!outcome.ok())
            run.error = outcome.error->description;
        return run;
    }
    QEventLoop loop;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        run.longestGapMs = std::max(run.longestGapMs, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });
    QObject context;
    QElapsedTimer timer;
    timer.start();
    sinceTick.start();
    ticker.start();
    SearchEngine::search(root, options, &context, [&](SearchOutcome outcome) {
        run.ms = timer.nsecsElapsed() / 1e6;
        run.matches = outcome.matches.size();
        if (!outcome.ok())
            run.error = outcome.error->description;
        loop.quit();
        // The outcome is freed here, on the event loop, as the sheet would.
    });
    loop.exec();
    run.longestGapMs = std::max(run.longestGapMs, sinceTick.nsecsElapsed() / 1e6);
    return run;
}

// Runs a tool, discarding its output; the wall time and the number of lines it printed.
std::pair<double, qsizetype> runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    process.waitForFinished(-1);
    const double ms = timer.nsecsElapsed() / 1e6;
    return {ms, process.readAllStandardOutput().count('\n')};
}

} // namespace

static int runFind(const QStringList &args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    QString root;
    SearchOptions options;
    int repeat = 3;
    int threads = 0;
    int cancelAfter = -1;
    bool compare = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (arg == QLatin1String("--name") && i + 1 < args.size()) {
            options.nameQuery = args[++i];
        } else if (arg == QLatin1String("--content") && i + 1 < args.size()) {
            options.contentQuery = args[++i];
        } else if (arg == QLatin1String("--case-sensitive")) {
            options.caseSensitive = true;
        } else if (arg == QLatin1String("--hidden")) {
            options.includeHidden = true;
        } else if (arg == QLatin1String("--compare")) {
            compare = true;
        } else if (arg == QLatin1String("--cancel-after") && i + 1 < args.size()) {
            cancelAfter = std::max(0, args[++i].toInt());
        } else if (arg == QLatin1String("--threads") && i + 1 < args.size()) {
            threads = std::max(1, args[++i].toInt());
        } else if (arg == QLatin1String("--repeat") && i + 1 < args.size()) {
            repeat = std::max(1, args[++i].toInt());
        } else if (root.isEmpty()) {
            root = arg;
        } else {
            err << "find: unexpected argument " << arg << "\n";
            return 2;
        }
    }
    if (root.isEmpty() || (options.nameQuery.isEmpty() && options.contentQuery.isEmpty())) {
        err << "usage: quillon-bench find ROOT (--name TEXT | --content TEXT) [--case-sensitive] [--hidden] "
               "[--repeat N] [--threads N] [--compare] [--cancel-after MS]\n";
        return 2;
    }

    if (cancelAfter >= 0) {
        std::vector<double> idle;
        for (int i = 0; i < repeat; ++i) {
            idle.push_back(cancelOnce(root, options, cancelAfter));
            out << "run " << i + 1 << ": idle_after_cancel_ms=" << QString::number(idle.back(), 'f', 1) << "\n";
        }
        out << "median idle_after_cancel_ms=" << QString::number(benchMedian(idle), 'f', 1) << "\n";
        return 0;
    }

    std::vector<double> times, gaps;
    qsizetype matches = 0;
    for (int i = 0; i < repeat; ++i) {
        const Run run = searchOnce(root, options, threads);
        if (!run.error.isEmpty()) {
            err << "find: " << run.error << "\n";
            return 1;
        }
        matches = run.matches;
        times.push_back(run.ms);
        gaps.push_back(run.longestGapMs);
        out << "run " << i + 1 << ": ms=" << QString::number(run.ms, 'f', 1) << " matches=" << run.matches
            << " longest_event_loop_gap_ms=" << QString::number(run.longestGapMs, 'f', 1) << "\n";
        out.flush();
    }
    const double quillon = benchMedian(times);
    out << "quillon median_ms=" << QString::number(quillon, 'f', 1) << " matches=" << matches
        << " max_gap_ms=" << QString::number(*std::max_element(gaps.begin(), gaps.end()), 'f', 1) << "\n";
    if (!compare)
        return 0;

    struct Tool {
        QString label;
        QString program;
        QStringList arguments;
    };
    QList<Tool> tools;
    if (!options.contentQuery.isEmpty()) {
        QStringList rg{QStringLiteral("-l"), QStringLiteral("-F")};
        QStringList grep{QStringLiteral("-rlF")};
        if (!options.caseSensitive) {
            rg << QStringLiteral("-i");
            grep << QStringLiteral("-i");
        }
        if (options.includeHidden)
            rg << QStringLiteral("--hidden");
        rg << QStringLiteral("--no-ignore") << QStringLiteral("--") << options.contentQuery << root;
        grep << QStringLiteral("--") << options.contentQuery << root;
        tools.append({QStringLiteral("rg -l"), QStringLiteral("rg"), rg});
        tools.append({QStringLiteral("grep -rl"), QStringLiteral("grep"), grep});
    } else {
        const QString test = options.caseSensitive ? QStringLiteral("-name") : QStringLiteral("-iname");
        tools.append({QStringLiteral("find ") + test,
                      QStringLiteral("find"),
                      {root, QStringLiteral("-mindepth"), QStringLiteral("1"), test,
                       QLatin1Char('*') + options.nameQuery + QLatin1Char('*')}});
    }
    for (const Tool &tool : tools) {
        if (QStandardPaths::findExecutable(tool.program).isEmpty()) {
            out << tool.label << ": not installed\n";
            continue;
        }
        std::vector<double> toolTimes;
        qsizetype lines = 0;
        for (int i = 0; i < repeat; ++i) {
            const auto [ms, printed] = runTool(tool.program, tool.arguments);
            toolTimes.push_back(ms);
            lines = printed;
        }
        const double median = benchMedian(toolTimes);
        out << tool.label << " median_ms=" << QString::number(median, 'f', 1) << " lines=" << lines
            << " quillon_ratio=" << QString::number(quillon / median, 'f', 2) << "\n";
    }
    return 0;
}

static BenchRegistration
    registration(QStringLiteral("find"),
                 QStringLiteral("ROOT (--name TEXT | --content TEXT) [--case-sensitive] "
                                "[--hidden] [--repeat N] [--threads N] [--compare] [--cancel-after MS]"),
                 runFind);
