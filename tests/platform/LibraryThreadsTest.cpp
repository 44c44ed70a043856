#include "platform/LibraryThreads.h"

#include "ChildProcess.h"
#include "platform/GObjectPtr.h"
#include "platform/GioApplicationCatalog.h"
#include "platform/Trash.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gio/gio.h>

// What the program does when the system refuses it a thread, played in a
// child process whose process limit (RLIMIT_NPROC) lets it make none: as the
// unprivileged user when we are root, whom the limit does not hold.

namespace {

// Runs the current test again in such a child. True when the caller is that
// child and is to play the test; otherwise the child played it (its failure
// or its skip is reported here) or it could not run (a skip, with why).
bool playInChild()
{
    if (childprocess::isChild())
        return true;
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<QProcess> child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (::geteuid() == 0) {
        QString why;
        home = childprocess::reachableTemporaryFolder(&why);
        if (!home) {
            [&why] { GTEST_SKIP() << why.toStdString(); }();
            return false;
        }
        const QString program = home->path() + QStringLiteral("/tests");
        const QString work = home->path() + QStringLiteral("/work");
        if (!QFile::copy(QCoreApplication::applicationFilePath(), program)
            || ::chmod(QFile::encodeName(program).constData(), 0755) != 0 || !QDir().mkpath(work)
            || ::chown(QFile::encodeName(work).constData(), childprocess::unprivilegedId, childprocess::unprivilegedId)
                != 0) {
            ADD_FAILURE() << "cannot prepare the unprivileged run in " << home->path().toStdString();
            return false;
        }
        why = childprocess::unprivilegedRunUnavailable(program);
        if (!why.isEmpty()) {
            [&why] { GTEST_SKIP() << "root is not held to a process limit and " << why.toStdString(); }();
            return false;
        }
        environment.insert(QStringLiteral("TMPDIR"), work);
        environment.insert(QStringLiteral("HOME"), work);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), work + QStringLiteral("/.local/share"));
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR")); // ours; the child makes one of its own
        child = childprocess::startUnprivileged(QStringLiteral("limited"), environment, program);
    } else {
        // A home of its own: the child trashes a file.
        home = std::make_unique<QTemporaryDir>();
        if (!home->isValid()) {
            ADD_FAILURE() << "no temporary folder";
            return false;
        }
        environment.insert(QStringLiteral("HOME"), home->path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home->path() + QStringLiteral("/.local/share"));
        child = childprocess::start(QStringLiteral("limited"), environment);
    }
    // A child that waits for ever is ended here, and fails.
    const bool ok = childprocess::finishedWell(*child, 60000);
    const QString output = QString::fromLocal8Bit(child->readAll());
    if (ok && output.contains(QLatin1String("[  SKIPPED ]"))) {
        const qsizetype at = output.indexOf(QLatin1String("Skipped\n"));
        const QString why = at < 0 ? output : output.mid(at + 8).section(QLatin1Char('\n'), 0, 0);
        [&why] { GTEST_SKIP() << "in the child: " << why.toStdString(); }();
        return false;
    }
    EXPECT_TRUE(ok) << output.toStdString();
    return false;
}

void *nothing(void *)
{
    return nullptr;
}

// Lowers this process's limit so that it can make no more threads. Empty
// when the system now refuses them, else why not.
QString refuseNewThreads()
{
    struct rlimit limit {
    };
    if (::getrlimit(RLIMIT_NPROC, &limit) != 0)
        return QStringLiteral("cannot read the process limit");
    limit.rlim_cur = 0;
    if (::setrlimit(RLIMIT_NPROC, &limit) != 0)
        return QStringLiteral("cannot lower the process limit");
    pthread_t thread;
    const int made = ::pthread_create(&thread, nullptr, nothing, nullptr);
    if (made == 0) {
        ::pthread_join(thread, nullptr);
        return QStringLiteral("the system does not hold this user to its process limit");
    }
    return made == EAGAIN ? QString() : QStringLiteral("a thread failed otherwise: ") + QString::number(made);
}

// A connection to a peer over a socket pair: the GDBus worker's first user.
bool connectPeer()
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return false;
    const GObjectPtr<GSocket> socket(g_socket_new_from_fd(pair[0], nullptr));
    bool connected = false;
    if (socket) {
        const GObjectPtr<GSocketConnection> stream(g_socket_connection_factory_create_connection(socket.get()));
        const GObjectPtr<GDBusConnection> peer(g_dbus_connection_new_sync(G_IO_STREAM(stream.get()), nullptr,
                                                                          G_DBUS_CONNECTION_FLAGS_NONE, nullptr,
                                                                          nullptr, nullptr));
        connected = peer != nullptr;
    }
    ::close(pair[1]);
    return connected;
}

// A fill of many antialiased spans, which the raster engine splits over
// Qt's thread pool.
bool paintLargeShape()
{
    QImage image(1600, 1600, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0.5, 0.5, 1598.3, 1598.3), 40.5, 40.5);
    painter.fillPath(shape, QColor(20, 40, 200, 180));
    painter.end();
    return image.pixelColor(800, 800) != QColor(Qt::white);
}

} // namespace

// Every GLib, GIO and painting call of the program that may need a thread of
// those libraries is made at the limit, once the program's start-up made them.
// Before it did, GLib ended the process ("creating thread 'gmain': Resource
// temporarily unavailable") and painting waited for ever on a semaphore.
TEST(LibraryThreads, NothingAbortsOrWaitsForAThreadOnceTheLimitIsReached)
{
    if (!playInChild())
        return;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString doomed = dir.path() + QStringLiteral("/doomed.txt");
    {
        QFile file(doomed);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    const QString entry = dir.path() + QStringLiteral("/viewer.desktop");
    {
        QFile file(entry);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nName=Viewer\nExec=true %F\nMimeType=text/plain;\n");
    }

    ASSERT_TRUE(LibraryThreads::start());
    // The painting threads stay however long the program idles (Qt's own
    // default ends them after 30 s, and the next fill would need new ones).
    EXPECT_LT(QThreadPool::globalInstance()->expiryTimeout(), 0);

    const QString refused = refuseNewThreads();
    // The limit goes back once the cases have run: the leak check at exit
    // (sanitizer builds) needs a thread of its own.
    const std::unique_ptr<void, void (*)(void *)> liftAtEnd(reinterpret_cast<void *>(1), [](void *) {
        struct rlimit limit {
        };
        if (::getrlimit(RLIMIT_NPROC, &limit) == 0) {
            limit.rlim_cur = limit.rlim_max;
            ::setrlimit(RLIMIT_NPROC, &limit);
        }
    });
    if (!refused.isEmpty())
        GTEST_SKIP() << refused.toStdString();

    GioApplicationCatalog catalog;
    const struct {
        const char *what;
        std::function<bool()> call;
    } cases[] = {
        // The open-with bar when the cursor reaches a file, and the
        // system file manager's name (GLib's worker, for GIO's monitors).
        {"default application", [&] { return (catalog.defaultApplication(QStringLiteral("text/plain")), true); }},
        {"applications of a type", [&] { return (catalog.applications(QStringLiteral("image/png")), true); }},
        {"an application by its entry", [&] { return catalog.application(entry).has_value(); }},
        // A launch at the limit cannot start its program; it says so.
        {"launch", [&] { return (catalog.launch(entry, {doomed}), true); }},
        {"a file monitor",
         [&] {
             const GObjectPtr<GFile> folder(g_file_new_for_path(QFile::encodeName(dir.path()).constData()));
             return GObjectPtr<GFileMonitor>(
                        g_file_monitor_directory(folder.get(), G_FILE_MONITOR_NONE, nullptr, nullptr))
                 != nullptr;
         }},
        // The session bus a launch asks for (GDBus's worker).
        {"a D-Bus connection", connectPeer},
        {"the trash", [&] { return !Trash::moveToTrash(doomed).has_value(); }},
        // Qt's raster engine and image scaling hand parts to Qt's pool.
        {"a large antialiased fill", paintLargeShape},
        {"smooth scaling",
         [] {
             QImage image(1500, 1500, QImage::Format_ARGB32_Premultiplied);
             image.fill(Qt::red);
             return !image.scaled(1100, 1100, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).isNull();
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.call());
    }
}
