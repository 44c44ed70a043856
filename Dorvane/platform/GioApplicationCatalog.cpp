#include "platform/GioApplicationCatalog.h"

#include "platform/GObjectPtr.h"
#include "platform/PathNames.h"
#include "platform/PathProbe.h"
#include "platform/RegularFile.h"
#include "platform/UniqueFd.h"

#include <QMimeDatabase>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

// GIO headers only here: they use identifiers that Qt's keywords would take.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

namespace {

QString fromUtf8(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

QString iconNameOf(GAppInfo *info)
{
    GIcon *icon = g_app_info_get_icon(info); // not owned
    if (!icon)
        return {};
    if (G_IS_THEMED_ICON(icon)) {
        const gchar *const *names = g_themed_icon_get_names(G_THEMED_ICON(icon));
        return names && names[0] ? fromUtf8(names[0]) : QString();
    }
    if (G_IS_FILE_ICON(icon)) {
        const GCharPtr path(g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon))));
        return path ? PathNames::fromDisk(path.get()) : QString();
    }
    return {};
}

ApplicationInfo infoOf(GAppInfo *app)
{
    ApplicationInfo info;
    info.name = fromUtf8(g_app_info_get_name(app));
    info.iconName = iconNameOf(app);
    if (G_IS_DESKTOP_APP_INFO(app)) {
        const char *file = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(app));
        if (file)
            info.desktopFilePath = PathNames::fromDisk(file);
    }
    info.id = fromUtf8(g_app_info_get_id(app));
    if (info.id.isEmpty())
        info.id = info.desktopFilePath;
    return info;
}

// The application, or null.
GObjectPtr<GAppInfo> lookUp(const QString &id)
{
    if (id.isEmpty())
        return nullptr;
    GDesktopAppInfo *desktop = id.startsWith(QLatin1Char('/'))
        ? g_desktop_app_info_new_from_filename(PathNames::toDisk(id).constData())
        : g_desktop_app_info_new(id.toUtf8().constData());
    return GObjectPtr<GAppInfo>(desktop ? G_APP_INFO(desktop) : nullptr);
}

} // namespace

QString GioApplicationCatalog::contentType(const QString &path)
{
    // Shared-mime-info names are GIO's content types on this platform. The
    // file is looked at here and not by QMimeDatabase, which stats and reads
    // it while holding its one process-wide lock: a file on a mount that does
    // not answer would keep that lock for ever, and every name lookup of the
    // program (the kinds of a listing) would wait behind it. The database is
    // asked only about names and bytes already read.
    static const QMimeDatabase database;
    struct stat st {
    };
    if (PathProbe::statPath(path, st) != 0)
        return database.mimeTypeForFile(path, QMimeDatabase::MatchExtension).name();
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("inode/directory");
    if (S_ISCHR(st.st_mode))
        return QStringLiteral("inode/chardevice");
    if (S_ISBLK(st.st_mode))
        return QStringLiteral("inode/blockdevice");
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("inode/fifo");
    if (S_ISSOCK(st.st_mode))
        return QStringLiteral("inode/socket");
    // A regular file: its name when that names one type, else its first bytes.
    const QList<QMimeType> byName = database.mimeTypesForFileName(path);
    if (byName.size() == 1)
        return byName.first().name();
    // Only the file just looked at is read: a pipe put in its place cannot
    // block the open.
    QByteArray head;
    const UniqueFd fd = RegularFile::openForReading(path, st);
    if (fd.valid()) {
        head.resize(16 * 1024);
        qsizetype filled = 0;
        while (filled < head.size()) {
            const ssize_t n = ::read(fd.get(), head.data() + filled, size_t(head.size() - filled));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            filled += n;
        }
        head.truncate(filled);
    }
    return database.mimeTypeForFileNameAndData(path, head).name();
}

std::optional<ApplicationInfo> GioApplicationCatalog::defaultApplication(const QString &contentType)
{
    const GObjectPtr<GAppInfo> app(g_app_info_get_default_for_type(contentType.toUtf8().constData(), FALSE));
    if (!app)
        return std::nullopt;
    return infoOf(app.get());
}

QList<ApplicationInfo> GioApplicationCatalog::applications(const QString &contentType)
{
    // Each application of the list is ours: its owner releases it, the list
    // itself goes at once.
    GList *apps = g_app_info_get_all_for_type(contentType.toUtf8().constData());
    std::vector<GObjectPtr<GAppInfo>> owned;
    for (GList *node = apps; node; node = node->next)
        owned.emplace_back(G_APP_INFO(node->data));
    g_list_free(apps);
    QList<ApplicationInfo> result;
    result.reserve(qsizetype(owned.size()));
    for (const GObjectPtr<GAppInfo> &app : owned)
        result.append(infoOf(app.get()));
    return result;
}

std::optional<ApplicationInfo> GioApplicationCatalog::application(const QString &id)
{
    const GObjectPtr<GAppInfo> app = lookUp(id);
    if (!app)
        return std::nullopt;
    return infoOf(app.get());
}

std::optional<QString> GioApplicationCatalog::launch(const QString &applicationId, const QStringList &paths)
{
    // Runs on a worker thread: GLib locks its own global data (the desktop
    // file cache, the session bus a D-Bus activated application is started
    // through), and every object used here is made and released by this call.
    // No main loop is needed: the launch asks for no answer.
    const GObjectPtr<GAppInfo> app = lookUp(applicationId);
    if (!app)
        return QStringLiteral("The application is not installed.");

    // GFiles, not command text: GIO quotes each path into the entry's Exec line.
    // The owners hold the files; the list only lends them to the launch.
    std::vector<GObjectPtr<GFile>> owned;
    owned.reserve(size_t(paths.size()));
    for (const QString &path : paths)
        owned.emplace_back(g_file_new_for_path(PathNames::toDisk(path).constData()));
    GList *files = nullptr;
    for (auto file = owned.rbegin(); file != owned.rend(); ++file)
        files = g_list_prepend(files, file->get());

    const GObjectPtr<GAppLaunchContext> context(g_app_launch_context_new());
    GError *raw = nullptr;
    const gboolean started = g_app_info_launch(app.get(), files, context.get(), &raw);
    g_list_free(files);
    const GErrorPtr error(raw);
    if (started)
        return std::nullopt;
    return error && error->message ? fromUtf8(error->message) : QStringLiteral("The application could not be started.");
}
