#include "platform/MovingItems.h"

#include <mutex>
#include <set>
#include <utility>

namespace {

std::mutex mutex;
std::set<std::pair<dev_t, ino_t>> &moving()
{
    static std::set<std::pair<dev_t, ino_t>> items;
    return items;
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
    std::lock_guard lock(mutex);
    moving().erase({m_dev, m_ino});
}

MovingItems::Claim MovingItems::claim(dev_t dev, ino_t ino)
{
    Claim claim;
    std::lock_guard lock(mutex);
    if (moving().insert({dev, ino}).second) {
        claim.m_dev = dev;
        claim.m_ino = ino;
        claim.m_held = true;
    }
    return claim;
}

bool MovingItems::isMoving(dev_t dev, ino_t ino)
{
    std::lock_guard lock(mutex);
    return moving().count({dev, ino}) > 0;
}
