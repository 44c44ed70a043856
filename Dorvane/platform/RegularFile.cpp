/*
 * Opens a file found by a listing or stat for reading, and refuses it unless the new descriptor
 * still shows a regular file with the same device and inode.
 */
#include "platform/RegularFile.h"

#include "platform/PathNames.h"

#include <cerrno>

#include <fcntl.h>

namespace RegularFile {

UniqueFd openForReading(const QString &path, const struct stat &listed, struct stat *opened)
{
    if (!S_ISREG(listed.st_mode))
        return {};
    const QByteArray bytes = PathNames::toDisk(path);
    if (bytes.isEmpty() || bytes.contains('\0'))
        return {};
    // O_NONBLOCK keeps the open from hanging if a FIFO or device took the file's place.
    UniqueFd fd(::open(bytes.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid())
        return {};
    struct stat own {
    };
    if (::fstat(fd.get(), &own) != 0 || !S_ISREG(own.st_mode) || own.st_dev != listed.st_dev
        || own.st_ino != listed.st_ino)
        return {};
    // Blocking is restored only once the descriptor is known to be that file.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags != -1)
        (void)::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    if (opened)
        *opened = own;
    return fd;
}

} // namespace RegularFile
