#pragma once

#include <QString>

// The one textual form of a folder or entry location inside the pane model:
// an absolute path with "." and ".." resolved by text, no repeated or
// trailing slash (except "/" itself), symbolic links left as they are.
// Two locations are the same exactly when their texts are equal.
namespace PanePath {

// The standard form of `path`. A relative text is taken relative to "/",
// never to the process's current folder; ".." above "/" stays at "/".
QString standardized(const QString &path);

// The standard form of the folder that holds `path` ("/" for "/" itself).
QString parentOf(const QString &path);

// The last component of `path` ("" for "/").
QString lastComponent(const QString &path);

} // namespace PanePath
