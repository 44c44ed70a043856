#pragma once

#include <memory>
#include <utility>

#include <dirent.h>

// The one owner of a file descriptor: closes it when it goes out of scope, so
// no early return or failure path can leak one. Move-only; a moved-from owner
// holds nothing and closes nothing. -1 means "none".
class UniqueFd
{
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd < 0 ? -1 : fd) {}
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    UniqueFd(UniqueFd &&other) noexcept : m_fd(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

    // Hands the descriptor to the caller, who closes it from now on.
    int release() { return std::exchange(m_fd, -1); }

    // Closes what is held (if anything) and takes `fd` instead; errno is left
    // as it was (so is it when the destructor closes).
    void reset(int fd = -1);

    // Closes what is held now and returns 0 or close's errno: close may
    // report a late write error (NFS and the like). The descriptor is gone
    // either way.
    int close();

private:
    int m_fd = -1;
};

// A directory stream over the folder open at `fd`, reading through a
// duplicate of it: the stream owns the duplicate (closedir closes it) and
// `fd` stays open. Null with errno on failure, leaving no descriptor behind.
DIR *openDirectoryStream(int fd);

// The one owner of a directory stream: closes it (and the descriptor it reads
// through) when it goes out of scope, leaving errno as it was. reset() closes
// it earlier, so that a walk holds no more streams open than it reads.
struct DirectoryStreamCloser {
    void operator()(DIR *stream) const noexcept;
};
using DirectoryStream = std::unique_ptr<DIR, DirectoryStreamCloser>;
