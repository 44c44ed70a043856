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
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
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
// A PID taken since by an unrelated process counts as running: its
// temporaries stay until that one ends too.
bool isRunning(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno != ESRCH;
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
        const pid_t pid = ownerOf(QByteArrayView(name.data(), qsizetype(name.size())));
        if (pid == 0 || pid == ::getpid() || isRunning(pid))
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
