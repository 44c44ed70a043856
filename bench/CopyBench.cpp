#include "BenchCommand.h"

#include "app/OperationCenter.h"
#include "platform/PathNames.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

#include <optional>

// quillon-bench copy SOURCE DESTFOLDER [--repeat N] [--keep]
// Copies SOURCE (a folder tree or a single file) with one file operation, the
// way the application runs it (worker threads, progress hops, completion on
// the event loop), and with `cp -a` on the same input in the same run: N pairs
// (3 by default), each copy into a fresh empty folder under DESTFOLDER, the
// order within a pair alternating, both copies removed after each pair
// (untimed; --keep leaves them for a check). Prints each pair, then the
// medians and their ratio. Run it once before measuring (or read SOURCE) so
// that both meet a warm cache.
namespace {

struct CopyBenchArguments {
    QString source;
    QString destination;
    int repeat = 3;
    bool keep = false;
    bool move = false;
};

std::optional<CopyBenchArguments> parseArguments(const QStringList &args, QTextStream &err)
{
    const char *usage = "usage: quillon-bench copy SOURCE DESTFOLDER [--repeat N] [--keep] [--move]\n";
    CopyBenchArguments parsed;
    QStringList positional;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--repeat") && i + 1 < args.size()) {
            bool ok = false;
            parsed.repeat = args[++i].toInt(&ok);
            if (!ok || parsed.repeat < 1) {
                err << "copy: --repeat needs a positive number\n";
                return std::nullopt;
            }
        } else if (args[i] == QLatin1String("--keep")) {
            parsed.keep = true;
        } else if (args[i] == QLatin1String("--move")) {
            parsed.move = true;
        } else {
            positional << args[i];
        }
    }
    if (positional.size() != 2) {
        err << usage;
        return std::nullopt;
    }
    parsed.source = PathNames::standardizedFromWorkingFolder(positional[0]);
    parsed.destination = PathNames::standardizedFromWorkingFolder(positional[1]);
    return parsed;
}

// Milliseconds of one copy (or move) by the operation center, or nothing on
// failure.
std::optional<double> copyWithQuillon(FileOperationKind kind, const QString &source, const QString &into, int &changes,
                                      QTextStream &err)
{
    OperationCenter center;
    QObject::connect(&center, &OperationCenter::operationsChanged, [&] { ++changes; });
    QEventLoop loop;
    QElapsedTimer timer;
    timer.start();
    OperationOutcome outcome;
    center.perform(kind, {source}, into, [&](const OperationOutcome &finished) {
        outcome = finished;
        loop.quit();
    });
    loop.exec();
    const qint64 ns = timer.nsecsElapsed();
    if (outcome.failure) {
        err << "failed: " << *outcome.failure << "\n";
        return std::nullopt;
    }
    return ns / 1e6;
}

// Runs a command line tool to its end; milliseconds, or nothing on failure.
std::optional<double> runTool(const QString &program, const QStringList &arguments, QTextStream &err)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForStarted() || !process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        err << program << " " << arguments.join(QLatin1Char(' ')) << " failed\n";
        return std::nullopt;
    }
    return timer.nsecsElapsed() / 1e6;
}

bool makeEmptyFolder(const QString &path, QTextStream &err)
{
    if (QFileInfo::exists(path) || !QDir().mkdir(path)) {
        err << "copy: cannot make a fresh folder " << path << "\n";
        return false;
    }
    return true;
}

} // namespace

static int runCopyBench(const QStringList &args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    const std::optional<CopyBenchArguments> parsed = parseArguments(args, err);
    if (!parsed)
        return 2;
    const QString cp = QStandardPaths::findExecutable(QStringLiteral("cp"));
    const QString rm = QStandardPaths::findExecutable(QStringLiteral("rm"));
    if (cp.isEmpty() || rm.isEmpty()) {
        err << "copy: needs cp and rm\n";
        return 1;
    }

    std::vector<double> quillonMs, cpMs;
    int changes = 0;
    for (int run = 0; run < parsed->repeat; ++run) {
        const QString ours = parsed->destination + QStringLiteral("/quillon-%1").arg(run + 1);
        const QString theirs = parsed->destination + QStringLiteral("/cp-%1").arg(run + 1);
        if (!makeEmptyFolder(ours, err) || !makeEmptyFolder(theirs, err))
            return 1;
        // --move: each run moves a fresh copy of the source, made beside it
        // (not timed); mv across file systems is the comparison.
        QString oursFrom = parsed->source;
        QString theirsFrom = parsed->source;
        if (parsed->move) {
            const QString stem = parsed->source + QStringLiteral(".move-");
            oursFrom = stem + QStringLiteral("quillon");
            theirsFrom = stem + QStringLiteral("mv");
            if (!runTool(cp, {QStringLiteral("-a"), parsed->source, oursFrom}, err)
                || !runTool(cp, {QStringLiteral("-a"), parsed->source, theirsFrom}, err)
                || !runTool(QStringLiteral("/bin/sync"), {}, err))
                return 1;
        }
        std::optional<double> quillon, tool;
        for (int turn = 0; turn < 2; ++turn) {
            // Alternate who goes first, so that neither always meets the
            // other's dirty pages being written back.
            if ((turn == 0) == (run % 2 == 0)) {
                quillon = copyWithQuillon(parsed->move ? FileOperationKind::Move : FileOperationKind::Copy, oursFrom,
                                          ours, changes, err);
            } else if (parsed->move) {
                tool = runTool(QStringLiteral("/bin/mv"), {theirsFrom, theirs + QLatin1Char('/')}, err);
            } else {
                tool = runTool(cp, {QStringLiteral("-a"), parsed->source, theirs + QLatin1Char('/')}, err);
            }
        }
        if (!quillon || !tool)
            return 1;
        if (!parsed->keep && !runTool(rm, {QStringLiteral("-rf"), ours, theirs}, err))
            return 1;
        quillonMs.push_back(*quillon);
        cpMs.push_back(*tool);
        out << "run " << run + 1 << ": quillon_ms=" << QString::number(*quillon, 'f', 1)
            << (parsed->move ? " mv_ms=" : " cp_ms=") << QString::number(*tool, 'f', 1)
            << " ratio=" << QString::number(*quillon / *tool, 'f', 2) << "\n";
        out.flush();
    }
    const double quillon = benchMedian(quillonMs);
    const double tool = benchMedian(cpMs);
    out << (parsed->move ? "moved copies of " : "copied ") << parsed->source << " " << parsed->repeat << " times ("
        << changes << " change signals)\n";
    out << "median quillon_ms=" << QString::number(quillon, 'f', 1) << (parsed->move ? " mv_ms=" : " cp_ms=")
        << QString::number(tool, 'f', 1) << " ratio=" << QString::number(quillon / tool, 'f', 2) << "\n";
    return 0;
}

static BenchRegistration registration(QStringLiteral("copy"),
                                      QStringLiteral("SOURCE DESTFOLDER [--repeat N] [--keep] [--move]"), runCopyBench);
