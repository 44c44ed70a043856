#include "BenchCommand.h"

#include "app/OperationCenter.h"
#include "platform/PathNames.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTextStream>

// quillon-bench copy SOURCE DESTFOLDER
// Copies SOURCE into DESTFOLDER with one file operation, the way the
// application runs it (worker thread, progress hops, completion on the event
// loop), and prints the wall time. Compare with `cp -a SOURCE DESTFOLDER/` on
// the same file system, warm cache, the copies removed between runs.
static int runCopyBench(const QStringList &args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.size() != 2) {
        err << "usage: quillon-bench copy SOURCE DESTFOLDER\n";
        return 2;
    }
    const QString source = PathNames::standardizedFromWorkingFolder(args.at(0));
    const QString destination = PathNames::standardizedFromWorkingFolder(args.at(1));

    OperationCenter center;
    int progressChanges = 0;
    QObject::connect(&center, &OperationCenter::operationsChanged, [&] { ++progressChanges; });
    QEventLoop loop;
    QElapsedTimer timer;
    timer.start();
    OperationOutcome outcome;
    center.perform(FileOperationKind::Copy, {source}, destination, [&](const OperationOutcome &finished) {
        outcome = finished;
        loop.quit();
    });
    loop.exec();
    const qint64 ms = timer.elapsed();

    if (const auto &failure = outcome.failure) {
        err << "copy failed: " << *failure << "\n";
        return 1;
    }
    out << "copied " << source << " into " << destination << " (" << progressChanges << " change signals)\n";
    out << "ms=" << ms << "\n";
    return 0;
}

static BenchRegistration registration(QStringLiteral("copy"), QStringLiteral("SOURCE DESTFOLDER"), runCopyBench);
