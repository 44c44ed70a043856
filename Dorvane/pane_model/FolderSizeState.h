#pragma once

#include <QtGlobal>

#include <optional>

// What a pane shows for one folder's size: a measured byte count, a measurement
// that is still running, or a measurement that gave no size. Two values are equal
// when they have the same kind and, for Ready, the same byte count.
class FolderSizeState
{
public:
    enum class Kind { Ready, Calculating, Unavailable };

    static constexpr FolderSizeState ready(qint64 bytes) { return FolderSizeState(Kind::Ready, bytes); }
    static constexpr FolderSizeState calculating() { return FolderSizeState(Kind::Calculating, 0); }
    static constexpr FolderSizeState unavailable() { return FolderSizeState(Kind::Unavailable, 0); }

    // A measurement's outcome as a state: a byte count is Ready, no size is Unavailable.
    static constexpr FolderSizeState fromResult(std::optional<qint64> bytes)
    {
        return bytes ? ready(*bytes) : unavailable();
    }

    constexpr Kind kind() const { return m_kind; }
    constexpr bool isReady() const { return m_kind == Kind::Ready; }
    constexpr bool isCalculating() const { return m_kind == Kind::Calculating; }
    // The byte count of a Ready state; 0 for the other kinds.
    constexpr qint64 bytes() const { return m_bytes; }

    friend constexpr bool operator==(const FolderSizeState &, const FolderSizeState &) = default;

private:
    constexpr FolderSizeState(Kind kind, qint64 bytes) : m_kind(kind), m_bytes(bytes) {}

    Kind m_kind;
    qint64 m_bytes; // always 0 unless Ready, so the defaulted equality is exact
};
