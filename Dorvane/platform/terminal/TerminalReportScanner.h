#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// Reads the reports a shell makes about itself out of its output: the window
// title (OSC 0 and OSC 2) and the current folder (OSC 7 with a file URL). The
// scanner keeps its own state, so a report split across pieces of output is
// still seen whole. It only reads; the bytes go to the emulator unchanged.
//
// A folder report is accepted only when its URL names a local path by the
// file-URL rule of PathNames (so a shell on another host, over ssh, cannot
// move a local pane); the report carries that path. Titles lose their control
// characters; both are capped in length.
//
// The shell's folder hook announces itself with a private OSC (see
// ZshIntegration) that carries a token only that shell was given; it is
// accepted once, and only with that token, so output that merely passes
// through the terminal (a file shown, a remote shell) cannot pretend to be it.
// With the same token and a request's number after it, the hook says that it
// has carried out that folder request.
class TerminalReportScanner
{
public:
    struct Report {
        enum class Kind { Title, Directory, ShellHook, RequestDone };
        Kind kind;
        // The title, the local path in standard form, the number of the folder
        // request the hook carried out (RequestDone), empty for ShellHook.
        QString text;
        bool operator==(const Report &other) const = default;
    };

    static constexpr qsizetype maxPayloadBytes = 8 * 1024;
    static constexpr qsizetype maxTitleLength = 1024;

    TerminalReportScanner();

    // Scans the next piece of output; returns the reports completed in it.
    QList<Report> scan(QByteArrayView bytes);
    void reset();

    // The host names a folder report may name; defaults to this machine's.
    void setLocalHostName(const QString &hostName) { m_hostName = hostName; }
    // The token the shell's hook announcement must carry; empty accepts none.
    // Kept by reset(): it belongs to the child, which its owner sets.
    void setShellHookToken(const QByteArray &token)
    {
        m_shellHookToken = token;
        m_shellHookAnnounced = false;
    }

private:
    void finishString(QList<Report> &reports);

    enum class State { Ground, Escape, Osc, OscEscape, OtherString, OtherStringEscape };
    State m_state = State::Ground;
    QByteArray m_payload;
    bool m_overflow = false;
    QString m_hostName;
    QByteArray m_shellHookToken;
    bool m_shellHookAnnounced = false;
};
