#pragma once

#include "pane_model/FileItem.h"
#include "pane_model/FileKindResolver.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>
#include <string>

// Reads FileItems from the file system: one statx of the entry itself (and one
// following statx for a symbolic link, to tell whether it leads to a folder),
// the comment and tags from extended attributes (unless left out), and the
// kind from the name.
//
// Keeps caches (kind text per name suffix) and scratch buffers, so it is meant
// to live for a whole listing; it is not thread-safe: one loader per thread.
class FileItemLoader
{
public:
    explicit FileItemLoader(FileItem::ResourceKeys keys = FileItem::standardKeys());

    // The entry `encodedName` (the file name's bytes as on disk) of the folder
    // open as `dirFd`, whose encoded path followed by "/" is `encodedPrefix`; the
    // item gets `path` and `name`. No value when the entry cannot be read (it
    // vanished meanwhile, for instance).
    std::optional<FileItem> load(int dirFd, const QByteArray &encodedPrefix, const char *encodedName, QString path,
                                 QString name);

    // The entry at the absolute `path`.
    std::optional<FileItem> load(const QString &path);

    // Whether the comment and tags are read (true by default). They cost one
    // more call per entry, and only a few views show them: a listing for a
    // pane that shows neither leaves them out.
    void setReadsCommentsAndTags(bool reads) { m_readsCommentsAndTags = reads; }

    // Test seam: false makes every loader read extended attributes by the full
    // path, as on kernels without the calls relative to a folder; true tries
    // those calls again. Process-wide.
    static void setAttributeCallsRelativeForTesting(bool relative);

private:
    class AttributeSource;
    void readExtendedAttributes(AttributeSource &source, FileItem &item);
    // One FileText per kind for the whole listing, so items of a kind share it.
    FileText sharedKind(const QString &kind);

    FileItem::ResourceKeys m_keys;
    bool m_readsCommentsAndTags = true;
    FileKindResolver m_kinds;
    QHash<QString, QString> m_commentByMimeName;
    QHash<QString, FileText> m_sharedKinds;
    QString m_lastKindText;
    FileText m_lastKind;
    QByteArray m_buffer;
    std::string m_path;
};
