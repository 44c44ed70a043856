#pragma once

#include "pane_model/FileItem.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

// Reads FileItems from the file system: one statx of the entry itself (and one
// following statx for a symbolic link, to tell whether it leads to a folder),
// the comment and tags from extended attributes, and the kind from the name.
//
// Keeps caches (kind text per name suffix) and scratch buffers, so it is meant
// to live for a whole listing; it is not thread-safe: one loader per thread.
class FileItemLoader
{
public:
    explicit FileItemLoader(FileItem::ResourceKeys keys = FileItem::standardKeys());

    // The entry `name` (encoded file name) of the folder open as `dirFd`, whose
    // absolute path is `path`. No value when the entry cannot be read (it
    // vanished meanwhile, for instance).
    std::optional<FileItem> load(int dirFd, const char *encodedName, QString path, QString name);

    // The entry at the absolute `path`.
    std::optional<FileItem> load(const QString &path);

    // The kind text of a non-folder entry named `name`: the MIME comment of the
    // type its name gives, else "EXT file", else "Document".
    QString kindForFileName(const QString &name);

private:
    void readExtendedAttributes(const QByteArray &encodedPath, FileItem &item);

    FileItem::ResourceKeys m_keys;
    QHash<QString, QString> m_kindBySuffix;
    QHash<QString, QString> m_commentByMimeName;
    QByteArray m_buffer;
};
