#include "BenchCommand.h"
#include "BenchSupport.h"

#include "app/AppState.h"
#include "app/ApplicationOpenCoordinator.h"
#include "app/InterfaceScale.h"
#include "pane_model/PaneModel.h"
#include "pane_views/FileGridView.h"
#include "pane_views/PaneItemModel.h"
#include "pane_views/ThumbnailStore.h"
#include "platform/PathNames.h"
#include "platform/ThumbnailReader.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QImageWriter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <atomic>
#include <ctime>

namespace {

QString ms(double value)
{
    return QString::number(value, 'f', 2);
}

// Runs the event loop for `msec` without spinning (so the GUI thread's CPU
// time counts only real work).
void idleFor(int msec)
{
    QEventLoop loop;
    QTimer::singleShot(msec, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitIdle(const ThumbnailStore &store, int timeoutMs, qint64 *idleAfterMs = nullptr)
{
    QElapsedTimer timer;
    timer.start();
    while ((store.pendingCount() > 0 || store.runningCount() > 0) && timer.elapsed() < timeoutMs)
        idleFor(2);
    if (idleAfterMs)
        *idleAfterMs = timer.elapsed();
    return store.pendingCount() == 0 && store.runningCount() == 0;
}

void wheel(QWidget *viewport, int steps = 1)
{
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120 * steps), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &event);
}

// quillon-bench grid FOLDER
// A grid (offscreen, viewport 1000 x 800) on FOLDER, timed on the GUI thread:
//   show     first paint of the grid once its rows are there (the switch to the grid)
//   wheel    one wheel notch, painted (median of 100)
//   slider   one icon-size step, painted (median over 32 ... 96 and back)
//   scroll   a fast scroll from top to bottom (one notch every 16 ms): thumbnail
//            reads started, against the cells on screen, and the time from the
//            last wheel event until no read is queued or running
// Then, in a temporary folder of its own:
//   memory   thumbnails held after scrolling 600 real photos at 96-point icons
//   large    a 50-megapixel JPEG's thumbnail: read time off the GUI thread and
//            the longest the GUI thread went without running its event loop
int runGrid(const QStringList &args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.size() != 1) {
        err << "grid: FOLDER expected\n";
        return 2;
    }
    const QString folder = PathNames::standardizedFromWorkingFolder(args.at(0));
    QTemporaryDir temp;
    auto defaults = std::make_shared<UserDefaults>(temp.filePath(QStringLiteral("Quillon.ini")));
    ApplicationOpenCoordinator coordinator;
    AppState state(defaults, coordinator);
    InterfaceScale scale;
    PaneModel &pane = *state.leftPane();
    pane.navigate(folder);
    if (!waitForListing(pane)) {
        err << "grid: listing did not finish\n";
        return 1;
    }
    std::atomic<int> reads{0};
    ThumbnailStore::Options options;
    const ThumbnailReader reader;
    options.reader = [&reads, reader](const QString &path, int edge) {
        ++reads;
        return reader.read(path, edge);
    };
    ThumbnailStore store(options);

    FileGridView grid(state, pane, PaneSide::left, scale);
    grid.setThumbnailStore(store);
    PaneItemModel::of(pane).flush();
    grid.resize(1000 + grid.verticalScrollBar()->sizeHint().width(), 800);
    out << "folder " << folder << ": " << PaneItemModel::of(pane).rowCount() << " cells\n";

    // Shown first (the page exists while the list is shown), then switched to.
    grid.show();
    QElapsedTimer exposeWait;
    exposeWait.start();
    while ((!grid.windowHandle() || !grid.windowHandle()->isExposed()) && exposeWait.elapsed() < 5000)
        idleFor(5);
    double cpu = threadCpuMs();
    QElapsedTimer wall;
    wall.start();
    grid.appeared();
    grid.viewport()->repaint();
    out << "show: " << ms(threadCpuMs() - cpu) << " ms CPU, " << ms(wall.nsecsElapsed() / 1e6) << " ms wall, "
        << grid.metrics().columns() << " columns\n";
    waitIdle(store, 10000);

    std::vector<double> samples;
    for (int i = 0; i < 100; ++i) {
        cpu = threadCpuMs();
        wheel(grid.viewport());
        grid.viewport()->repaint();
        samples.push_back(threadCpuMs() - cpu);
    }
    out << "wheel: " << ms(benchMedian(samples)) << " ms CPU per notch (median of 100)\n";

    samples.clear();
    for (int size = 32; size <= 96; size += 4) {
        cpu = threadCpuMs();
        pane.setGridIconSize(size);
        grid.viewport()->repaint();
        samples.push_back(threadCpuMs() - cpu);
    }
    for (int size = 92; size >= 32; size -= 4) {
        cpu = threadCpuMs();
        pane.setGridIconSize(size);
        grid.viewport()->repaint();
        samples.push_back(threadCpuMs() - cpu);
    }
    out << "slider: " << ms(benchMedian(samples)) << " ms CPU per step (median of " << samples.size() << ")\n";
    pane.setGridIconSize(54);
    waitIdle(store, 10000);

    // Fast scroll: one notch every 16 ms until the bottom.
    grid.verticalScrollBar()->setValue(0);
    grid.viewport()->repaint();
    waitIdle(store, 10000);
    const int readsBefore = reads.load();
    const auto [first, last] = grid.metrics().indexesBetween(0, grid.viewport()->height());
    const qsizetype visible = last - first + 1;
    int notches = 0;
    QElapsedTimer scrollTime;
    scrollTime.start();
    while (grid.verticalScrollBar()->value() < grid.verticalScrollBar()->maximum()) {
        wheel(grid.viewport(), 40);
        ++notches;
        idleFor(16);
    }
    const qint64 scrolled = scrollTime.elapsed();
    qint64 idleAfter = 0;
    waitIdle(store, 30000, &idleAfter);
    out << "scroll: " << notches << " wheel events of 40 notches in " << scrolled << " ms; "
        << reads.load() - readsBefore << " reads for " << visible << " cells on screen; idle " << idleAfter
        << " ms after the last wheel event\n";

    // Thumbnail memory at the largest icon size, over real photos.
    const QString photos = temp.filePath(QStringLiteral("photos"));
    QDir().mkpath(photos);
    QImage photo(1600, 1200, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    for (int i = 0; i < 600; ++i)
        photo.save(photos + QStringLiteral("/photo%1.jpg").arg(i, 3, 10, QLatin1Char('0')), "JPEG", 80);
    pane.navigate(photos);
    waitForListing(pane);
    PaneItemModel::of(pane).flush();
    pane.setGridIconSize(96);
    grid.verticalScrollBar()->setValue(0);
    grid.viewport()->repaint();
    waitIdle(store, 60000);
    while (grid.verticalScrollBar()->value() < grid.verticalScrollBar()->maximum()) {
        wheel(grid.viewport(), 3);
        grid.viewport()->repaint();
        waitIdle(store, 60000);
    }
    out << "memory: " << ms(store.memoryUsed() / 1048576.0) << " MiB of thumbnails held at 96-point icons (edge "
        << grid.thumbnailEdge() << " px) after scrolling 600 photos\n";

    // A 50-megapixel JPEG.
    {
        QImage large(8660, 5774, QImage::Format_RGB32);
        large.fill(QColor(40, 90, 160));
        QImageWriter writer(photos + QStringLiteral("/large.jpg"), "jpeg");
        writer.setQuality(85);
        writer.write(large);
    }
    pane.navigate(photos);
    waitForListing(pane);
    PaneItemModel::of(pane).flush();
    pane.setCursorURL(photos + QStringLiteral("/large.jpg"));
    grid.viewport()->repaint();
    QElapsedTimer stall;
    stall.start();
    qint64 longest = 0;
    qint64 previousTick = 0;
    QElapsedTimer readTime;
    readTime.start();
    const FileItem item = pane.displayItems().at(pane.displayRow(photos + QStringLiteral("/large.jpg")));
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = stall.elapsed();
        longest = std::max(longest, now - previousTick);
        previousTick = now;
    });
    tick.start();
    while (store.lookup(item.url, grid.thumbnailEdge(), item.modifiedAt, item.size).isNull()
           && !store.hasFailed(item.url, item.modifiedAt, item.size) && readTime.elapsed() < 30000)
        idleFor(2);
    tick.stop();
    out << "large: 50-megapixel JPEG thumbnail "
        << (store.hasFailed(item.url, item.modifiedAt, item.size) ? "failed" : "ready") << " after "
        << readTime.elapsed() << " ms; longest GUI-thread gap meanwhile " << longest << " ms\n";
    return 0;
}

const BenchRegistration registration(QStringLiteral("grid"), QStringLiteral("FOLDER"), runGrid);

} // namespace
