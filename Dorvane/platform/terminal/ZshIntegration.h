#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// How the pane changes the folder of its zsh without typing anything into it.
//
// The shell starts with ZDOTDIR set to a private folder of ours (mode 0700,
// under $XDG_RUNTIME_DIR or the user's cache folder). Its start-up files give
// zsh back the user's own ZDOTDIR (or leave it unset), run the user's own
// start-up files in zsh's order, and after the last one install a hook:
// TRAPURG reads the requested folder from a request file that only we write
// and changes to it with `cd --`, at once when the line editor sits at an
// empty primary prompt, otherwise once the line editor waits at the next empty
// prompt (after it has read the keys typed ahead), so what the user typed runs
// where it was typed and is never altered. Each request is carried out once:
// the same signal again does nothing. The hook then announces itself once with
// a private OSC that carries this shell's token; until that announcement no
// request is made. After each request it carried out it says so with the same
// OSC and the request's number.
//
// One object per shell: it owns the request file and removes it when it goes.
class ZshIntegration
{
public:
    // The private OSC the hook announces itself with: ESC ] 7757 ; <token> BEL.
    static constexpr int announcementOsc = 7757;

    // Names of the environment variables the start-up files read (and unset
    // before any file of the user's runs).
    static constexpr const char *requestVariable = "QUILLON_SHELL_REQUEST";
    static constexpr const char *tokenVariable = "QUILLON_SHELL_TOKEN";
    static constexpr const char *userZdotdirVariable = "QUILLON_USER_ZDOTDIR";

    ZshIntegration() = default;
    ~ZshIntegration();
    ZshIntegration(const ZshIntegration &) = delete;
    ZshIntegration &operator=(const ZshIntegration &) = delete;

    // Makes the private folder and its start-up files and picks this shell's
    // token and request file. False when the folder cannot be made private
    // (then the shell runs without the hook and gets no folder changes).
    bool prepare();
    bool isPrepared() const { return !m_folder.isEmpty(); }

    // `environment` ("NAME=value", sorted by name) with ZDOTDIR pointing at the
    // private folder and the hook's variables added; a ZDOTDIR the user had is
    // handed over in userZdotdirVariable. Kept sorted by name.
    QStringList environment(const QStringList &environment) const;

    QByteArray token() const { return m_token; }
    QString folder() const { return m_folder; }
    QString requestFile() const { return m_requestFile; }

    // Replaces the request file with `folder` and the request's number (each
    // followed by a NUL), atomically. Returns that number (1 for the first
    // request, then counting up), 0 when nothing was written. Having carried
    // out a request the hook prints the private OSC with the token and the
    // number: ESC ] 7757 ; <token> ; <number> BEL.
    quint64 writeRequest(const QString &folder);

    // The private folder: $XDG_RUNTIME_DIR/quillon-zsh when that is usable,
    // else <cache>/quillon/zsh. Created with mode 0700 when missing; an empty
    // string when it is not a folder of this user's that only they can enter.
    static QString privateFolder();
    // The start-up file zsh reads from the private folder under `name`
    // (".zshenv", ".zprofile", ".zshrc" or ".zlogin").
    static QByteArray startupFile(const QString &name);
    static QStringList startupFileNames();

private:
    QString m_folder;
    QString m_requestFile;
    QByteArray m_token;
    quint64 m_lastRequest = 0;
};
