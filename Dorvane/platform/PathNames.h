#pragma once

#include <QString>

// Text rules for the one path form used everywhere: an absolute path cleaned by
// text ("." and ".." resolved without touching the disk, symlinks kept, no
// trailing slash except for "/").
namespace PathNames {

// QDir::cleanPath of the path; "" stays "".
QString standardized(const QString &path);

// `folder` + "/" + `name`, without doubling the slash at "/".
QString appending(const QString &folder, const QString &name);

// The last path component ("/" for "/"); trailing slashes are ignored.
QString fileName(const QString &path);

// The path with its last component removed ("/" for "/" and for "/a").
QString parentPath(const QString &path);

// The extension of a file name by the platform rule: the text after the last
// dot, or "" when the name has no dot, starts with its only dot (".bashrc"),
// ends with a dot, starts with "..", or the would-be extension holds a blank,
// a "/" or a bidirectional control character. "a.tar.gz" has "gz".
QString extension(const QString &name);

// The name without ".extension" (the whole name when the extension is "").
QString deletingExtension(const QString &name);

} // namespace PathNames
