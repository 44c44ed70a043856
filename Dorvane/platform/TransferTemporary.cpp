#include "platform/TransferTemporary.h"

#include "platform/PathNames.h"
#include "platform/TreeRemoval.h"
#include "platform/UniqueFd.h"

#include <QFile>
#include <QList>
#include <QRandomGenerator>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr char namePrefix[] = ".quillon-partial-";

// Tells this system's processes from those of another machine sharing the
// folder (a network share) or of another PID namespace (a container): the
// machine's id and our PID namespace, as 8 hex digits (FNV-1a, stable across
// runs). A PID is only ever checked against the processes it could belong to.
QByteArray processSpaceTag()
{
    static const QByteArray tag = [] {
        QByteArray identity;
        for (const char *path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
            QFile file(QString::fromLatin1(path));
            if (file.open(QIODevice::ReadOnly)) {
                identity = file.readAll().trimmed();
                if (!identity.isEmpty())
                    break;
            }
        }
        struct stat ns;
        if (::stat("/proc/self/ns/pid", &ns) == 0)
            identity += '/' + QByteArray::number(quint64(ns.st_ino));
        quint32 hash = 2166136261u;
        for (const char c : std::as_const(identity)) {
            hash ^= quint8(c);
            hash *= 16777619u;
        }
        return QByteArray::number(hash, 16).rightJustified(8, '0');
    }();
    return tag;
}

bool isHexDigits(QByteArrayView text, qsizetype length)
{
    if (text.size() != length)
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Whether a process with that PID runs (EPERM: it does, as another user).
// It may be an unrelated process that took the number since: inProgress()
// with the entry tells them apart.
bool isRunning(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// How long ago the process `pid` started, in seconds, or -1 when unknown.
double processAge(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return -1;
    char text[1024];
    const ssize_t n = ::read(fd.get(), text, sizeof text - 1);
    if (n <= 0)
        return -1;
    text[n] = 0;
    // The command name, in parentheses, may hold blanks: fields are counted
    // from its closing one. The start time is field 22, the 20th after it.
    const char *field = std::strrchr(text, ')');
    for (int i = 0; field && i < 20; ++i)
        field = std::strchr(field + 1, ' ');
    if (!field)
        return -1;
    const unsigned long long ticks = std::strtoull(field + 1, nullptr, 10);
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    struct timespec now;
    if (perSecond <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return -1;
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9 - double(ticks) / double(perSecond);
}

// How long ago the entry `path` in `folderFd` was made, in seconds, or -1
// when unknown. Without a birth time, the change time, which no program can
// set back, is an upper bound of it.
double entryAge(int folderFd, const char *path)
{
    struct statx stx;
    if (::statx(folderFd, path, AT_SYMLINK_NOFOLLOW, STATX_CTIME | STATX_BTIME, &stx) != 0)
        return -1;
    const struct statx_timestamp made = (stx.stx_mask & STATX_BTIME) ? stx.stx_btime : stx.stx_ctime;
    struct timespec now;
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0)
        return -1;
    return double(now.tv_sec - made.tv_sec) + double(now.tv_nsec - qint64(made.tv_nsec)) / 1e9;
}

} // namespace

QString TransferTemporary::prefix()
{
    return QString::fromLatin1(namePrefix);
}

// ".quillon-partial-<pid>-<tag>-": the start of the temporaries of process
// `pid` on this system.
QByteArray TransferTemporary::prefixOf(qint64 pid)
{
    return QByteArray(namePrefix) + QByteArray::number(pid) + '-' + processSpaceTag() + '-';
}

QByteArray TransferTemporary::randomName()
{
    const quint64 marker = QRandomGenerator::global()->generate64();
    return prefixOf(qint64(::getpid())) + QByteArray::number(marker, 16).rightJustified(16, '0');
}

// The process that made the temporary `name` when it is one of ours on this
// system, or 0.
pid_t TransferTemporary::ownerOf(QByteArrayView name)
{
    const QByteArrayView start(namePrefix);
    if (!name.startsWith(start))
        return 0;
    const QList<QByteArray> parts = name.sliced(start.size()).toByteArray().split('-');
    if (parts.size() != 3 || parts[1] != processSpaceTag() || !isHexDigits(parts[2], 16))
        return 0;
    bool ok = false;
    const qlonglong pid = parts[0].toLongLong(&ok);
    if (!ok || pid <= 0 || pid > std::numeric_limits<pid_t>::max() || parts[0].startsWith('+'))
        return 0;
    return pid_t(pid);
}

bool TransferTemporary::isTemporary(QByteArrayView name)
{
    return name.size() >= qsizetype(sizeof namePrefix - 1) && name[0] == '.'
        && name.startsWith(QByteArrayView(namePrefix));
}

bool TransferTemporary::inProgress(QByteArrayView name)
{
    // The cheap test first: almost no name has the prefix.
    if (name.size() < qsizetype(sizeof namePrefix - 1) || name[0] != '.'
        || !name.startsWith(QByteArrayView(namePrefix)))
        return false;
    const pid_t pid = ownerOf(name);
    return pid == 0 || pid == ::getpid() || isRunning(pid);
}

bool TransferTemporary::inProgress(int folderFd, const char *path)
{
    const char *slash = std::strrchr(path, '/');
    const QByteArrayView name(slash ? slash + 1 : path);
    if (!inProgress(name))
        return false;
    const pid_t pid = ownerOf(name);
    if (pid == 0 || pid == ::getpid())
        return true;
    // A second's margin: the process clock counts in ticks, and the entry's
    // time may be coarse. In doubt, the copy counts as under way.
    const double process = processAge(pid);
    const double entry = entryAge(folderFd, path);
    return process < 0 || entry < 0 || process + 1.0 > entry;
}

int TransferTemporary::removeLeftovers(const QString &folder)
{
    if (!folder.startsWith(QLatin1Char('/')) || folder.contains(QChar(0)))
        return 0;
    UniqueFd dir(::open(PathNames::toDisk(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return 0;
    std::vector<std::string> leftovers;
    DirectoryStream stream(openDirectoryStream(dir.get()));
    if (!stream)
        return 0;
    while (const dirent *entry = ::readdir(stream.get())) {
        // The cheap test first: in a large folder almost no name has the prefix.
        if (entry->d_name[0] == '.' && std::strncmp(entry->d_name, namePrefix, sizeof namePrefix - 1) == 0)
            leftovers.emplace_back(entry->d_name);
    }
    stream.reset();
    static const uid_t user = ::geteuid();
    int removed = 0;
    for (const std::string &name : leftovers) {
        if (inProgress(dir.get(), name.c_str()))
            continue;
        struct stat st;
        if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != user)
            continue;
        TreeRemoval::removeTemporary(dir.get(), QByteArray::fromStdString(name));
        if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            ++removed;
    }
    return removed;
}
