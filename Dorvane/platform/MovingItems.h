#pragma once

#include <sys/types.h>

// The items this program is moving right now, by identity (device and
// inode). A second operation on one of them is refused at once: it would
// copy the item a second time and then find its original gone.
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

    // Claims the item for a move; not held when another operation moves it.
    static Claim claim(dev_t dev, ino_t ino);
    // Whether an operation is moving the item.
    static bool isMoving(dev_t dev, ino_t ino);
};
