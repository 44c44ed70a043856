#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// Reads the child's output once, on its way to the emulator, for two things:
//
// Where it may be cut. libvterm 0.1.4 cannot resume an unterminated string
// sequence (OSC, DCS, APC, PM, SOS, i.e. ESC ] / P / _ / ^ / X up to BEL or
// ESC \), a lone trailing ESC or an incomplete UTF-8 character: it drops the
// head of such a string and turns a split character into U+FFFD when the parts
// arrive in separate writes. So those parts are held back until they are
// complete; everything else passes on at once (CSI sequences resume fine).
// What is held stays bounded: a string sequence longer than maxHeldBytes is
// passed on as it stands and the rest of it follows unheld, so a program that
// writes an endless DCS cannot grow our memory. The concatenation of all
// pieces returned always equals the concatenation of the input. In UTF-8 mode
// libvterm does not treat raw bytes 0x80-0x9F as C1 controls, so only the
// 7-bit ESC forms introduce a string here.
//
// What the shell reports about itself: the window title (OSC 0 and OSC 2) and
// the current folder (OSC 7 with a file URL), seen whole however the output
// was split. A folder report is accepted only when its URL names a local path
// by the file-URL rule of PathNames (so a shell on another host, over ssh,
// cannot move a local pane); the report carries that path. Titles lose their
// control characters; both are capped in length. The shell's folder hook
// announces itself with a private OSC (see ZshIntegration) that carries a
// token only that shell was given; it is accepted once, and only with that
// token, so output that merely passes through the terminal (a file shown, a
// remote shell) cannot pretend to be it. With the same token and a request's
// number after it, the hook says that it has carried out that folder request.
//
// Cost: one pass over the bytes. Outside a sequence it jumps from ESC to ESC
// (memchr) and looks at the last few bytes of a piece for a split character;
// inside an OSC it copies at most maxPayloadBytes.
class TerminalOutputScanner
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

    static constexpr qsizetype maxHeldBytes = 64 * 1024;
    static constexpr qsizetype maxPayloadBytes = 8 * 1024;
    static constexpr qsizetype maxTitleLength = 1024;

    TerminalOutputScanner();

    // Appends `bytes` and returns the part that is complete and may go to the
    // emulator now (possibly empty); the reports completed in that part are
    // appended to `reports`.
    QByteArray push(QByteArrayView bytes, QList<Report> &reports);
    // Returns and forgets whatever is held (for a child that has ended).
    QByteArray takeHeld();
    qsizetype heldSize() const { return m_held.size(); }
    // Back to the start of a stream, for a new child.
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
    enum class State {
        Ground,
        Escape,            // after ESC outside a string
        Osc,               // inside an OSC: its payload is read
        OscEscape,         // after ESC inside an OSC
        OtherString,       // inside a DCS, APC, PM or SOS: skipped
        OtherStringEscape, // after ESC inside one of those
    };

    void scan(const char *data, qsizetype from, qsizetype size, qsizetype &holdFrom, QList<Report> &reports);
    void finishOsc(QList<Report> &reports);

    State m_state = State::Ground;
    // The string in progress is too long to hold: it passes on as it comes.
    bool m_passing = false;
    QByteArray m_held; // the sequence or character in progress, from its start
    QByteArray m_payload;
    bool m_overflow = false;
    QString m_hostName;
    QByteArray m_shellHookToken;
    bool m_shellHookAnnounced = false;
};
