#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace testutil {

// Saves an environment variable and restores it (or clears it again) when the
// test scope ends. With a value it is set (std::nullopt clears it) meanwhile.
class ScopedVariable
{
public:
    explicit ScopedVariable(const char *name)
        : m_name(name)
        , m_wasSet(qEnvironmentVariableIsSet(name))
        , m_saved(qgetenv(name))
    {
    }
    ScopedVariable(const char *name, const std::optional<QByteArray> &value) : ScopedVariable(name)
    {
        if (value)
            qputenv(m_name.constData(), *value);
        else
            qunsetenv(m_name.constData());
    }
    ~ScopedVariable()
    {
        if (m_wasSet)
            qputenv(m_name.constData(), m_saved);
        else
            qunsetenv(m_name.constData());
    }
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

private:
    QByteArray m_name;
    bool m_wasSet;
    QByteArray m_saved;
};

} // namespace testutil
