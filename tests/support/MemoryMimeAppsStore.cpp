/*
 * Serves reads from memory, or the set read error instead. Each write is counted before the
 * failure plan runs, so the plan sees indices 0, 1, 2, and a failure it names leaves the bytes
 * unchanged.
 */
#include "support/MemoryMimeAppsStore.h"

MemoryMimeAppsStore::MemoryMimeAppsStore(const QString &location, std::optional<QByteArray> bytes)
    : m_location(location)
    , m_bytes(std::move(bytes))
{
}

MimeAppsStore::Contents MemoryMimeAppsStore::read() const
{
    if (m_readError)
        return {std::nullopt, m_readError};
    return {m_bytes, std::nullopt};
}

std::optional<QString> MemoryMimeAppsStore::write(const std::optional<QByteArray> &bytes)
{
    const int index = m_writes++;
    if (m_plan) {
        if (std::optional<QString> failure = m_plan(index, bytes))
            return failure;
    }
    m_bytes = bytes;
    return std::nullopt;
}
