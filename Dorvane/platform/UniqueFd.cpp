#include "platform/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

void UniqueFd::reset(int fd)
{
    const int old = std::exchange(m_fd, fd < 0 ? -1 : fd);
    if (old < 0 || old == m_fd)
        return;
    // errno is kept: an owner going out of scope on a failure path must not
    // replace the error being reported. Never retried on EINTR: on Linux the
    // descriptor is released even then, and a retry could close one another
    // thread has just been given.
    const int saved = errno;
    (void)::close(old);
    errno = saved;
}

int UniqueFd::close()
{
    const int fd = release();
    if (fd < 0)
        return 0;
    return ::close(fd) == 0 ? 0 : errno;
}

DIR *openDirectoryStream(int fd)
{
    UniqueFd duplicate(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!duplicate.valid())
        return nullptr;
    DIR *stream = ::fdopendir(duplicate.get());
    if (stream)
        (void)duplicate.release();
    return stream;
}

void DirectoryStreamCloser::operator()(DIR *stream) const noexcept
{
    // As UniqueFd: a stream closed on a failure path keeps the error being reported.
    const int saved = errno;
    (void)::closedir(stream);
    errno = saved;
}
