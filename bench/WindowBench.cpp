#include "BenchCommand.h"

#include "app/AppState.h"
#include "app/ApplicationOpenCoordinator.h"
#include "pane_model/PaneModel.h"
#include "pane_model/WorkspaceSessionState.h"
#include "pane_views/FileListView.h"
#include "pane_views/PaneView.h"
#include "platform/UserDefaults.h"
#include "window/ContentView.h"
#include "window/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <ctime>

namespace {

double processCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').constFirst().toDouble() / 1024.0;
    }
    return 0;
}

// Notes the first paint of a list viewport once its pane has its rows.
class PaintWatch : public QObject
{
public:
    PaintWatch(const PaneModel &pane, QWidget *viewport) : m_pane(pane) { viewport->installEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !painted && !m_pane.isLoading() && m_pane.items().size() > 0)
            painted = true;
        return QObject::eventFilter(watched, event);
    }

private:
    const PaneModel &m_pane;
};

void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Relayout and repaint of the whole window, as a frame after a change.
double frameMs(MainWindow &window, const std::function<void()> &change)
{
    QElapsedTimer timer;
    timer.start();
    change();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    window.repaint();
    return timer.nsecsElapsed() / 1e6;
}

// quillon-bench window FOLDER [--repeat N] [--model-only]
// The real main window with both panes on FOLDER (the platform plugin of the
// environment; offscreen when none is set):
//   painted   wall time from creating the window to both lists painted with rows;
//   cpu       the process's CPU time until then and after one idle second;
//   rss       resident memory once settled;
//   resize    one window resize step, relayout and repaint (median of N);
//   scale     one interface-scale step, relayout and repaint (median of N).
// With --model-only: the same two listings without a window, for the view's share.
int runWindow(const QStringList &args)
{
    QTextStream out(stdout);
    if (args.isEmpty()) {
        QTextStream(stderr) << "usage: quillon-bench window FOLDER [--repeat N]\n";
        return 2;
    }
    const QString folder = QDir(args.first()).absolutePath();
    const int repeatAt = int(args.indexOf(QStringLiteral("--repeat")));
    const int repeat = repeatAt > 0 && repeatAt + 1 < args.size() ? args.at(repeatAt + 1).toInt() : 21;
    const bool modelOnly = args.contains(QStringLiteral("--model-only"));

    QTemporaryDir dir;
    auto defaults = std::make_shared<UserDefaults>(dir.path() + QStringLiteral("/Quillon.ini"));
    defaults->setBool(QStringLiteral("didShowOnboarding.v1"), true);
    const WorkspaceSessionState session{{{folder}, 0}, {{folder}, 0}, PaneSide::left};
    defaults->setData(QStringLiteral("workspaceSession.v1"), session.encode());
    ApplicationOpenCoordinator coordinator;

    const double cpuStart = processCpuMs();
    QElapsedTimer wall;
    wall.start();
    AppState state(defaults, coordinator);
    if (modelOnly) {
        // The same two listings without any window: the model's share.
        state.leftPane()->reload();
        state.rightPane()->reload();
        while ((state.leftPane()->isLoading() || state.rightPane()->isLoading()) && wall.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const double listed = wall.nsecsElapsed() / 1e6;
        const double cpuListed = processCpuMs() - cpuStart;
        idle(1000);
        out << "entries " << state.leftPane()->items().size() << " per pane (model only)\n"
            << "listed " << QString::number(listed, 'f', 1) << " ms\n"
            << "cpu_listed " << QString::number(cpuListed, 'f', 1) << " ms\n"
            << "cpu_settled " << QString::number(processCpuMs() - cpuStart, 'f', 1) << " ms\n"
            << "rss " << QString::number(residentMiB(), 'f', 1) << " MiB\n";
        return 0;
    }
    MainWindow window(state);
    window.resize(1600, 1000);
    ContentView *content = window.contentView();
    auto *leftList = qobject_cast<FileListView *>(content->pane(PaneSide::left)->contentPage());
    auto *rightList = qobject_cast<FileListView *>(content->pane(PaneSide::right)->contentPage());
    if (!leftList || !rightList) {
        QTextStream(stderr) << "quillon-bench window: no list view\n";
        return 1;
    }
    PaintWatch leftWatch(*state.leftPane(), leftList->viewport());
    PaintWatch rightWatch(*state.rightPane(), rightList->viewport());
    window.show();
    QElapsedTimer limit;
    limit.start();
    while (!(leftWatch.painted && rightWatch.painted) && limit.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double paintedMs = wall.nsecsElapsed() / 1e6;
    const double cpuPainted = processCpuMs() - cpuStart;
    idle(1000);
    const double cpuSettled = processCpuMs() - cpuStart;
    const double rss = residentMiB();

    std::vector<double> resize;
    for (int i = 0; i < repeat; ++i)
        resize.push_back(frameMs(window, [&] { window.resize(i % 2 ? QSize(1600, 1000) : QSize(1400, 900)); }));
    std::vector<double> scale;
    for (int i = 0; i < repeat; ++i)
        scale.push_back(frameMs(window, [&] {
            if (i % 2)
                state.decreaseInterfaceScale();
            else
                state.increaseInterfaceScale();
        }));

    out << "entries " << state.leftPane()->items().size() << " per pane\n"
        << "painted " << QString::number(paintedMs, 'f', 1) << " ms\n"
        << "cpu_painted " << QString::number(cpuPainted, 'f', 1) << " ms\n"
        << "cpu_settled " << QString::number(cpuSettled, 'f', 1) << " ms\n"
        << "rss " << QString::number(rss, 'f', 1) << " MiB\n"
        << "resize " << QString::number(benchMedian(resize), 'f', 2) << " ms\n"
        << "scale " << QString::number(benchMedian(scale), 'f', 2) << " ms\n";
    return leftWatch.painted && rightWatch.painted ? 0 : 1;
}

} // namespace

static BenchRegistration registration(QStringLiteral("window"), QStringLiteral("FOLDER [--repeat N] [--model-only]"),
                                      runWindow);
