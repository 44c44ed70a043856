#pragma once

#include <QString>

#include <functional>

class TerminalSession;

// What a pane needs of its shell session: whether a shell runs, starting one
// (or steering the running one) in a folder, changing the shell's folder,
// and a callback for folders the shell reports. The application's pane talks
// to its TerminalSession through this; tests use a fake.
class PaneTerminal
{
public:
    using DirectoryChangeHandler = std::function<void(const QString &folder)>;

    virtual ~PaneTerminal() = default;

    virtual bool isRunning() const = 0;
    // Starts a shell in `folder` when none runs; otherwise the same as changeDirectory().
    virtual void start(const QString &folder) = 0;
    // Makes the running shell change to the folder; otherwise nothing. Never starts a shell.
    virtual void changeDirectory(const QString &folder) = 0;
    // Replaces the handler called (on the GUI thread) with each folder the shell reports.
    virtual void setDirectoryChangeHandler(DirectoryChangeHandler handler) = 0;

    // The session the terminal view shows, or nullptr when there is none (a fake).
    virtual TerminalSession *session() const { return nullptr; }
};
