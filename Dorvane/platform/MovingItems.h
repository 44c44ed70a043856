#pragma once

#include <QByteArray>

#include <sys/stat.h>
#include <sys/types.h>

// The items this program is moving right now, by identity (device and
// inode), with the folder each is in. A second operation on one of them, on
// an item inside one or on a folder that holds one, is refused at once: it
// would copy the item a second time (or half of it) and then find its
// original gone.
class MovingItems
{
public:
    MovingItems() = delete;

    // Held while the item is moved; lets go when destroyed.
    class Claim
    {
    public:
        Claim() = default;
        Claim(const Claim &) = delete;
        Claim &operator=(const Claim &) = delete;
        Claim(Claim &&other) noexcept;
        Claim &operator=(Claim &&other) noexcept;
        ~Claim();

        bool held() const { return m_held; }

    private:
        friend class MovingItems;
        dev_t m_dev = 0;
        ino_t m_ino = 0;
        bool m_held = false;
    };

    // Claims the item `st`, in the folder open at `parentFd`, for a move;
    // not held when another operation moves it.
    static Claim claim(int parentFd, const struct stat &st);
    enum class Meeting { None, Itself, Inside, Holds };
    // Whether the item at the absolute `path` (looked at as `st`) is being
    // moved, lies inside an item being moved or holds one. Costs a walk up
    // the folders of `path`, and one up those of each item being moved
    // (there are few); nothing when no move runs.
    static Meeting meetsMove(const QByteArray &path, const struct stat &st);
};
