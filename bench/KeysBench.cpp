#include "BenchCommand.h"
#include "BenchSupport.h"

#include "app/AppState.h"
#include "app/ApplicationOpenCoordinator.h"
#include "app/KeyboardEventMonitor.h"
#include "app/QuillonApp.h"
#include "app/QuillonApplicationDelegate.h"
#include "pane_model/PaneModel.h"
#include "pane_model/WorkspaceSessionState.h"
#include "platform/PathNames.h"
#include "platform/UserDefaults.h"
#include "window/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <ctime>

namespace {

QString ms(double value)
{
    return QString::number(value, 'f', 4);
}

// One key press as the window system hands it over: the shortcut override,
// the press and the release, to the focus widget.
void press(QWidget *target, int key)
{
    QKeyEvent override(QEvent::ShortcutOverride, key, Qt::NoModifier);
    override.ignore();
    QApplication::sendEvent(target, &override);
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &up);
}

// quillon-bench keys FOLDER [--presses N] [--hold SECONDS] [--window]
// Both panes on FOLDER in a main window with the menu bar and the keyboard
// monitor (offscreen): a bare window, or with --window the application's
// main window with its pane views, so a held key includes the list's
// repaints. Measures on the GUI thread:
//   down_us     one Down key press through the event path (override, press,
//               release), median of N;
//   direct_us   the same cursor move called directly, median of N;
//   overhead_us down_us - direct_us: what the monitor and the event
//               delivery add to the command;
//   pass_us     a key the monitor leaves alone (Insert), median of N;
//   hold        Down at 30 presses a second for SECONDS (10): the longest
//               single key handling and the longest gap of a 4 ms heartbeat
//               timer beyond its interval (an event-loop stall), and the
//               GUI thread's CPU time within that gap (a gap with little CPU
//               time is the thread waiting for a core, not work of ours);
//               how many gaps exceeded 16 ms, how many of them with more than
//               16 ms of our own CPU time, and the most CPU time in one gap;
//   menu_refreshes  menu state refreshes during all of it (cursor moves
//               must cost the menus nothing).
int runKeys(const QStringList &args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    QString folder;
    int presses = 1000;
    double holdSeconds = 10;
    bool useMainWindow = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--presses") && i + 1 < args.size()) {
            presses = std::max(1, args[++i].toInt());
        } else if (args[i] == QLatin1String("--hold") && i + 1 < args.size()) {
            holdSeconds = std::max(0.0, args[++i].toDouble());
        } else if (args[i] == QLatin1String("--window")) {
            useMainWindow = true;
        } else if (folder.isEmpty()) {
            folder = PathNames::standardizedFromWorkingFolder(args[i]);
        } else {
            err << "keys: unexpected argument " << args[i] << "\n";
            return 2;
        }
    }
    if (folder.isEmpty() || !QDir(folder).exists()) {
        err << "keys: give an existing folder\n";
        return 2;
    }

    QTemporaryDir settingsDir;
    auto defaults = std::make_shared<UserDefaults>(settingsDir.filePath(QStringLiteral("Quillon.ini")));
    const WorkspaceSessionState session{{{folder}, 0}, {{folder}, 0}, PaneSide::left};
    defaults->setData(QStringLiteral("workspaceSession.v1"), session.encode());
    defaults->setBool(QStringLiteral("didShowOnboarding.v1"), true);
    ApplicationOpenCoordinator coordinator;
    AppState state(defaults, coordinator);
    PaneModel &pane = *state.leftPane();
    pane.reload();
    state.rightPane()->reload();
    if (!waitForListing(pane) || !waitForListing(*state.rightPane())) {
        err << "keys: listing did not finish\n";
        return 1;
    }

    std::unique_ptr<QMainWindow> window;
    QWidget *content = nullptr;
    if (useMainWindow) {
        // Its start-up task lists both panes, focuses the active list and
        // installs the keyboard monitor.
        window = std::make_unique<MainWindow>(state);
        window->resize(1100, 650);
    } else {
        window = std::make_unique<QMainWindow>();
        window->setObjectName(QuillonApplicationDelegate::windowIdentifier());
        content = new QWidget;
        content->setFocusPolicy(Qt::StrongFocus);
        window->setCentralWidget(content);
    }
    QuillonApp menus(state, nullptr);
    menus.buildMenuBar(window.get());
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    std::unique_ptr<KeyboardEventMonitor> monitor;
    if (content) {
        content->setFocus();
        monitor = std::make_unique<KeyboardEventMonitor>(&state);
        monitor->install();
    }
    QCoreApplication::processEvents();
    if (!waitForListing(pane) || !waitForListing(*state.rightPane())) {
        err << "keys: listing did not finish\n";
        return 1;
    }
    QCoreApplication::processEvents();
    if (!content)
        content = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
    const int refreshesBefore = menus.refreshCount();

    std::vector<double> downUs, directUs, passUs;
    QElapsedTimer timer;
    pane.moveCursor(CursorMovement::home);
    for (int i = 0; i < presses; ++i) {
        timer.start();
        press(content, Qt::Key_Down);
        downUs.push_back(timer.nsecsElapsed() / 1e3);
    }
    pane.moveCursor(CursorMovement::home);
    for (int i = 0; i < presses; ++i) {
        timer.start();
        pane.moveCursor(CursorMovement::down);
        directUs.push_back(timer.nsecsElapsed() / 1e3);
    }
    for (int i = 0; i < presses; ++i) {
        timer.start();
        press(content, Qt::Key_Insert);
        passUs.push_back(timer.nsecsElapsed() / 1e3);
    }
    const double down = benchMedian(downUs);
    const double direct = benchMedian(directUs);
    out << (useMainWindow ? "window " : "") << "keys entries=" << pane.displayItems().size() << " presses=" << presses
        << " down_us=" << ms(down) << " direct_us=" << ms(direct) << " overhead_us=" << ms(down - direct)
        << " pass_us=" << ms(benchMedian(passUs)) << "\n";
    out.flush();

    // Held key at 30 Hz with a heartbeat that notices any stall.
    double longestKeyMs = 0;
    double longestGapMs = 0;
    double longestGapCpuMs = 0;
    int stalls = 0;             // gaps over 16 ms
    int busyStalls = 0;         // of those, with over 16 ms of our own CPU time
    double longestCpuGapMs = 0; // the most CPU time of ours within one gap
    int held = 0;
    if (holdSeconds > 0) {
        pane.moveCursor(CursorMovement::home);
        QEventLoop loop;
        QTimer keys;
        keys.setTimerType(Qt::PreciseTimer);
        keys.setInterval(33);
        QObject::connect(&keys, &QTimer::timeout, &loop, [&] {
            QElapsedTimer one;
            one.start();
            press(content, Qt::Key_Down);
            longestKeyMs = std::max(longestKeyMs, one.nsecsElapsed() / 1e6);
            ++held;
        });
        QTimer heartbeat;
        heartbeat.setTimerType(Qt::PreciseTimer);
        heartbeat.setInterval(4);
        QElapsedTimer sinceBeat;
        sinceBeat.start();
        double cpuAtBeat = threadCpuMs();
        QObject::connect(&heartbeat, &QTimer::timeout, &loop, [&] {
            const double gap = sinceBeat.nsecsElapsed() / 1e6 - 4;
            const double cpu = threadCpuMs();
            if (gap > 16) {
                ++stalls;
                if (cpu - cpuAtBeat > 16)
                    ++busyStalls;
            }
            longestCpuGapMs = std::max(longestCpuGapMs, cpu - cpuAtBeat);
            if (gap > longestGapMs) {
                longestGapMs = gap;
                longestGapCpuMs = cpu - cpuAtBeat;
            }
            cpuAtBeat = cpu;
            sinceBeat.restart();
        });
        QTimer::singleShot(int(holdSeconds * 1000), &loop, &QEventLoop::quit);
        keys.start();
        heartbeat.start();
        loop.exec();
    }
    out << "hold presses=" << held << " longest_key_ms=" << ms(longestKeyMs) << " longest_stall_ms=" << ms(longestGapMs)
        << " stall_cpu_ms=" << ms(longestGapCpuMs) << " stalls_over_16ms=" << stalls << " busy_stalls=" << busyStalls
        << " most_cpu_in_one_gap_ms=" << ms(longestCpuGapMs)
        << " menu_refreshes=" << menus.refreshCount() - refreshesBefore << "\n";
    return 0;
}

const BenchRegistration registration(QStringLiteral("keys"), QStringLiteral("FOLDER [--presses N] [--hold SECONDS]"),
                                     runKeys);

} // namespace
