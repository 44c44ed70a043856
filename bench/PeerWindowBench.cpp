#include "BenchCommand.h"
#include "BenchSupport.h"

#include "pane_model/WorkspaceSessionState.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What one program's start on a folder cost, seen from outside the process.
struct PeerRun {
    double settledMs = 0; // from the start to its last CPU use before a quiet second
    double cpuMs = 0;     // its CPU time (user + system) until then
    double rssMiB = 0;    // resident memory once settled
    double peakMiB = 0;   // peak resident memory
    bool ok = false;
};

// CPU time of `pid` in milliseconds (user + system), or -1 once it is gone.
double processCpuMs(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which may hold blanks, in parentheses.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    static const double tick = 1000.0 / double(sysconf(_SC_CLK_TCK));
    return (fields[11].toDouble() + fields[12].toDouble()) * tick;
}

double statusMiB(pid_t pid, const char *field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field)) + 1).trimmed().split(' ').constFirst().toDouble() / 1024.0;
    }
    return 0;
}

bool hasVisibleWindow(pid_t pid)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                  QString::number(pid)});
    search.waitForFinished(5000);
    return !search.readAllStandardOutput().trimmed().isEmpty();
}

// Starts `program` with `arguments` and `environment`, waits until it shows a
// window and its CPU time then stays the same for a second, and ends it. With
// `shot`, a screenshot of the screen is saved there once it settled.
PeerRun measure(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                const QString &shot)
{
    PeerRun run;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer wall;
    wall.start();
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return run;
    const pid_t pid = pid_t(process.processId());
    bool shown = false;
    double lastCpu = -1;
    qint64 lastChangeMs = 0;
    while (wall.elapsed() < 180000) {
        QThread::msleep(20);
        const double cpu = processCpuMs(pid);
        if (cpu < 0)
            break;
        if (cpu != lastCpu) {
            lastCpu = cpu;
            lastChangeMs = wall.elapsed();
        }
        if (!shown) {
            shown = hasVisibleWindow(pid);
            continue;
        }
        if (wall.elapsed() - lastChangeMs >= 1000) {
            run.settledMs = double(lastChangeMs);
            run.cpuMs = cpu;
            run.rssMiB = statusMiB(pid, "VmRSS:");
            run.peakMiB = statusMiB(pid, "VmHWM:");
            run.ok = true;
            if (!shot.isEmpty())
                QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot});
            break;
        }
    }
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(10000);
    }
    return run;
}

// quillon-bench window-peers FOLDER [--repeat N] [--quillon PATH]... [--no-doublecmd] [--shots DIR]
// Quillon and Double Commander, each started as the real program with both
// panes (panels) on FOLDER, on the X display of the environment (start Xvfb
// and a window manager first), taken in turns N times (3 by default), each
// with a fresh configuration. For each: the time from the start to the last
// CPU use before a quiet second (the listing shown), the CPU time until then,
// the resident memory then and its peak; medians. --quillon names a quillon
// program (repeatable, to compare builds in one run; the one next to this
// bench by default). --shots DIR saves a screenshot of each settled start
// there (contender number and round in the name), to check what was measured.
int runWindowPeers(const QStringList &given)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = given;
    QStringList quillons;
    QString shots;
    if (const qsizetype at = args.indexOf(QStringLiteral("--shots")); at >= 0 && at + 1 < args.size()) {
        shots = QFileInfo(args[at + 1]).absoluteFilePath();
        args.remove(at, 2);
    }
    for (qsizetype at; (at = args.indexOf(QStringLiteral("--quillon"))) >= 0 && at + 1 < args.size();) {
        quillons.append(QFileInfo(args[at + 1]).absoluteFilePath());
        args.remove(at, 2);
    }
    const std::optional<FolderArguments> parsed
        = parseFolderArguments(args, "window-peers", 3, err, {QStringLiteral("--no-doublecmd")});
    if (!parsed)
        return 2;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        err << "window-peers: needs an X display (DISPLAY)\n";
        return 2;
    }
    if (quillons.isEmpty())
        quillons.append(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../Dorvane/quillon")));
    struct Contender {
        QString label;
        std::function<PeerRun(const QString &shot)> run;
        std::vector<double> settled, cpu, rss, peak;
    };
    std::vector<Contender> contenders;
    const QString folder = parsed->folder;
    for (const QString &quillon : quillons) {
        contenders.push_back(
            {quillon,
             [quillon, folder](const QString &shot) {
                 // A fresh configuration with both panes on the folder, and a
                 // runtime folder of its own (no running instance to hand over to).
                 QTemporaryDir home;
                 QDir(home.path()).mkpath(QStringLiteral("config/Quillon"));
                 QDir(home.path()).mkpath(QStringLiteral("runtime"));
                 QFile::setPermissions(home.path() + QStringLiteral("/runtime"),
                                       QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
                 {
                     UserDefaults defaults(home.path() + QStringLiteral("/config/Quillon/Quillon.ini"));
                     defaults.setBool(QStringLiteral("didShowOnboarding.v1"), true);
                     const WorkspaceSessionState session{{{folder}, 0}, {{folder}, 0}, PaneSide::left};
                     defaults.setData(QStringLiteral("workspaceSession.v1"), session.encode());
                 }
                 QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
                 env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
                 env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/runtime"));
                 env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
                 return measure(quillon, {}, env, shot);
             },
             {},
             {},
             {},
             {}});
    }
    if (!parsed->given.contains(QStringLiteral("--no-doublecmd"))) {
        contenders.push_back({QStringLiteral("doublecmd"),
                              [folder](const QString &shot) {
                                  QTemporaryDir config;
                                  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
                                  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
                                  return measure(QStringLiteral("doublecmd"),
                                                 {QStringLiteral("--no-splash"),
                                                  QStringLiteral("--config-dir=") + config.path(), QStringLiteral("-L"),
                                                  folder, QStringLiteral("-R"), folder},
                                                 env, shot);
                              },
                              {},
                              {},
                              {},
                              {}});
    }

    for (int round = 0; round < parsed->repeat; ++round) {
        for (size_t c = 0; c < contenders.size(); ++c) {
            Contender &contender = contenders[c];
            const PeerRun run = contender.run(
                shots.isEmpty() ? QString() : QStringLiteral("%1/%2-%3.png").arg(shots).arg(c).arg(round + 1));
            if (!run.ok) {
                err << "window-peers: " << contender.label << " did not settle\n";
                return 1;
            }
            contender.settled.push_back(run.settledMs);
            contender.cpu.push_back(run.cpuMs);
            contender.rss.push_back(run.rssMiB);
            contender.peak.push_back(run.peakMiB);
            out << "run " << round + 1 << " " << contender.label
                << ": settled_ms=" << QString::number(run.settledMs, 'f', 0)
                << " cpu_ms=" << QString::number(run.cpuMs, 'f', 0)
                << " rss_mib=" << QString::number(run.rssMiB, 'f', 1)
                << " peak_mib=" << QString::number(run.peakMiB, 'f', 1) << "\n";
            out.flush();
        }
    }
    for (Contender &contender : contenders) {
        out << "median " << contender.label
            << ": settled_ms=" << QString::number(benchMedian(contender.settled), 'f', 0)
            << " cpu_ms=" << QString::number(benchMedian(contender.cpu), 'f', 0)
            << " rss_mib=" << QString::number(benchMedian(contender.rss), 'f', 1)
            << " peak_mib=" << QString::number(benchMedian(contender.peak), 'f', 1) << "\n";
    }
    return 0;
}

const BenchRegistration
    registration(QStringLiteral("window-peers"),
                 QStringLiteral("FOLDER [--repeat N] [--quillon PATH]... [--no-doublecmd] [--shots DIR]"),
                 runWindowPeers);

} // namespace
