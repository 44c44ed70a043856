#include "platform/MovingItems.h"

#include "platform/UniqueFd.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Identity = std::pair<dev_t, ino_t>;

std::mutex mutex;
// Each item being moved, with the folder it is in, open.
std::map<Identity, UniqueFd> &moving()
{
    static std::map<Identity, UniqueFd> items;
    return items;
}

Identity identityOf(const struct stat &st)
{
    return {st.st_dev, st.st_ino};
}

// Calls `visit` with the folder open at `fd` and each folder above it, up to
// the root, until it returns true; whether it did.
template <typename Visit>
bool walkUp(int fd, Visit visit)
{
    UniqueFd current(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    for (int depth = 0; current.valid() && depth < 4096; ++depth) {
        struct stat st;
        if (::fstat(current.get(), &st) != 0)
            return false;
        if (visit(identityOf(st)))
            return true;
        UniqueFd parent(::openat(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat pst;
        if (!parent.valid() || ::fstat(parent.get(), &pst) != 0 || identityOf(pst) == identityOf(st))
            return false; // the root
        current = std::move(parent);
    }
    return false;
}

} // namespace

MovingItems::Claim::Claim(Claim &&other) noexcept
    : m_dev(other.m_dev)
    , m_ino(other.m_ino)
    , m_held(std::exchange(other.m_held, false))
{
}

MovingItems::Claim &MovingItems::Claim::operator=(Claim &&other) noexcept
{
    if (this != &other) {
        Claim dropped(std::move(*this));
        m_dev = other.m_dev;
        m_ino = other.m_ino;
        m_held = std::exchange(other.m_held, false);
    }
    return *this;
}

MovingItems::Claim::~Claim()
{
    if (!m_held)
        return;
    UniqueFd folder;
    std::lock_guard lock(mutex);
    const auto it = moving().find({m_dev, m_ino});
    if (it != moving().end()) {
        folder = std::move(it->second); // closed outside the lock
        moving().erase(it);
    }
}

MovingItems::Claim MovingItems::claim(int parentFd, const struct stat &st)
{
    Claim claim;
    UniqueFd folder(::fcntl(parentFd, F_DUPFD_CLOEXEC, 0));
    std::lock_guard lock(mutex);
    if (moving().emplace(identityOf(st), std::move(folder)).second) {
        claim.m_dev = st.st_dev;
        claim.m_ino = st.st_ino;
        claim.m_held = true;
    }
    return claim;
}

MovingItems::Meeting MovingItems::meetsMove(const QByteArray &path, const struct stat &st)
{
    // A copy of the set, so that no file system call runs under the lock.
    std::vector<Identity> items;
    std::vector<UniqueFd> folders;
    {
        std::lock_guard lock(mutex);
        if (moving().empty())
            return Meeting::None;
        for (const auto &[identity, folder] : moving()) {
            items.push_back(identity);
            if (folder.valid())
                folders.emplace_back(::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0));
        }
    }
    const auto isMoving
        = [&](const Identity &identity) { return std::find(items.begin(), items.end(), identity) != items.end(); };
    if (isMoving(identityOf(st)))
        return Meeting::Itself;
    // Inside an item being moved: one of the folders above it is.
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray parent = slash <= 0 ? QByteArray("/") : path.left(slash);
    UniqueFd parentFd(::open(parent.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (parentFd.valid() && walkUp(parentFd.get(), isMoving))
        return Meeting::Inside;
    // Holding an item being moved: it is the folder of one, or above it.
    if (!S_ISDIR(st.st_mode))
        return Meeting::None;
    for (const UniqueFd &folder : folders) {
        if (folder.valid()
            && walkUp(folder.get(), [&](const Identity &identity) { return identity == identityOf(st); }))
            return Meeting::Holds;
    }
    return Meeting::None;
}
