#pragma once

#include "pane_model/PaneModel.h"
#include "platform/PathNames.h"

#include <QByteArray>
#include <QEventLoop>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QTextStream>
#include <QTimer>

#include <ctime>
#include <optional>

// Helpers the benchmark commands share.

// Sleeps in an event loop (no polling, so the GUI thread's CPU time counts
// only real work) until the pane's listing has been applied.
inline bool waitForListing(const PaneModel &pane, int timeoutMs = 120000)
{
    if (!pane.isLoading())
        return true;
    QEventLoop loop;
    QObject::connect(&pane, &PaneModel::isLoadingChanged, &loop, [&] {
        if (!pane.isLoading())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return !pane.isLoading();
}

// CPU time of the calling thread, in milliseconds.
inline double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// A figure of /proc/self/status in KiB ("VmRSS", "VmHWM", ...), or -1.
inline long procStatusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// The arguments most commands take: FOLDER [--repeat N] and the command's own
// switches (`switches`; those given come back in `given`). On bad input it
// prints the fault and the usage line to `err` and gives no value.
struct FolderArguments {
    QString folder; // standardized against the working folder
    int repeat = 1;
    QStringList given;
};

inline std::optional<FolderArguments> parseFolderArguments(const QStringList &args, const char *command,
                                                           int defaultRepeat, QTextStream &err,
                                                           const QStringList &switches = {})
{
    FolderArguments parsed;
    parsed.repeat = defaultRepeat;
    QString usage = QStringLiteral("usage: quillon-bench %1 FOLDER [--repeat N]").arg(QLatin1String(command));
    for (const QString &name : switches)
        usage += QStringLiteral(" [%1]").arg(name);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (switches.contains(args[i])) {
            parsed.given.append(args[i]);
        } else if (args[i] == QLatin1String("--repeat") && i + 1 < args.size()) {
            bool ok = false;
            parsed.repeat = args[++i].toInt(&ok);
            if (!ok || parsed.repeat < 1) {
                err << command << ": --repeat needs a positive number\n";
                return std::nullopt;
            }
        } else if (parsed.folder.isEmpty()) {
            parsed.folder = PathNames::standardizedFromWorkingFolder(args[i]);
        } else {
            err << command << ": unexpected argument " << args[i] << "\n" << usage << "\n";
            return std::nullopt;
        }
    }
    if (parsed.folder.isEmpty()) {
        err << usage << "\n";
        return std::nullopt;
    }
    return parsed;
}
