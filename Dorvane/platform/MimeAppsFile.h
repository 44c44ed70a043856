#pragma once

#include "platform/MimeAppsStore.h"

// The user's mimeapps.list on disk.
//
// A write goes to a temporary file beside the file and is renamed over it
// (QSaveFile), so it is whole or not at all. When the file is a symbolic link
// (dotfile managers keep it elsewhere), the write goes to the file the link
// leads to and the link stays a link. The permissions of an existing file
// are kept.
class MimeAppsFile : public MimeAppsStore
{
public:
    // $XDG_CONFIG_HOME/mimeapps.list ($HOME/.config when the variable is
    // unset or not an absolute path), read at each call.
    static QString userFilePath();

    explicit MimeAppsFile(const QString &path = userFilePath());

    QString location() const override { return m_path; }
    Contents read() const override;
    std::optional<QString> write(const std::optional<QByteArray> &bytes) override;

    // The file a write replaces: the path itself, or the end of its chain of
    // symbolic links (which need not exist yet). Removing a linked file
    // empties it instead, so the link keeps working.
    static QString writeTarget(const QString &path);

private:
    QString m_path;
};
