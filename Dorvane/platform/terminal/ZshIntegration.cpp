/*
 * Sets up zsh in the terminal's shell so that the program can later change the shell's folder.
 * prepare() picks a folder only this user can enter, writes the zsh start-up files there, and
 * makes a random token and a request file name for this instance. environment() then points
 * ZDOTDIR at that folder and passes the request path and token to the child, keeping the user's
 * own ZDOTDIR in a separate variable. writeRequest() writes a folder and a rising serial to the
 * request file, which the shell's SIGURG trap reads before it answers with an escape sequence
 * carrying the token and serial. The destructor removes the request file.
 */
#include "platform/terminal/ZshIntegration.h"

#include "platform/PathNames.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Request files of shells whose Quillon ended without removing them (a
// crash) are removed after this long. Removing a live one does no harm: each
// request writes the whole file again before the shell is told to read it.
constexpr qint64 staleRequestSeconds = 7 * 24 * 3600;

// Everything is defined here, in the first file zsh reads and before any file
// of the user's, so that no alias or option of the user's changes how it is
// read; the functions run under `emulate -L zsh` and call builtins by name,
// so that a user's `cd` or `read` function is not used either.
const char zshEnv[] = R"ZSH(# Written by Quillon for the shell in its panes, and rewritten when it differs.
# zsh reads this folder's start-up files instead of the user's. Each gives zsh
# back the user's own ZDOTDIR, runs the user's file of the same name and then
# lets zsh read the next file from here again. After the user's .zlogin a hook
# is installed through which Quillon changes the shell's folder: on SIGURG it
# reads the folder from a file only Quillon writes and runs `cd --` with it,
# at once at an empty primary prompt, otherwise once the line editor waits at
# the next empty prompt. Each request (it has a number) is carried out once.
typeset -gH _quillon_dir=$ZDOTDIR
typeset -gH _quillon_request=${QUILLON_SHELL_REQUEST-}
typeset -gH _quillon_token=${QUILLON_SHELL_TOKEN-}
typeset -giH _quillon_user_set=${+QUILLON_USER_ZDOTDIR}
typeset -gH _quillon_user=${QUILLON_USER_ZDOTDIR-}
typeset -giH _quillon_cd_due=0
typeset -giH _quillon_done=0
typeset -giH _quillon_wake=-1
unset QUILLON_SHELL_REQUEST QUILLON_SHELL_TOKEN QUILLON_USER_ZDOTDIR

# Before a file of the user's: the user's ZDOTDIR (or none).
_quillon_user_step() {
  builtin emulate -L zsh
  if (( _quillon_user_set )); then
    ZDOTDIR=$_quillon_user
  else
    unset ZDOTDIR
  fi
}

# After a file of the user's: remember what ZDOTDIR it left, read on from here.
# A file that turned RCS off ends the start-up: the user's ZDOTDIR stays and
# no hook is installed.
_quillon_our_step() {
  if [[ ! -o rcs ]]; then
    builtin unfunction _quillon_user_step _quillon_our_step _quillon_install
    unset _quillon_dir _quillon_user _quillon_user_set _quillon_token
    return 0
  fi
  builtin emulate -L zsh
  _quillon_user_set=${+ZDOTDIR}
  _quillon_user=${ZDOTDIR-}
  ZDOTDIR=$_quillon_dir
}

# Reads the request into the caller's `folder` and `serial`; true when it is
# one not carried out yet. Quillon gives the signal again until it hears that
# the request was carried out, and that word may still be on its way when the
# user has moved on with a cd of their own: the same request again is no
# reason to move.
_quillon_read_request() {
  { IFS= builtin read -r -d '' folder && IFS= builtin read -r -d '' serial } < "$_quillon_request" 2>/dev/null || return 1
  [[ $folder == /* && $serial == <-> ]] && (( serial > _quillon_done ))
}

# Changes to the requested folder. The file's text is used only as the one
# argument of cd. Then the shell says which request it has carried out (its
# number, with the token): a folder it reports after that is where it went
# or where the user took it since, not where it was before the request.
_quillon_change_folder() {
  builtin emulate -L zsh
  _quillon_cd_due=0
  local folder= serial=
  _quillon_read_request || return 1
  _quillon_done=$serial
  builtin cd -- "$folder" 2>/dev/null
  local cd_status=$?
  builtin print -rn -- $'\e]7757;'"$_quillon_token;$serial"$'\a'
  return $cd_status
}

_quillon_run_precmd() {
  local _quillon_hook
  for _quillon_hook in precmd "${precmd_functions[@]}"; do
    if [[ $_quillon_hook != _quillon_precmd ]] && (( ${+functions[$_quillon_hook]} )); then
      "$_quillon_hook"
    fi
  done
}

# Called from the trap while the line editor waits for a key. Only at an empty
# primary prompt with no keys pending; then the prompt is drawn anew.
_quillon_folder_widget() {
  builtin emulate -L zsh
  [[ $CONTEXT == start && -z $BUFFER && -z $PREBUFFER ]] || return 0
  (( PENDING == 0 )) || return 0
  local folder= serial=
  if ! _quillon_read_request; then
    _quillon_cd_due=0
    return 0
  fi
  # What the user's chpwd hooks print goes above a prompt drawn anew below it;
  # otherwise the prompt is redrawn where it is.
  local invalidated=0
  if (( ${+functions[chpwd]} || ${#chpwd_functions} )); then
    builtin zle -I
    invalidated=1
  fi
  _quillon_change_folder || return 0
  _quillon_run_precmd
  (( invalidated )) || builtin zle reset-prompt
  return 0
}

# Keys typed ahead while a command ran or the shell read its start-up files
# wait in the terminal: they were typed where the shell is now, so the folder
# change waits until they have run. Before the line editor reads them the
# terminal shows the shell only whole lines, not half a line, so a change that
# became due outside the line editor is made by the line editor itself, once
# it has read every key typed ahead and waits for the next: a handler on a
# descriptor that is always readable runs then, and only then (the line editor
# reads the terminal first).
_quillon_wake_widget() {
  builtin emulate -L zsh
  _quillon_disarm
  (( _quillon_cd_due )) && _quillon_folder_widget
  return 0
}

_quillon_arm() {
  builtin emulate -L zsh
  [[ -o zle ]] || return 1
  (( _quillon_wake >= 0 )) && return 0
  exec {_quillon_wake}</dev/null || { _quillon_wake=-1; return 1 }
  if ! builtin zle -F -w $_quillon_wake _quillon_wake_widget 2>/dev/null; then
    _quillon_disarm
    return 1
  fi
  return 0
}

_quillon_disarm() {
  builtin emulate -L zsh
  (( _quillon_wake >= 0 )) || return 0
  builtin zle -F $_quillon_wake 2>/dev/null
  exec {_quillon_wake}<&-
  _quillon_wake=-1
}

# Without the line editor, whole lines typed ahead at least are seen.
_quillon_typed_ahead() {
  builtin zmodload zsh/zselect 2>/dev/null || return 1
  builtin zselect -t 0 -r 0 2>/dev/null
}

_quillon_precmd() {
  (( _quillon_cd_due )) || return 0
  if ! _quillon_arm && ! _quillon_typed_ahead; then
    _quillon_change_folder
  fi
  return 0
}

_quillon_install() {
  builtin emulate -L zsh
  # The trap is set inside a function: it must outlive it.
  builtin setopt no_local_traps
  builtin unfunction _quillon_user_step _quillon_our_step _quillon_install
  unset _quillon_dir _quillon_user _quillon_user_set
  if [[ ! -o interactive || -z $_quillon_request || -z $_quillon_token ]]; then
    unset _quillon_token
    return 0
  fi
  TRAPURG() {
    _quillon_cd_due=1
    if builtin zle; then
      builtin zle _quillon_folder_widget
    else
      _quillon_arm
    fi
    return 0
  }
  builtin zle -N _quillon_folder_widget
  builtin zle -N _quillon_wake_widget
  precmd_functions=(_quillon_precmd "${precmd_functions[@]}")
  builtin print -rn -- $'\e]7757;'"$_quillon_token"$'\a'
}

_quillon_user_step
if [[ -r ${ZDOTDIR:-$HOME}/.zshenv ]]; then
  builtin source "${ZDOTDIR:-$HOME}/.zshenv"
fi
_quillon_our_step
)ZSH";

// Builds the text shared by .zprofile, .zshrc and .zlogin: give zsh back the user's ZDOTDIR, then
// source the user's file of the same name if it is readable. The caller appends the step that
// follows it; for example, userStep(".zshrc") sources "${ZDOTDIR:-$HOME}/.zshrc".
QByteArray userStep(const char *name)
{
    return QByteArray("# Written by Quillon; see .zshenv here.\n"
                      "_quillon_user_step\n"
                      "if [[ -r ${ZDOTDIR:-$HOME}/")
        + name + " ]]; then\n  builtin source \"${ZDOTDIR:-$HOME}/" + name + "\"\nfi\n";
}

// A folder (not a link) of this user's that others cannot enter; one whose
// mode lets others in is closed first.
bool isPrivateFolder(const QByteArray &path)
{
    // lstat rather than stat, so a symbolic link is refused instead of followed; the owner must be
    // the effective user.
    struct stat st;
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // 077 covers the group and other permission bits; when none is set, only the owner can enter.
    if ((st.st_mode & 077) == 0)
        return true;
    // The mode is read again after chmod, so the result reflects what is on disk rather than the
    // call's return value alone.
    return ::chmod(path.constData(), 0700) == 0 && ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && (st.st_mode & 077) == 0;
}

// Makes `path` (mode 0700) unless it exists; true when it then is a folder of
// ours that only we can enter.
bool makePrivateFolder(const QString &path)
{
    const QByteArray bytes = PathNames::toDisk(path);
    // EEXIST is accepted because an existing folder is still good if isPrivateFolder approves it;
    // any other mkdir error fails.
    if (::mkdir(bytes.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return isPrivateFolder(bytes);
}

// Takes four bytes from each 32-bit draw of the system generator, low byte first; the last draw is
// only partly used when `bytes` is not a multiple of 4. The hex result is twice as long:
// randomHex(16) gives 32 characters.
QByteArray randomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; i += 4) {
        const quint32 value = QRandomGenerator::system()->generate();
        for (int k = 0; k < 4 && i + k < bytes; ++k)
            raw[i + k] = char((value >> (8 * k)) & 0xff);
    }
    return raw.toHex();
}

// An identical file is left untouched. Otherwise QSaveFile writes a temporary file and renames it
// on commit, so zsh never reads half a file. A file that cannot be opened for reading counts as
// different.
bool writeFileIfDifferent(const QString &path, const QByteArray &content)
{
    QFile current(path);
    if (current.open(QIODevice::ReadOnly) && current.readAll() == content)
        return true;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(content);
    return file.commit();
}

void removeStaleRequests(const QString &folder)
{
    // The cutoff is now minus seven days; any file named request-* last modified before it is
    // removed, including hidden ones.
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-staleRequestSeconds);
    const QFileInfoList entries
        = QDir(folder).entryInfoList({QStringLiteral("request-*")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (entry.lastModified().toUTC() < cutoff)
            QFile::remove(entry.filePath());
    }
}

} // namespace

// Removes only this instance's request file; the name is empty when prepare() never succeeded.
ZshIntegration::~ZshIntegration()
{
    if (!m_requestFile.isEmpty())
        QFile::remove(m_requestFile);
}

QStringList ZshIntegration::startupFileNames()
{
    return {QStringLiteral(".zshenv"), QStringLiteral(".zprofile"), QStringLiteral(".zshrc"),
            QStringLiteral(".zlogin")};
}

// .zshenv is the whole script. .zprofile and .zshrc hand control back with _quillon_our_step,
// while .zlogin, the last file zsh reads at start-up, ends with _quillon_install. Any other name
// gives an empty array.
QByteArray ZshIntegration::startupFile(const QString &name)
{
    if (name == QLatin1String(".zshenv"))
        return QByteArray(zshEnv);
    if (name == QLatin1String(".zprofile"))
        return userStep(".zprofile") + "_quillon_our_step\n";
    if (name == QLatin1String(".zshrc"))
        return userStep(".zshrc") + "_quillon_our_step\n";
    if (name == QLatin1String(".zlogin"))
        return userStep(".zlogin") + "_quillon_install\n";
    return {};
}

QString ZshIntegration::privateFolder()
{
    // XDG_RUNTIME_DIR is used only when it is absolute, exists as a directory owned by this user,
    // and has no group or other permission bits.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    struct stat st;
    if (runtime.startsWith(QLatin1Char('/')) && ::stat(PathNames::toDisk(runtime).constData(), &st) == 0
        && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0) {
        const QString folder = QDir::cleanPath(runtime) + QStringLiteral("/quillon-zsh");
        if (makePrivateFolder(folder))
            return folder;
    }
    // The fallback is XDG_CACHE_HOME if it is absolute, else $HOME/.cache. With no absolute HOME
    // the result is empty, which makes prepare() fail.
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!cache.startsWith(QLatin1Char('/'))) {
        const QString home = qEnvironmentVariable("HOME");
        if (!home.startsWith(QLatin1Char('/')))
            return {};
        cache = home + QStringLiteral("/.cache");
    }
    cache = QDir::cleanPath(cache);
    const QByteArray cacheBytes = PathNames::toDisk(cache);
    // The cache folder and its "quillon" child are made with mode 0700 when missing but are not
    // checked further; only the final "zsh" folder must pass isPrivateFolder.
    if (::mkdir(cacheBytes.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    const QString parent = cache + QStringLiteral("/quillon");
    const QByteArray parentBytes = PathNames::toDisk(parent);
    if (::mkdir(parentBytes.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    const QString folder = parent + QStringLiteral("/zsh");
    return makePrivateFolder(folder) ? folder : QString();
}

// Must succeed before environment() or writeRequest() change anything; until then both pass
// through unchanged or return 0.
bool ZshIntegration::prepare()
{
    const QString folder = privateFolder();
    if (folder.isEmpty())
        return false;
    for (const QString &name : startupFileNames()) {
        // Stops at the first file that cannot be written, leaving the instance unprepared, since
        // m_folder is set only below.
        if (!writeFileIfDifferent(folder + QLatin1Char('/') + name, startupFile(name)))
            return false;
    }
    // Old request files are cleared before this instance picks its own name, which exists on disk
    // only after the first writeRequest().
    removeStaleRequests(folder);
    m_folder = folder;
    // A 32-character token, and a request name of "request-" plus 16 hex characters, so each
    // instance has its own file.
    m_token = randomHex(16);
    m_requestFile = folder + QStringLiteral("/request-") + QString::fromLatin1(randomHex(8));
    return true;
}

// Collects entries in a map keyed by name. With duplicate names, emplace keeps the first, and
// entries with no '=' or an empty name are dropped. The result comes out sorted by name.
QStringList ZshIntegration::environment(const QStringList &environment) const
{
    if (!isPrepared())
        return environment;
    // Keyed by the name's UTF-8 bytes: byte order is Unicode code point order.
    std::map<QByteArray, QString> byName;
    for (const QString &entry : environment) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (eq > 0)
            byName.emplace(entry.left(eq).toUtf8(), entry);
    }
    // An inherited copy is dropped first, so the variable is present only when ZDOTDIR itself was
    // set; the shell tells unset from empty with ${+...}.
    byName.erase(userZdotdirVariable);
    const auto user = byName.find("ZDOTDIR");
    if (user != byName.end()) {
        // Everything after "ZDOTDIR=", possibly empty, which still counts as set.
        const QString value = user->second.mid(int(std::strlen("ZDOTDIR=")));
        byName.insert_or_assign(userZdotdirVariable, QLatin1String(userZdotdirVariable) + QLatin1Char('=') + value);
    }
    // Overwrites any user ZDOTDIR so that zsh reads the start-up files of the private folder.
    byName.insert_or_assign("ZDOTDIR", QStringLiteral("ZDOTDIR=") + m_folder);
    byName.insert_or_assign(requestVariable, QLatin1String(requestVariable) + QLatin1Char('=') + m_requestFile);
    byName.insert_or_assign(tokenVariable,
                            QLatin1String(tokenVariable) + QLatin1Char('=') + QString::fromLatin1(m_token));
    QStringList result;
    result.reserve(qsizetype(byName.size()));
    for (const auto &[name, entry] : byName)
        result.append(entry);
    return result;
}

// Returns the request's serial, or 0 when unprepared, when the folder is empty or when writing
// fails. A serial is never 0, since the shell acts only on a serial above the last it carried out,
// which starts at 0.
quint64 ZshIntegration::writeRequest(const QString &folder)
{
    if (!isPrepared() || folder.isEmpty())
        return 0;
    // m_lastRequest rises only after a successful commit, so a failed write leaves the next
    // attempt the same serial.
    const quint64 serial = m_lastRequest + 1;
    QSaveFile file(m_requestFile);
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    // The file holds the folder's bytes, a NUL, the decimal serial and a NUL, for example "/tmp"
    // NUL "3" NUL; the shell splits them with `read -d ''` and checks for an absolute path and a
    // number.
    file.write(PathNames::toDisk(folder));
    file.write("", 1);
    file.write(QByteArray::number(serial));
    file.write("", 1);
    // The rename on commit replaces the whole file at once, so the shell sees either the old
    // request or the new one.
    if (!file.commit())
        return 0;
    m_lastRequest = serial;
    return serial;
}
