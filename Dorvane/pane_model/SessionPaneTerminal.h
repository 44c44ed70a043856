#pragma once

#include "pane_model/PaneTerminal.h"

#include <memory>

class TerminalSession;

// The application's pane terminal: a TerminalSession of its own, made with the
// pane and kept for the pane's whole life.
class SessionPaneTerminal final : public PaneTerminal
{
public:
    SessionPaneTerminal();
    ~SessionPaneTerminal() override;

    bool isRunning() const override;
    void start(const QString &folder) override;
    void changeDirectory(const QString &folder) override;
    void setDirectoryChangeHandler(DirectoryChangeHandler handler) override;
    TerminalSession *session() const override { return m_session.get(); }

private:
    std::unique_ptr<TerminalSession> m_session;
};
