#include "platform/LibraryThreads.h"

#include "platform/GObjectPtr.h"

#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <memory>

#include <sys/socket.h>
#include <unistd.h>

#include <gio/gio.h>

namespace {

// Which of our calls needs which GLib thread, all of them made with
// g_thread_new, which ends the process when the thread is refused:
//
// "gmain", GLib's worker (g_get_worker_context(), made on its first use):
//   GIO runs its file monitors there. GDesktopAppInfo's first lookup sets up
//   the application folders, each with such a monitor, so the first of
//   g_app_info_get_default_for_type, g_app_info_get_all_for_type and
//   g_desktop_app_info_new makes it: GioApplicationCatalog (the open-with
//   bar's lookup when the cursor first reaches a file, the launch) and
//   DesktopFileManager's name. GTask's pool, child watches and the cache of
//   hidden names of file infos use it too.
// "gdbus", the one worker of every GDBus connection (never ended once made):
//   g_app_info_launch asks for the session bus (g_bus_get_sync) to start a
//   D-Bus activated application and to announce the launch; g_file_trash
//   goes through the trash portal in a sandbox. No bus is needed to make it:
//   a connection to a peer over a socket pair does, and GLib can still start
//   a session bus of its own later (dbus-launch for the X session).
// "pool-spawner", made by GLib's first non-exclusive thread pool where the
//   thread's scheduler settings cannot be read (GTask's pool, which runs the
//   flush of the session bus after a launch). The threads of such a pool are
//   made with g_thread_try_new: a refused one leaves the task queued.
//
// Making the default GVfs also loads GIO's modules; every GFile (the trash,
// the launch's file list) goes through it.
void makeGlibThreads()
{
    const GObjectPtr<GAppInfo> directoryApplication(g_app_info_get_default_for_type("inode/directory", FALSE));
    g_vfs_get_default();

    int pair[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
        // The socket takes its end of the pair (and closes it), made or not.
        const GObjectPtr<GSocket> socket(g_socket_new_from_fd(pair[0], nullptr));
        if (socket) {
            const GObjectPtr<GSocketConnection> stream(g_socket_connection_factory_create_connection(socket.get()));
            const GObjectPtr<GDBusConnection> peer(g_dbus_connection_new_sync(G_IO_STREAM(stream.get()), nullptr,
                                                                              G_DBUS_CONNECTION_FLAGS_NONE, nullptr,
                                                                              nullptr, nullptr));
            if (peer)
                g_dbus_connection_close_sync(peer.get(), nullptr, nullptr);
        }
        ::close(pair[1]);
    }

    GThreadPool *pool = g_thread_pool_new([](gpointer, gpointer) {}, nullptr, 1, FALSE, nullptr);
    if (pool)
        g_thread_pool_free(pool, TRUE, FALSE);
}

// Qt's raster engine (qdrawhelper.cpp, QT_THREAD_PARALLEL_FILLS) splits a
// fill or blend of 96 spans or more over QThreadPool::globalInstance() and
// waits on a semaphore for every part; image scaling and format conversion do
// the same. A pooled thread ends after 30 s idle, and the pool makes a new one
// for the next part: refused, that part never runs, the painting thread
// waits for ever and the pool counts the dead thread as busy from then on.
// So the pool gets its threads now, all at once, and keeps them: they never
// expire, and no more are ever asked for. Four at most, as they are held
// whether painting needs them or not; the program puts none of its own work
// on this pool.
constexpr int maxPaintingThreads = 4;
constexpr int paintingStartMs = 5000;

bool keepPaintingThreads()
{
    QThreadPool *pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);
    const int count = std::clamp(pool->maxThreadCount(), 1, maxPaintingThreads);
    pool->setMaxThreadCount(count);
    // Each task holds its thread until all have started, so the pool makes
    // `count` of them. Shared: a task that starts late finds the gate alive.
    struct Gate {
        QSemaphore started;
        QSemaphore release;
    };
    const auto gate = std::make_shared<Gate>();
    for (int i = 0; i < count; ++i) {
        pool->start([gate] {
            gate->started.release();
            gate->release.acquire();
        });
    }
    const bool all = gate->started.tryAcquire(count, paintingStartMs);
    gate->release.release(count);
    return all;
}

} // namespace

namespace LibraryThreads {

bool start()
{
    makeGlibThreads();
    const bool painting = keepPaintingThreads();
    if (!painting)
        std::fputs("quillon: the system did not start all painting threads\n", stderr);
    return painting;
}

} // namespace LibraryThreads
