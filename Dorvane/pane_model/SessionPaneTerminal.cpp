/*
 * Forwards each PaneTerminal call to the TerminalSession it makes in its constructor and owns. The
 * directory handler is moved into the session's onDirectoryChange and replaces any earlier one.
 */
#include "pane_model/SessionPaneTerminal.h"

#include "pane_model/TerminalSession.h"

SessionPaneTerminal::SessionPaneTerminal() : m_session(std::make_unique<TerminalSession>()) {}

SessionPaneTerminal::~SessionPaneTerminal() = default;

bool SessionPaneTerminal::isRunning() const
{
    return m_session->isRunning();
}

void SessionPaneTerminal::start(const QString &folder)
{
    m_session->start(folder);
}

void SessionPaneTerminal::changeDirectory(const QString &folder)
{
    m_session->changeDirectory(folder);
}

void SessionPaneTerminal::setDirectoryChangeHandler(DirectoryChangeHandler handler)
{
    m_session->onDirectoryChange = std::move(handler);
}
