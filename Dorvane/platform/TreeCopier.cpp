#include "platform/TreeCopier.h"

#include "platform/PathNames.h"
#include "platform/UniqueFd.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The process umask, read without changing it (umask(2) would race with
// other threads creating files).
mode_t currentUmask()
{
    if (FILE *f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned value = 0;
        bool found = false;
        while (std::fgets(line, sizeof line, f)) {
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                found = true;
                break;
            }
        }
        std::fclose(f);
        if (found)
            return mode_t(value);
    }
    return mode_t(-1); // unknown: always set modes explicitly
}

// The permission bits a copy gets: set-user/group-ID only survive when the
// copy keeps the source's owner, which it does only when we are that owner.
mode_t wantedMode(const struct stat &st)
{
    static const uid_t user = ::geteuid();
    static const gid_t group = ::getegid();
    mode_t mode = st.st_mode & 07777;
    if (st.st_uid != user || st.st_gid != group)
        mode &= ~mode_t(S_ISUID | S_ISGID);
    return mode;
}

// Writes all `length` bytes at `offset`, through short writes and EINTR;
// 0 or the errno.
int writeAllAt(int fd, const char *data, size_t length, off_t offset)
{
    for (size_t done = 0; done < length;) {
        const ssize_t w = ::pwrite(fd, data + done, length - done, offset + off_t(done));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += size_t(w);
    }
    return 0;
}

// Best effort: extended attributes (tags and comments live there) are copied
// where both file systems take them; a refusal does not fail the copy.
void copyXattrs(int in, int out)
{
    char small[1024];
    std::vector<char> large;
    char *names = small;
    ssize_t length = ::flistxattr(in, small, sizeof small);
    if (length < 0 && errno == ERANGE) {
        const ssize_t needed = ::flistxattr(in, nullptr, 0);
        if (needed <= 0)
            return;
        large.resize(size_t(needed));
        length = ::flistxattr(in, large.data(), large.size());
        names = large.data();
    }
    if (length <= 0)
        return;
    std::vector<char> value(4096);
    for (const char *name = names; name < names + length; name += std::strlen(name) + 1) {
        ssize_t size = ::fgetxattr(in, name, value.data(), value.size());
        if (size < 0 && errno == ERANGE) {
            const ssize_t needed = ::fgetxattr(in, name, nullptr, 0);
            if (needed < 0)
                continue;
            value.resize(size_t(needed));
            size = ::fgetxattr(in, name, value.data(), value.size());
        }
        if (size >= 0)
            (void)::fsetxattr(out, name, value.data(), size_t(size), 0);
    }
}

} // namespace

TreeCopier::TreeCopier(const TransferOptions &options, bool forMove)
    : m_options(options), m_hooks(options.hooks), m_forMove(forMove), m_umask(currentUmask())
{
    if (m_options.chunkBytes <= 0)
        m_options.chunkBytes = qint64(64) << 20;
    if (m_hooks && m_hooks->copyThroughBuffer)
        m_cloneWorks = m_rangeWorks = m_sendfileWorks = false;
}

int TreeCopier::copyTop(const QString &source, const struct stat &st, int destinationFd, const QByteArray &tempName)
{
    m_topDevice = st.st_dev;
    const QByteArray path = QFile::encodeName(source);
    const QByteArray name = QFile::encodeName(PathNames::fileName(source));
    const mode_t type = st.st_mode & S_IFMT;
    int error = 0;
    if (type == S_IFREG) {
        UniqueFd in(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!in.valid())
            return fail(errno);
        struct stat now;
        if (::fstat(in.get(), &now) != 0)
            return fail(errno);
        if (!S_ISREG(now.st_mode))
            return fail(ENOENT); // replaced meanwhile by something else
        error = copyRegularFrom(in.get(), now, destinationFd, tempName.constData(), name.constData());
    } else if (type == S_IFDIR) {
        UniqueFd in(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!in.valid())
            return fail(errno);
        struct stat now;
        if (::fstat(in.get(), &now) != 0)
            return fail(errno);
        if (::mkdirat(destinationFd, tempName.constData(), 0700) != 0)
            return fail(errno);
        created();
        struct stat made;
        if (::fstatat(destinationFd, tempName.constData(), &made, AT_SYMLINK_NOFOLLOW) == 0)
            temporaryIdentity = FileIdentity::of(made);
        error = copyDirectory(in.get(), now, destinationFd, tempName.constData());
    } else if (type == S_IFLNK) {
        const QByteArray parent = QFile::encodeName(PathNames::parentPath(source));
        UniqueFd parentFd(::open(parent.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!parentFd.valid())
            return fail(errno);
        error = copySymlink(parentFd.get(), name.constData(), st, destinationFd, tempName.constData());
    } else {
        error = copySpecial(st, destinationFd, tempName.constData());
        if (!error)
            record(st);
    }
    if (!error)
        reportProgress();
    return error;
}

int TreeCopier::copyEntry(int srcDirFd, const char *name, unsigned char type, int dstDirFd, const char *dstName)
{
    if (isStopped(m_options))
        return fail(ECANCELED);
    if (type == DT_REG)
        return copyRegular(srcDirFd, name, dstDirFd, dstName);
    struct stat st;
    if (::fstatat(srcDirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(errno);
    switch (st.st_mode & S_IFMT) {
    case S_IFREG:
        return copyRegular(srcDirFd, name, dstDirFd, dstName);
    case S_IFDIR: {
        if (m_forMove && st.st_dev != m_topDevice) {
            quillonError = int(TransferErrorCode::NestedMount);
            return fail(EXDEV);
        }
        if (FileIdentity::of(st) == temporaryIdentity) {
            // The destination lies inside the source by a path the first
            // check could not see (a bind mount): never copy our own output.
            quillonError = int(TransferErrorCode::IntoItself);
            return fail(EINVAL);
        }
        UniqueFd in(::openat(srcDirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!in.valid())
            return fail(errno);
        struct stat now;
        if (::fstat(in.get(), &now) != 0)
            return fail(errno);
        if (::mkdirat(dstDirFd, dstName, 0700) != 0)
            return fail(errno);
        return copyDirectory(in.get(), now, dstDirFd, dstName);
    }
    case S_IFLNK:
        return copySymlink(srcDirFd, name, st, dstDirFd, dstName);
    default: {
        const int error = copySpecial(st, dstDirFd, dstName);
        if (!error)
            record(st);
        return error ? fail(error) : 0;
    }
    }
}

int TreeCopier::copyRegular(int srcDirFd, const char *name, int dstDirFd, const char *dstName)
{
    // O_NONBLOCK: should the entry have been swapped for a FIFO since it was
    // listed, opening it does not hang; the fstat below then refuses it.
    UniqueFd in(::openat(srcDirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!in.valid()) {
        if (errno == ELOOP) // became a link since it was listed
            return copyEntry(srcDirFd, name, DT_UNKNOWN, dstDirFd, dstName);
        return fail(errno);
    }
    struct stat st;
    if (::fstat(in.get(), &st) != 0)
        return fail(errno);
    if (!S_ISREG(st.st_mode)) {
        in.reset();
        return copyEntry(srcDirFd, name, DT_UNKNOWN, dstDirFd, dstName);
    }
    return copyRegularFrom(in.get(), st, dstDirFd, dstName, name);
}

int TreeCopier::copyRegularFrom(int in, const struct stat &st, int dstDirFd, const char *dstName, const char *name)
{
    const mode_t createMode = st.st_mode & 0777;
    UniqueFd out(::openat(dstDirFd, dstName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode));
    if (!out.valid())
        return fail(errno);
    created();
    if (int error = copyData(in, out.get(), st, name))
        return fail(error);
    copyXattrs(in, out.get());
    setMode(out.get(), st, createMode);
    finishFile(in, out.get(), st);
    // close() reports late write errors (NFS and the like).
    if (const int error = out.close())
        return fail(error);
    record(st);
    ++m_progress.entries;
    return 0;
}

void TreeCopier::setMode(int out, const struct stat &st, mode_t createdWith)
{
    const mode_t wanted = wantedMode(st);
    if (m_umask == mode_t(-1) || wanted != (createdWith & ~m_umask))
        (void)::fchmod(out, wanted);
}

void TreeCopier::finishFile(int, int out, const struct stat &st)
{
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    (void)::futimens(out, times);
}

int TreeCopier::copyData(int in, int out, const struct stat &st, const char *name)
{
    if (st.st_size == 0) {
        // Some files (in /proc and the like) report no size but have
        // content; a single read tells.
        if (m_hooks && m_hooks->beforeChunk) {
            if (int error = m_hooks->beforeChunk(QByteArray(name), 0))
                return error;
        }
        qint64 copied = 0;
        const int error = copyThroughBuffer(in, out, 0, -1, copied);
        m_progress.bytes += copied;
        return error;
    }

    // Whole-file clone where the file system offers it (Btrfs, XFS...).
    if (m_cloneWorks && !(m_hooks && m_hooks->beforeChunk)) {
        if (::ioctl(out, FICLONE, in) == 0) {
            m_progress.bytes += st.st_size;
            return 0;
        }
        m_cloneWorks = false; // not offered here; do not ask again for this item
    }

    // A sparse file keeps its holes: only the data ranges are copied.
    const bool sparse = qint64(st.st_blocks) * 512 < qint64(st.st_size);
    if (!sparse)
        return copyRange(in, out, 0, st.st_size, name);
    off_t offset = 0;
    while (offset < st.st_size) {
        const off_t data = ::lseek(in, offset, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                break; // only a hole remains
            return copyRange(in, out, offset, st.st_size - offset, name);
        }
        off_t hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0)
            hole = st.st_size;
        hole = std::min<off_t>(hole, st.st_size);
        if (int error = copyRange(in, out, data, hole - data, name))
            return error;
        offset = hole;
    }
    if (::ftruncate(out, st.st_size) != 0)
        return errno;
    return 0;
}

int TreeCopier::copyRange(int in, int out, off_t offset, off_t length, const char *name)
{
    const off_t end = offset + length;
    off_t inOffset = offset;
    while (inOffset < end) {
        if (isStopped(m_options))
            return ECANCELED;
        if (m_hooks && m_hooks->beforeChunk) {
            if (int error = m_hooks->beforeChunk(QByteArray(name), qint64(inOffset)))
                return error;
        }
        const size_t chunk = size_t(std::min<qint64>(m_options.chunkBytes, qint64(end - inOffset)));
        ssize_t n = -1;
        if (m_rangeWorks) {
            off_t outOffset = inOffset;
            off_t from = inOffset;
            n = ::copy_file_range(in, &from, out, &outOffset, chunk, 0);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS
                    || errno == EBADF || errno == EPERM || errno == ETXTBSY) {
                    m_rangeWorks = false;
                } else {
                    return errno;
                }
            }
        }
        if (n < 0 && m_sendfileWorks) {
            // In-kernel copy between file systems that copy_file_range does
            // not join.
            if (::lseek(out, inOffset, SEEK_SET) < 0)
                return errno;
            off_t from = inOffset;
            n = ::sendfile(out, in, &from, chunk);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
                    m_sendfileWorks = false;
                else
                    return errno;
            }
        }
        if (n < 0) {
            qint64 copied = 0;
            if (int error = copyThroughBuffer(in, out, inOffset, inOffset + off_t(chunk), copied))
                return error;
            n = ssize_t(copied);
        }
        if (n == 0)
            break; // the file shrank while being copied
        inOffset += n;
        m_progress.bytes += n;
        if (length > m_options.chunkBytes)
            reportProgress();
    }
    return 0;
}

// Copies through our own buffer from `offset` up to `end`, or with `end` -1
// read in sequence up to the end of the input (a file that reports no size
// but has content, in /proc and the like). Stops early at the end of the
// input; `copied` counts the bytes written.
int TreeCopier::copyThroughBuffer(int in, int out, off_t offset, off_t end, qint64 &copied)
{
    if (m_buffer.empty())
        m_buffer.resize(1 << 20);
    const bool toTheEnd = end < 0;
    while (toTheEnd || offset < end) {
        if (isStopped(m_options))
            return ECANCELED;
        const size_t want = toTheEnd ? m_buffer.size() : size_t(std::min<off_t>(off_t(m_buffer.size()), end - offset));
        const ssize_t n = toTheEnd ? ::read(in, m_buffer.data(), want) : ::pread(in, m_buffer.data(), want, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        if (int error = writeAllAt(out, m_buffer.data(), size_t(n), offset))
            return error;
        offset += n;
        copied += n;
    }
    return 0;
}

int TreeCopier::copyDirectory(int srcFd, const struct stat &st, int dstDirFd, const char *dstName)
{
    UniqueFd out(::openat(dstDirFd, dstName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!out.valid())
        return fail(errno);
    ++m_progress.entries;
    if (int error = copyContents(srcFd, out.get()))
        return error;
    copyXattrs(srcFd, out.get());
    finishDirectory(srcFd, out.get(), st);
    record(st);
    return 0;
}

void TreeCopier::finishDirectory(int, int out, const struct stat &st)
{
    (void)::fchmod(out, wantedMode(st));
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    (void)::futimens(out, times);
}

int TreeCopier::copyContents(int srcFd, int dstFd)
{
    DIR *stream = openDirectoryStream(srcFd);
    if (!stream)
        return fail(errno);
    int error = 0;
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(stream);
        if (!entry) {
            if (errno)
                error = fail(errno);
            break;
        }
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        pushName(name);
        error = copyEntry(srcFd, name, entry->d_type, dstFd, name);
        popName();
        if (error)
            break;
        reportProgress();
    }
    ::closedir(stream);
    return error;
}

int TreeCopier::copySymlink(int srcDirFd, const char *name, const struct stat &st, int dstDirFd, const char *dstName)
{
    std::vector<char> target(size_t(std::max<off_t>(st.st_size, 255)) + 1);
    for (;;) {
        const ssize_t n = ::readlinkat(srcDirFd, name, target.data(), target.size());
        if (n < 0)
            return fail(errno);
        if (size_t(n) < target.size()) {
            target[size_t(n)] = 0;
            break;
        }
        target.resize(target.size() * 2);
    }
    if (::symlinkat(target.data(), dstDirFd, dstName) != 0)
        return fail(errno);
    created();
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    (void)::utimensat(dstDirFd, dstName, times, AT_SYMLINK_NOFOLLOW);
    record(st);
    ++m_progress.entries;
    return 0;
}

int TreeCopier::copySpecial(const struct stat &st, int dstDirFd, const char *dstName)
{
    // FIFOs, sockets and devices are made anew, never opened.
    if (::mknodat(dstDirFd, dstName, (st.st_mode & S_IFMT) | 0600, st.st_rdev) != 0)
        return errno;
    created();
    (void)::fchmodat(dstDirFd, dstName, wantedMode(st), 0);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    (void)::utimensat(dstDirFd, dstName, times, AT_SYMLINK_NOFOLLOW);
    ++m_progress.entries;
    return 0;
}
