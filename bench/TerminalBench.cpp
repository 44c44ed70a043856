#include "BenchCommand.h"

#include "pane_views/terminal/TerminalWidget.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTextStream>
#include <QTimer>
#include <QWindow>

#include <sys/resource.h>
#include <sys/syscall.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// Counts the frames the widget paints.
class PaintCounter : public QObject
{
public:
    int frames = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++frames;
        return false;
    }
};

// CPU time of this process (all its threads), in milliseconds: on a busy
// machine a steadier figure than the wall time.
double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

struct PtyRun {
    double ms = 0;
    double cpuMs = 0;
    double medianGapMs = 0;
    qint64 longestGapMs = 0;
    // The longest gap less the time the GUI thread was ready to run but held
    // back by other programs (the kernel's schedstat): what our own work and
    // waits took. Equal to longestGapMs where the kernel does not count it.
    qint64 longestOwnGapMs = 0;
    int frames = 0;
};

// Nanoseconds this thread has waited, ready to run, for a processor; -1
// where the kernel does not say. `fd` is its open schedstat file.
qint64 heldBackNs(int fd)
{
    char text[128];
    const ssize_t n = fd >= 0 ? ::pread(fd, text, sizeof text - 1, 0) : -1;
    if (n <= 0)
        return -1;
    text[n] = '\0';
    unsigned long long running = 0, waiting = 0;
    return std::sscanf(text, "%llu %llu", &running, &waiting) == 2 ? qint64(waiting) : -1;
}

// Runs `command` under /bin/sh in the shown widget until it ends. A 1 ms
// timer measures the gaps between turns of the event loop: the longest is
// what a user would feel as a freeze, the median how smooth it stays.
std::optional<PtyRun> runInWidget(TerminalWidget &widget, const QString &command)
{
    bool ended = false;
    const QMetaObject::Connection connection
        = QObject::connect(widget.emulator(), &TerminalEmulator::processTerminated, [&] { ended = true; });
    // Each run starts from a blank screen, with what the steps before left
    // waiting (the paint of the screen they drew) done: a full repaint of
    // their screen is measured on its own above, not as part of this run.
    widget.emulator()->feedOutput("\x1b[H\x1b[2J");
    QCoreApplication::processEvents();
    PaintCounter counter;
    widget.installEventFilter(&counter);
    if (!widget.emulator()->startProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command},
                                         {QStringLiteral("PATH=/usr/bin:/bin")}, QStringLiteral("sh"), QString())) {
        QObject::disconnect(connection);
        return std::nullopt;
    }
    std::vector<double> gaps;
    gaps.reserve(1 << 16);
    double longestOwn = 0;
    const QByteArray statPath
        = "/proc/self/task/" + QByteArray::number(qlonglong(::syscall(SYS_gettid))) + "/schedstat";
    const int statFd = ::open(statPath.constData(), O_RDONLY | O_CLOEXEC);
    qint64 heldBefore = heldBackNs(statFd);
    QElapsedTimer gap;
    gap.start();
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double ms = double(gap.nsecsElapsed()) / 1e6;
        gap.restart();
        gaps.push_back(ms);
        const qint64 held = heldBackNs(statFd);
        const double own = held >= 0 && heldBefore >= 0 ? ms - double(held - heldBefore) / 1e6 : ms;
        heldBefore = held;
        longestOwn = std::max(longestOwn, own);
    });
    ticker.start(1);
    QElapsedTimer timer;
    timer.start();
    const double cpuBefore = processCpuMs();
    while (!ended)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    PtyRun run;
    run.ms = double(timer.nsecsElapsed()) / 1e6;
    run.cpuMs = processCpuMs() - cpuBefore;
    ticker.stop();
    if (statFd >= 0)
        ::close(statFd);
    widget.removeEventFilter(&counter);
    QObject::disconnect(connection);
    run.frames = counter.frames;
    if (!gaps.empty()) {
        run.longestGapMs = qint64(*std::max_element(gaps.begin(), gaps.end()));
        run.medianGapMs = benchMedian(gaps);
        run.longestOwnGapMs = qint64(longestOwn);
    }
    return run;
}

// Wall time of `program args`, its output thrown away, or nullopt when it
// cannot run.
std::optional<double> runTool(const QString &program, const QStringList &args)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    if (!process.waitForStarted(10000) || !process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return double(timer.nsecsElapsed()) / 1e6;
}

// The same command on a bare pty (`script` copies the pty to /dev/null): the
// speed of the pty itself.
std::optional<double> runOnBarePty(const QString &command)
{
    if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty())
        return std::nullopt;
    return runTool(QStringLiteral("script"), {QStringLiteral("-qfec"), command, QStringLiteral("/dev/null")});
}

// The same command in xterm on the same display, at the widget's grid size.
// Only on X11 (run the bench with QT_QPA_PLATFORM=xcb); xterm keeps its
// defaults (jump scrolling on).
std::optional<double> runInXterm(const QString &command, int columns, int rows)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty() || qEnvironmentVariableIsEmpty("DISPLAY")
        || QGuiApplication::platformName() != QLatin1String("xcb"))
        return std::nullopt;
    return runTool(QStringLiteral("xterm"),
                   {QStringLiteral("-geometry"), QStringLiteral("%1x%2").arg(columns).arg(rows), QStringLiteral("-e"),
                    QStringLiteral("/bin/sh"), QStringLiteral("-c"), command});
}

QString seconds(double ms)
{
    return QString::number(ms / 1000, 'f', 2) + QStringLiteral(" s");
}

QString rate(qint64 megabytes, double ms)
{
    return QString::number(double(megabytes) / (ms / 1000), 'f', 1) + QStringLiteral(" MiB/s");
}

// A build log: compiler lines of varying length, some in colour.
bool writeBuildLog(QFile &file, qint64 bytes)
{
    QByteArray block;
    for (int i = 0; block.size() < 1024 * 1024; ++i) {
        const QByteArray percent = QByteArray::number(i % 100).rightJustified(3, ' ');
        block += "[" + percent + "%] Building CXX object Dorvane/CMakeFiles/quillon_core.dir/part"
            + QByteArray::number(i) + "/Source" + QByteArray::number(i * 7919 % 1000) + ".cpp.o\n";
        if (i % 5 == 0)
            block += "\x1b[1m/src/Dorvane/part" + QByteArray::number(i) + ".cpp:" + QByteArray::number(i % 400)
                + ":12: \x1b[35mwarning: \x1b[0munused variable 'x" + QByteArray::number(i) + "' [-Wunused-variable]\n";
        if (i % 11 == 0)
            block += QByteArray(i % 180, '-') + "\n";
    }
    for (qint64 written = 0; written < bytes; written += block.size()) {
        const QByteArray part = block.first(std::min<qint64>(block.size(), bytes - written));
        if (file.write(part) != part.size())
            return false;
    }
    return file.flush();
}

} // namespace

// quillon-bench terminal [MEGABYTES [CAT_MEGABYTES]]
// The terminal widget at 1200x800: (1) output fed straight to the emulator
// (numbered lines, so every line scrolls), (2) the median full repaint of a
// screen of plain text and of one with a colour per cell, (3) `yes` through a
// real pty until MEGABYTES (20) have passed and `cat` of a build log of
// CAT_MEGABYTES (100), each with the median and longest gap between two turns
// of the event loop while shown and painting, side by side with the same
// command on a bare pty (`script`) and in xterm (when installed and the bench
// runs on X11: QT_QPA_PLATFORM=xcb).
static int runTerminal(const QStringList &args)
{
    QTextStream out(stdout);
    const qint64 megabytes = args.isEmpty() ? 20 : std::max(1, args.at(0).toInt());
    const qint64 catMegabytes = args.size() < 2 ? 100 : std::max(1, args.at(1).toInt());

    TerminalWidget widget;
    widget.resize(1200, 800);
    widget.show();
    // Until the window manager has mapped it, repaint() draws nothing (on X11
    // that takes a few turns of the event loop).
    QElapsedTimer mapped;
    mapped.start();
    while (!(widget.windowHandle() && widget.windowHandle()->isExposed()) && mapped.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
    out << "grid " << widget.emulator()->screen().columns() << "x" << widget.emulator()->screen().rows() << " on "
        << QGuiApplication::platformName() << "\n";

    QByteArray lines;
    for (int i = 0; lines.size() < 8 * 1024 * 1024; ++i)
        lines += "output line " + QByteArray::number(i) + " of some typical length, say sixty chars\r\n";
    QElapsedTimer timer;
    timer.start();
    widget.emulator()->feedOutput(lines);
    const double feedMs = double(timer.nsecsElapsed()) / 1e6;
    out << "feed " << lines.size() / (1024 * 1024) << " MiB: " << QString::number(feedMs, 'f', 0) << " ms ("
        << rate(lines.size() / (1024 * 1024), feedMs) << ")\n";

    auto medianRepaint = [&] {
        std::vector<double> samples;
        for (int i = 0; i < 20; ++i) {
            timer.restart();
            widget.repaint();
            samples.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        return benchMedian(samples);
    };
    QByteArray plain;
    QByteArray colourful;
    for (int row = 0; row < widget.emulator()->screen().rows(); ++row) {
        for (int col = 0; col < widget.emulator()->screen().columns(); ++col) {
            plain += char('a' + (row + col) % 26);
            colourful += "\x1b[38;5;" + QByteArray::number((row * 7 + col) % 256) + "m" + char('a' + col % 26);
        }
        plain += "\r\n";
        colourful += "\r\n";
    }
    widget.emulator()->feedOutput("\x1b[H\x1b[2J" + plain);
    out << "full repaint, plain text: " << QString::number(medianRepaint(), 'f', 2) << " ms\n";
    widget.emulator()->feedOutput("\x1b[H\x1b[2J" + colourful);
    out << "full repaint, a colour per cell: " << QString::number(medianRepaint(), 'f', 2) << " ms\n";
    out.flush();

    QTemporaryFile log;
    if (!log.open() || !writeBuildLog(log, catMegabytes * 1024 * 1024)) {
        out << "cannot write the build log\n";
        return 1;
    }
    log.close();

    struct Input {
        QString name;
        qint64 megabytes;
        QString command;
    };
    const Input inputs[] = {
        {QStringLiteral("yes"), megabytes,
         QStringLiteral("yes 'a line of yes output' | head -c %1").arg(megabytes * 1024 * 1024)},
        {QStringLiteral("cat"), catMegabytes, QStringLiteral("cat '%1'").arg(log.fileName())},
    };
    QStringList summary;
    for (const Input &input : inputs) {
        const std::optional<PtyRun> run = runInWidget(widget, input.command);
        if (!run) {
            out << "cannot start /bin/sh\n";
            return 1;
        }
        out << input.name << " " << input.megabytes << " MiB through the pty: " << seconds(run->ms) << " ("
            << rate(input.megabytes, run->ms) << "), our CPU " << seconds(run->cpuMs) << ", " << run->frames
            << " frames painted, event-loop gap median " << QString::number(run->medianGapMs, 'f', 1) << " ms, longest "
            << run->longestGapMs << " ms (" << run->longestOwnGapMs << " ms without the wait for a processor)\n";
        QString line = QStringLiteral("%1 %2 MiB: quillon %3 (CPU %4)")
                           .arg(input.name)
                           .arg(input.megabytes)
                           .arg(seconds(run->ms), seconds(run->cpuMs));
        out.flush();
        if (const std::optional<double> xterm
            = runInXterm(input.command, widget.emulator()->screen().columns(), widget.emulator()->screen().rows())) {
            out << input.name << " in xterm: " << seconds(*xterm) << " (" << rate(input.megabytes, *xterm)
                << "); quillon " << QString::number(*xterm / run->ms, 'f', 2) << "x xterm's speed\n";
            line += QStringLiteral(", xterm %1 (%2x)").arg(seconds(*xterm)).arg(*xterm / run->ms, 0, 'f', 2);
        } else {
            out << input.name << " in xterm: not run (needs xterm and QT_QPA_PLATFORM=xcb on an X display)\n";
        }
        if (const std::optional<double> pty = runOnBarePty(input.command)) {
            out << input.name << " on a bare pty (script): " << seconds(*pty) << "\n";
            line += QStringLiteral(", bare pty %1").arg(seconds(*pty));
        }
        line += QStringLiteral(", gap median %1 ms, longest %2 ms (%3 ms own)")
                    .arg(run->medianGapMs, 0, 'f', 1)
                    .arg(run->longestGapMs)
                    .arg(run->longestOwnGapMs);
        summary << line;
        out.flush();
    }
    out << summary.join(QStringLiteral("; ")) << "\n";
    return 0;
}

static BenchRegistration registration(QStringLiteral("terminal"), QStringLiteral("[MEGABYTES [CAT_MEGABYTES]]"),
                                      runTerminal);
