#pragma once

#include "platform/MimeAppsList.h"
#include "platform/MimeAppsStore.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

// Reads and writes the two settings of the user's mimeapps.list that decide
// which application opens folders:
//   the folder handler   "[Default Applications]" key "inode/directory": the
//                        first desktop id of the value; of several such
//                        lines the last one counts;
//   the preferred viewer "[Added Associations]" key "inode/directory": the
//                        first id of the list, where the desktop looks when
//                        no default is set.
// Keys are compared exactly ("INODE/DIRECTORY" is another key). Every other
// line of the file keeps its bytes.
//
// A change is two writes, viewer first, each replacing the whole file at
// once and read back to check it. When either fails, the exact bytes the file
// had before (or its absence) are written back.
class FolderAssociationPreferences
{
public:
    static const QString folderType;    // "inode/directory"
    static const QString handlerGroup;  // "Default Applications"
    static const QString viewerGroup;   // "Added Associations"

    enum class PreferenceError {
        couldNotSaveFileViewerPreference,
        couldNotSaveLaunchServicesPreference,
    };

    struct Failure
    {
        PreferenceError error = PreferenceError::couldNotSaveFileViewerPreference;
        // The file and what went wrong with it.
        QString location;
        QString reason;
        // The file holds what it held before the request.
        bool restored = true;

        // One or two sentences for the user, without a leading capital
        // (they follow "Could not change the folder viewer: ").
        QString description() const;
    };

    explicit FolderAssociationPreferences(std::shared_ptr<MimeAppsStore> store);

    MimeAppsStore &store() const { return *m_store; }

    // The current file (empty when missing or unreadable: reading never fails).
    MimeAppsList document() const;
    // The entries of the handler group, in file order.
    QList<MimeAppsList::Entry> launchServicesHandlers() const;
    std::optional<QString> preferredFileViewerBundleIdentifier() const;

    // The handler an entry names: its first id when the key is the folder type
    // and the value names one; nothing otherwise.
    static std::optional<QString> folderHandlerBundleIdentifier(const MimeAppsList::Entry &entry);
    // The handler the entries name: the last folder entry that names one.
    static std::optional<QString> folderHandlerBundleIdentifier(const QList<MimeAppsList::Entry> &entries);

    // Drops every folder entry of the handler group and, with an id, appends
    // one naming it.
    static void replacingFolderHandler(MimeAppsList &document, const std::optional<QString> &handler);
    // Puts the viewer first in the viewer list (preferred), or takes it out
    // of the list (the line goes when nothing remains).
    static void replacingFileViewer(MimeAppsList &document, const QString &viewer, bool preferred);

    // Makes `handler` the folder handler (none: no handler entry of the
    // user's) and puts the viewer first in, or takes it out of, the viewer
    // list. Nothing on success.
    std::optional<Failure> setFolderHandlerBundleIdentifier(const std::optional<QString> &handler,
                                                            const QString &viewer, bool preferViewer);

private:
    // Writes and reads back; the reason of a failure.
    std::optional<QString> synchronize(const std::optional<QByteArray> &bytes);
    // Writes the earlier contents back; true when the file holds them again.
    bool restore(const std::optional<QByteArray> &bytes);

    std::shared_ptr<MimeAppsStore> m_store;
};
