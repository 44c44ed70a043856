#pragma once

#include "platform/MimeAppsStore.h"

#include <QList>

#include <functional>

// A mimeapps.list kept in memory, for tests: it can be made to fail chosen
// writes and counts them.
class MemoryMimeAppsStore : public MimeAppsStore
{
public:
    // Decides the outcome of write number `index` (0 for the first): a reason
    // makes it fail without changing anything.
    using FailurePlan = std::function<std::optional<QString>(int index, const std::optional<QByteArray> &bytes)>;

    explicit MemoryMimeAppsStore(const QString &location, std::optional<QByteArray> bytes = std::nullopt);

    QString location() const override { return m_location; }
    Contents read() const override;
    std::optional<QString> write(const std::optional<QByteArray> &bytes) override;

    const std::optional<QByteArray> &bytes() const { return m_bytes; }
    void setBytes(const std::optional<QByteArray> &bytes) { m_bytes = bytes; }
    // A read error stands for a file that exists but cannot be read.
    void setReadError(const std::optional<QString> &error) { m_readError = error; }
    void setFailurePlan(FailurePlan plan) { m_plan = std::move(plan); }

    // Every write attempted, failed ones included.
    int writeCount() const { return m_writes; }

private:
    QString m_location;
    std::optional<QByteArray> m_bytes;
    std::optional<QString> m_readError;
    FailurePlan m_plan;
    int m_writes = 0;
};
