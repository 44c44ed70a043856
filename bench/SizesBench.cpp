#include "BenchCommand.h"

#include "pane_model/FolderSizeService.h"
#include "platform/TreeSizeWalker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTextStream>

// quillon-bench sizes FOLDER [--single-thread]
// One measurement through FolderSizeService (parallel walk on the low-priority
// pool), timed from the request to the result on the GUI thread. With
// --single-thread a walk in the calling thread alone is timed first, for comparison.
static int runSizes(const QStringList &args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList rest = args;
    const bool singleThread = rest.removeAll(QStringLiteral("--single-thread")) > 0;
    if (rest.size() != 1) {
        err << "usage: quillon-bench sizes FOLDER [--single-thread]\n";
        return 2;
    }
    const QString folder = FolderSizeService::standardizedPath(rest.first());

    if (singleThread) {
        QElapsedTimer timer;
        timer.start();
        const auto bytes = TreeSizeWalker::measure(QFile::encodeName(folder).toStdString(), {});
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        out << "single-thread bytes=" << (bytes ? QString::number(*bytes) : QStringLiteral("none"))
            << " ms=" << QString::number(ms, 'f', 1) << "\n";
        out.flush();
    }

    FolderSizeService service(300);
    std::optional<qint64> result;
    bool finished = false;
    QEventLoop loop;
    QElapsedTimer timer;
    timer.start();
    service.size(folder, true, nullptr, [&](std::optional<qint64> bytes) {
        result = bytes;
        finished = true;
        loop.quit();
    });
    if (!finished)
        loop.exec();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    out << "bytes=" << (result ? QString::number(*result) : QStringLiteral("none"))
        << " ms=" << QString::number(ms, 'f', 1) << "\n";
    return result ? 0 : 1;
}

static BenchRegistration registration(QStringLiteral("sizes"), QStringLiteral("FOLDER [--single-thread]"), runSizes);
