#include "platform/CopyRecord.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/sysmacros.h>

namespace {

constexpr unsigned wantedFields
    = STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_CTIME | STATX_MTIME | STATX_BTIME;

int statxOf(int folderFd, const char *name, struct statx &stx)
{
    const bool self = name == nullptr || name[0] == 0;
    if (::statx(folderFd, self ? "" : name, AT_SYMLINK_NOFOLLOW | (self ? AT_EMPTY_PATH : 0), wantedFields, &stx) != 0)
        return errno;
    return 0;
}

dev_t deviceOf(const struct statx &stx)
{
    return makedev(stx.stx_dev_major, stx.stx_dev_minor);
}

} // namespace

int CopyRecord::add(int folderFd, const char *name, const struct stat &source, Stage stage, bool sourceSteady)
{
    struct statx stx;
    if (const int error = statxOf(folderFd, name, stx))
        return error;
    Made made;
    made.type = stx.stx_mode & S_IFMT;
    made.size = S_ISDIR(stx.stx_mode) ? 0 : qint64(stx.stx_size);
    if (stx.stx_mask & STATX_BTIME) {
        made.bornSec = stx.stx_btime.tv_sec;
        made.bornNsec = qint32(stx.stx_btime.tv_nsec);
    }
    made.finished = stage == Stage::Finished && !S_ISDIR(stx.stx_mode);
    made.ctimeSec = stx.stx_ctime.tv_sec;
    made.ctimeNsec = qint32(stx.stx_ctime.tv_nsec);
    made.mtimeSec = stx.stx_mtime.tv_sec;
    made.mtimeNsec = qint32(stx.stx_mtime.tv_nsec);
    made.sourceIno = source.st_ino;
    made.sourceStamp = ChangeStamp::of(source);
    made.sourceSteady = sourceSteady;
    std::lock_guard lock(m_mutex);
    m_device = deviceOf(stx);
    if (m_indexSources)
        m_sources.insert(source.st_ino);
    // Each entry is noted once: a number noted already belonged to an
    // entry of ours that is gone. The new entry is ours all the same.
    return m_made.insert_or_assign(stx.stx_ino, made).second ? 0 : EEXIST;
}

void CopyRecord::renamed(int folderFd, const char *name)
{
    struct statx stx;
    if (statxOf(folderFd, name, stx) != 0)
        return;
    std::lock_guard lock(m_mutex);
    const auto it = m_made.find(stx.stx_ino);
    if (it == m_made.end() || deviceOf(stx) != m_device || !it->second.finished)
        return;
    // Only the change time may have moved, and only by the rename: anything
    // else changed means the entry is no longer the one we made.
    Made &made = it->second;
    Made byIdentity = made;
    byIdentity.finished = false;
    if (!sameAs(stx, byIdentity, true) || qint64(stx.stx_mtime.tv_sec) != made.mtimeSec
        || qint32(stx.stx_mtime.tv_nsec) != made.mtimeNsec)
        return; // stays as it was noted, and so no longer stands
    made.ctimeSec = stx.stx_ctime.tv_sec;
    made.ctimeNsec = qint32(stx.stx_ctime.tv_nsec);
}

bool CopyRecord::copiedFrom(ino_t sourceIno) const
{
    std::lock_guard lock(m_mutex);
    return m_sources.count(sourceIno) > 0;
}

size_t CopyRecord::size() const
{
    std::lock_guard lock(m_mutex);
    return m_made.size();
}

bool CopyRecord::sameAs(const struct statx &stx, const Made &made, bool sameSize)
{
    if ((stx.stx_mode & S_IFMT) != made.type)
        return false;
    if (sameSize && !S_ISDIR(stx.stx_mode) && qint64(stx.stx_size) != made.size)
        return false;
    if (made.bornSec >= 0 && (stx.stx_mask & STATX_BTIME)
        && (qint64(stx.stx_btime.tv_sec) != made.bornSec || qint32(stx.stx_btime.tv_nsec) != made.bornNsec))
        return false;
    // A finished entry whose times moved was replaced or rewritten.
    if (made.finished
        && (qint64(stx.stx_ctime.tv_sec) != made.ctimeSec || qint32(stx.stx_ctime.tv_nsec) != made.ctimeNsec
            || qint64(stx.stx_mtime.tv_sec) != made.mtimeSec || qint32(stx.stx_mtime.tv_nsec) != made.mtimeNsec))
        return false;
    return true;
}

bool CopyRecord::isOurs(const struct statx &stx, Made *made, bool sameSize) const
{
    std::lock_guard lock(m_mutex);
    if (deviceOf(stx) != m_device)
        return false;
    const auto it = m_made.find(stx.stx_ino);
    if (it == m_made.end() || !sameAs(stx, it->second, sameSize))
        return false;
    if (made)
        *made = it->second;
    return true;
}

bool CopyRecord::isOurs(int folderFd, const char *name, Made *made, bool sameSize) const
{
    struct statx stx;
    if (statxOf(folderFd, name, stx) != 0)
        return false;
    return isOurs(stx, made, sameSize);
}

bool CopyRecord::listedAsOurs(ino_t ino, mode_t type) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_made.find(ino);
    return it != m_made.end() && it->second.type == type;
}

bool CopyRecord::standsFor(int copyFolderFd, const char *name, const struct stat &original) const
{
    Made made;
    if (!isOurs(copyFolderFd, name, &made) || made.sourceIno != original.st_ino
        || made.type != (original.st_mode & S_IFMT))
        return false;
    // A folder counts by identity (what it holds is checked entry by entry);
    // anything else must be unchanged since it was copied.
    return S_ISDIR(original.st_mode) || (made.sourceSteady && made.sourceStamp == ChangeStamp::of(original));
}
