#include "pane_views/PlacesProvider.h"

#include "platform/MountTable.h"
#include "platform/PathNames.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStandardPaths>

namespace {

// File systems that hold no user files.
bool isPseudoFileSystem(const QByteArray &type)
{
    static const QSet<QByteArray> types{
        "autofs",    "binfmt_misc", "bpf",      "cgroup",           "cgroup2",    "configfs",
        "debugfs",   "devpts",      "devtmpfs", "efivarfs",         "fusectl",    "hugetlbfs",
        "mqueue",    "nsfs",        "proc",     "pstore",           "rpc_pipefs", "securityfs",
        "selinuxfs", "sysfs",       "tracefs",  "overlay_internal", "ramfs",
    };
    return types.contains(type);
}

bool isSystemMountPoint(const QString &path)
{
    for (const char *prefix : {"/proc", "/sys", "/dev", "/run"}) {
        const QString root = QString::fromLatin1(prefix);
        if (path == root || path.startsWith(root + QLatin1Char('/'))) {
            // Removable media are mounted below /run/media.
            return !path.startsWith(QStringLiteral("/run/media/"));
        }
    }
    return false;
}

PlacesProvider::Place folderPlace(const QString &title, const QString &path)
{
    return {title, PathNames::standardized(path), QStringLiteral("Open the ") + title + QStringLiteral(" folder")};
}

} // namespace

QList<PlacesProvider::Place> PlacesProvider::folders()
{
    QList<Place> places;
    places.append(folderPlace(QStringLiteral("Home"), QDir::homePath()));
    const std::pair<const char *, QStandardPaths::StandardLocation> standard[] = {
        {"Desktop", QStandardPaths::DesktopLocation},
        {"Documents", QStandardPaths::DocumentsLocation},
        {"Downloads", QStandardPaths::DownloadLocation},
    };
    for (const auto &[title, location] : standard) {
        const QString path = QStandardPaths::writableLocation(location);
        if (!path.isEmpty())
            places.append(folderPlace(QString::fromLatin1(title), path));
    }
    return places;
}

QList<PlacesProvider::Place> PlacesProvider::volumes()
{
    // /proc is answered by the kernel from memory; reading it never waits on a mount.
    // Without /proc (a bare chroot) there is no table: the root is still listed.
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return volumesFromMountInfo({});
    return volumesFromMountInfo(file.readAll());
}

QList<PlacesProvider::Place> PlacesProvider::volumesFromMountInfo(const QByteArray &mountInfo)
{
    QList<Place> places;
    QSet<QString> seen;
    for (const QByteArray &line : mountInfo.split('\n')) {
        // id parent major:minor root mount-point options [optional...] - type source super-options
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype separator = fields.indexOf(QByteArray("-"));
        if (fields.size() < 5 || separator < 6 || separator + 1 >= fields.size())
            continue;
        const QByteArray type = fields[separator + 1];
        if (isPseudoFileSystem(type))
            continue;
        const QString path = PathNames::fromDisk(MountTable::unescapedField(fields[4]));
        if (!path.startsWith(QLatin1Char('/')) || isSystemMountPoint(path) || seen.contains(path))
            continue;
        seen.insert(path);
        const QString title = volumeTitle(path);
        places.append({title, path, QStringLiteral("Open ") + title});
    }
    // The root is always there, also where it is no mount point in this
    // process's view (a chroot, some containers): it comes first, as it does
    // in a full table.
    if (!seen.contains(QStringLiteral("/")))
        places.prepend({volumeTitle(QStringLiteral("/")), QStringLiteral("/"), QStringLiteral("Open /")});
    return places;
}

QString PlacesProvider::volumeTitle(const QString &path)
{
    return PathNames::fileName(path);
}
