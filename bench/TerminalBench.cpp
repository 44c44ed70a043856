#include "BenchCommand.h"

#include "platform/terminal/TerminalWidget.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <QTimer>

#include <algorithm>

// quillon-bench terminal [MEGABYTES]
// The terminal widget at 1200x800: (1) output fed straight to the emulator
// (numbered lines, so every line scrolls), (2) the median full repaint of a
// screen of plain text and of one with a colour per cell, (3) `yes` through a
// real pty until MEGABYTES have passed, with the longest gap between two
// turns of the event loop while it ran (what a user would feel as a freeze).
static int runTerminal(const QStringList &args)
{
    QTextStream out(stdout);
    const int megabytes = args.isEmpty() ? 20 : std::max(1, args.first().toInt());

    TerminalWidget widget;
    widget.resize(1200, 800);
    widget.show();
    QCoreApplication::processEvents();
    out << "grid " << widget.columns() << "x" << widget.rows() << "\n";

    QByteArray lines;
    for (int i = 0; lines.size() < 8 * 1024 * 1024; ++i)
        lines += "output line " + QByteArray::number(i) + " of some typical length, say sixty chars\r\n";
    QElapsedTimer timer;
    timer.start();
    widget.feedOutput(lines);
    const double feedMs = double(timer.nsecsElapsed()) / 1e6;
    out << "feed " << lines.size() / (1024 * 1024) << " MiB: " << QString::number(feedMs, 'f', 0) << " ms ("
        << QString::number(lines.size() / 1048576.0 / (feedMs / 1000), 'f', 1) << " MiB/s)\n";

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
    for (int row = 0; row < widget.rows(); ++row) {
        for (int col = 0; col < widget.columns(); ++col) {
            plain += char('a' + (row + col) % 26);
            colourful += "\x1b[38;5;" + QByteArray::number((row * 7 + col) % 256) + "m" + char('a' + col % 26);
        }
        plain += "\r\n";
        colourful += "\r\n";
    }
    widget.feedOutput("\x1b[H\x1b[2J" + plain);
    out << "full repaint, plain text: " << QString::number(medianRepaint(), 'f', 2) << " ms\n";
    widget.feedOutput("\x1b[H\x1b[2J" + colourful);
    out << "full repaint, a colour per cell: " << QString::number(medianRepaint(), 'f', 2) << " ms\n";

    bool ended = false;
    QObject::connect(&widget, &TerminalWidget::processTerminated, [&] { ended = true; });
    const QString command = QStringLiteral("yes 'a line of yes output' | head -c %1").arg(qint64(megabytes) * 1024 * 1024);
    if (!widget.startProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command}, {QStringLiteral("PATH=/usr/bin:/bin")},
                             QStringLiteral("sh"), QString())) {
        out << "cannot start /bin/sh\n";
        return 1;
    }
    QElapsedTimer gap;
    gap.start();
    qint64 longestGap = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, gap.restart());
    });
    ticker.start(1);
    timer.restart();
    while (!ended)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    out << "yes through the pty, " << megabytes << " MiB: " << QString::number(ms, 'f', 0) << " ms ("
        << QString::number(megabytes / (ms / 1000), 'f', 1) << " MiB/s), longest event-loop gap " << longestGap
        << " ms\n";
    return 0;
}

static BenchRegistration registration(QStringLiteral("terminal"), QStringLiteral("[MEGABYTES]"), runTerminal);
