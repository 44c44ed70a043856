#pragma once

#include <QByteArrayView>
#include <QString>

class QUrl;

// The path vocabulary of the whole program. Every layer names files and
// folders by path text and applies these rules, each written once here:
//
// - Standard form: "." and ".." resolved by text without touching the disk,
//   repeated and trailing slashes dropped ("/" keeps its slash), symbolic
//   links left as they are. ".." above "/" is "/" itself (cleanPath would keep
//   "/.."). Two locations are the same exactly when their standard texts are
//   equal.
// - Relative text: a caller says what it is relative to by the function it
//   calls. `standardized` keeps it relative (the caller joins it to a folder
//   of its own later); `standardizedFromRoot` takes it below "/" (the panes'
//   locations, which never depend on the process's current folder);
//   `standardizedFromWorkingFolder` takes it against the process's current
//   folder (a path given on a command line, folder-size keys, search roots);
//   `standardizedFromFolder` against a folder the caller names (the folder a
//   second instance was started in).
// - Components: the last component of "/" is "/"; the parent of "/" is "/".
// - File URLs: a URL names a local path when its scheme is "file" and its host
//   is empty, "localhost" or this machine's name (a shell over ssh reports
//   folders of another machine); the path is percent-decoded, must be absolute
//   and hold no NUL, and comes back in standard form. Everything else names
//   no local path (an empty string).
// - Names that are not text: a file name is bytes. A name that is valid UTF-8
//   reads as its text; in one that is not, each byte of a sequence that is not
//   valid reads as a lone low surrogate, U+DC80 to U+DCFF (the byte's value +
//   0xDC00). No valid name decodes to such a code unit, so the path of such an
//   entry differs from every other path, also from a look-alike whose name
//   really holds U+FFFD, and a path of text alone still tells that it names an
//   entry whose name is not text (`holdsUndecodedBytes`). Encoded with
//   QFile::encodeName such a path names the look-alike, never the entry: every
//   command refuses it. `displayed` is its text for the user, with U+FFFD.
//   Texts that come from the outside world (typed, the environment, URLs)
//   follow the same rule where their bytes are at hand.
namespace PathNames {

// The standard form of `path`; a relative path stays relative, "" stays "".
QString standardized(const QString &path);

// The standard form of `path`, a relative path (and "") taken below "/".
QString standardizedFromRoot(const QString &path);

// The standard form of `path`, a relative path taken against `folder` (an
// absolute path). Only a leading "/" makes a path absolute (":name" is relative).
QString standardizedFromFolder(const QString &path, const QString &folder);

// The standard form of `path`, a relative path taken against the process's
// current folder (read on each call).
QString standardizedFromWorkingFolder(const QString &path);

// The process's current folder, decoded by the rule above (QDir::currentPath
// would name a look-alike when it holds a byte that is not UTF-8); "" when
// the kernel cannot say (the folder was removed).
QString workingFolder();

// `folder` + "/" + `name`, without doubling the slash at "/"; not standardized.
QString appending(const QString &folder, const QString &name);

// The last path component ("/" for "/"); trailing slashes are ignored.
QString fileName(const QString &path);

// The standard form of the folder that holds `path` ("/" for "/" and for "/a";
// "" for a relative path of one component).
QString parentPath(const QString &path);

// The extension of a file name by the platform rule: the text after the last
// dot, or "" when the name has no dot, starts with its only dot (".bashrc"),
// ends with a dot, starts with "..", or the would-be extension holds a blank,
// a "/" or a bidirectional control character. "a.tar.gz" has "gz".
QString extension(const QString &name);

// The name without ".extension" (the whole name when the extension is "").
QString deletingExtension(const QString &name);

// True when a file URL's `host` names this machine: empty, "localhost" or
// `machineHostName` (compared without case).
bool isLocalHost(QStringView host, QStringView machineHostName);

// This machine's host name, as file URLs name it.
QString machineHostName();

// The local path a file URL text names ("file://host/path", as a shell
// reports its folder), or "" when it names none. The text is taken as it
// comes: everything after the host is the percent-encoded path.
QString localPathOfFileUrl(QByteArrayView urlText, QStringView machineHostName);

// The local path a parsed file URL names, or "" when it names none.
QString localPathOfFileUrl(const QUrl &url);

// The local path a file URL given as an argument names ("file:///srv/a%20b",
// "file:notes"), or "" when it names none: read as a parsed one is, from the
// argument's bytes (a byte that is not UTF-8 stays that byte), and a relative
// path ("file:notes") taken against `folder` (an absolute path).
QString localPathOfFileUrlArgument(QStringView argument, const QString &folder);

// The file URL of the absolute path `path`, made from its bytes (toDisk), so
// that localPathOfFileUrl gives `path` back. QUrl::fromLocalFile would turn
// a byte that is not UTF-8 into U+FFFD, the path of a look-alike.
QUrl fileUrl(const QString &path);

// The text of a file name or path as read from disk, by the rule above;
// `undecoded`, when given, tells whether it holds a byte that was not text.
QString fromDisk(QByteArrayView bytes, bool *undecoded = nullptr);

// The bytes `path` names on disk: the exact reverse of fromDisk, for reading
// the entry a listed path names (its metadata), never for changing it.
QByteArray toDisk(QStringView path);

// True when `path` holds a byte that was not valid UTF-8 (see above).
bool holdsUndecodedBytes(QStringView path);

// `text` for the user: each byte that was not valid UTF-8 as U+FFFD.
QString displayed(QString text);

} // namespace PathNames
