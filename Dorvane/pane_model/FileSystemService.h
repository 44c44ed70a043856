#pragma once

#include "pane_model/FileItem.h"
#include "pane_model/FileSort.h"
#include "platform/FileSystemResult.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// The stateless file-system functions more than one part of the application
// needs: listing a folder, the sort order of a pane, the collision-free name of
// a copy or move target, and turning a typed path into an absolute path.
// Every function may run on any thread.
class FileSystemService
{
public:
    FileSystemService() = delete;

    // The direct entries of `folder` (an absolute path), one level, in the order
    // the file system returns them, "." and ".." left out, and entries whose
    // names begin with "." left out unless `showHidden`. Symbolic links are listed
    // as themselves (dangling ones too); a link to a folder counts as a folder.
    // An entry that vanishes while it is read is left out. When the folder
    // itself cannot be read, the error says why (never an empty list instead).
    static FileSystemResult<QList<FileItem>> contents(const QString &folder, bool showHidden);
    // The same, with each entry's comment and tags read only when
    // `commentsAndTags` (they cost one more system call per entry); without
    // them every item has an empty comment and no tags.
    static FileSystemResult<QList<FileItem>> listing(const QString &folder, bool showHidden, bool commentsAndTags);

    // A stable sort of `items`: folders before files in both directions, then by
    // `key` (see the comparator in the .cpp). `folderSizes` maps a folder's
    // path to its measured size in bytes; only ready sizes belong in it, and a
    // folder without an entry counts as 0 bytes.
    static QList<FileItem> sorted(QList<FileItem> items, FileSort key, bool ascending,
                                  const QHash<QString, qint64> &folderSizes = {});
    // The positions of `items` in the order sorted() gives them (no item is
    // copied or moved).
    static std::vector<qsizetype> sortedOrder(const QList<FileItem> &items, FileSort key, bool ascending,
                                              const QHash<QString, qint64> &folderSizes = {});
    // The same as 4-byte positions (fewer than 2^32 items): what a large
    // listing's index keeps, made without the 8-byte copy.
    static std::vector<quint32> sortedPositions(const QList<FileItem> &items, FileSort key, bool ascending,
                                                const QHash<QString, qint64> &folderSizes = {});

    // The collision-free name of a copy or move target: ItemNaming's rule.
    static QString uniqueDestination(const QString &itemPath, const QString &folder);
    static QString uniqueDestination(const FileItem &item, const QString &folder);

    // The typed `text` as a standardized absolute path: a leading "~" alone or
    // before "/" is the home folder and "~user" that user's home folder; an
    // absolute text stands for itself, a relative one is taken relative to
    // `relativeTo` (empty text gives `relativeTo` itself). Nothing else is
    // expanded. No value for text holding a NUL character. "~user" asks the
    // user database (which may sit on a directory server): call it off the
    // GUI thread.
    static std::optional<QString> expandedURL(const QString &text, const QString &relativeTo);

    // Test seam: when set, called with the folder before every listing; a
    // non-zero errno it returns fails the listing with that error as if opening
    // the folder had failed. Pass {} to remove. Set it only while no listing runs.
    using ListingFailureHook = std::function<int(const QString &folder)>;
    static void setListingFailureHookForTesting(ListingFailureHook hook);
};
