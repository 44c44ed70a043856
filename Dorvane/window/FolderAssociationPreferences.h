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
//
// Taking the folder role is remembered (a Taking, kept in Quillon's own
// settings), so that giving it back restores what the file held before,
// the user's own default included, instead of what the system would choose.
class FolderAssociationPreferences
{
public:
    static const QString folderType;   // "inode/directory"
    static const QString handlerGroup; // "Default Applications"
    static const QString viewerGroup;  // "Added Associations"

    enum class PreferenceError {
        couldNotSaveFileViewerPreference,
        couldNotSaveLaunchServicesPreference,
    };

    struct Failure {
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

    // What the file held before Quillon took the folder role and what the
    // taking wrote.
    struct Taking {
        QString location;
        // Absent: there was no file.
        std::optional<QByteArray> before;
        QByteArray written;

        QByteArray encoded() const;
        // Nothing for bytes that are not an encoded taking.
        static std::optional<Taking> decoded(const QByteArray &bytes);

        friend bool operator==(const Taking &, const Taking &) = default;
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

    // Whether the file's folder entries (handler and viewer) still are the
    // ones the taking wrote; when the user has chosen again since, the taking
    // no longer says what to give back.
    static bool isInForce(const Taking &taking, const std::optional<QByteArray> &current);
    // The file with the role given back (absent: no file). When the file is
    // what the taking wrote, exactly the bytes it had before. When it changed
    // since for other types, those changes stay: the lines the taking changed
    // are put back where they were, or, when the changes touch them, the
    // folder entries the file had before are put back at the ends of their
    // groups.
    static std::optional<QByteArray> givenBack(const Taking &taking, const std::optional<QByteArray> &current);

    // Makes `handler` the folder handler (none: no handler entry of the
    // user's) and puts the viewer first in, or takes it out of, the viewer
    // list. Nothing on success.
    std::optional<Failure> setFolderHandlerBundleIdentifier(const std::optional<QString> &handler,
                                                            const QString &viewer, bool preferViewer);

    // Replaces the whole file (absent bytes: no file), checked; on failure the
    // earlier contents are written back. Nothing on success.
    std::optional<Failure> replaceContents(const std::optional<QByteArray> &bytes);

private:
    // Writes and reads back; the reason of a failure.
    std::optional<QString> synchronize(const std::optional<QByteArray> &bytes);
    // Writes the earlier contents back; true when the file holds them again.
    bool restore(const std::optional<QByteArray> &bytes);

    std::shared_ptr<MimeAppsStore> m_store;
};
