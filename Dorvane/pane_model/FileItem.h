#pragma once

#include <QDateTime>
#include <QFlags>
#include <QHashFunctions>
#include <QString>
#include <QStringList>

#include <optional>

// One directory entry as read at one moment: a value that nothing updates
// afterwards; a pane gets fresh values only by listing again.
//
// `url` is the entry's absolute path (the listing's folder + "/" + name, or the
// path the caller gave), never a URL object; it is the item's identity.
// Dates are UTC QDateTimes (views convert to local time when formatting).
struct FileItem {
    // The metadata a load may ask for. Keys the platform has no source for
    // (packages, added-to-folder date, cloud status and sharing) are accepted
    // and always give their absent value.
    enum class ResourceKey : quint32 {
        Name = 1u << 0,
        IsDirectory = 1u << 1,
        IsPackage = 1u << 2,
        IsHidden = 1u << 3,
        FileSize = 1u << 4,
        ContentModificationDate = 1u << 5,
        CreationDate = 1u << 6,
        ContentAccessDate = 1u << 7,
        AddedToDirectoryDate = 1u << 8,
        ContentType = 1u << 9,
        TagNames = 1u << 10,
        IsUbiquitousItem = 1u << 11,
        UbiquitousItemIsDownloading = 1u << 12,
        UbiquitousItemIsUploading = 1u << 13,
        UbiquitousItemDownloadingStatus = 1u << 14,
        UbiquitousItemDownloadingError = 1u << 15,
        UbiquitousItemUploadingError = 1u << 16,
        UbiquitousItemIsShared = 1u << 17,
        UbiquitousSharedItemCurrentUserRole = 1u << 18,
        UbiquitousSharedItemOwnerNameComponents = 1u << 19,
    };
    Q_DECLARE_FLAGS(ResourceKeys, ResourceKey)

    QString url;                          // absolute path; identity
    QString name;                         // the name shown
    bool isDirectory = false;             // a folder, or a symbolic link to one
    bool isPackage = false;               // always false on this platform
    bool isHidden = false;                // the name begins with "."
    qint64 size = 0;                      // bytes; 0 for folders
    std::optional<QDateTime> modifiedAt;  // content modification (mtime)
    std::optional<QDateTime> createdAt;   // birth time, where the file system keeps one
    std::optional<QDateTime> lastOpenedAt; // access time
    std::optional<QDateTime> addedAt;     // never known on this platform
    QString kind;                         // never empty for a loaded item
    QString version;                      // "" (no source on this platform)
    QString comments;                     // xattr user.xdg.comment, white space normalised
    QStringList tags;                     // xattr user.xdg.tags, split at ","
    QString sharedBy;                     // "" (no source on this platform)
    QString iCloudStatus;                 // "" (no source on this platform)
    bool isParentEntry = false;           // only the ".." entry of parent()

    const QString &id() const { return url; }

    // Equal only when every field is equal: a re-listed entry whose metadata
    // changed is a different value with the same identity.
    bool operator==(const FileItem &other) const = default;

    // The twenty keys every listing and the file search ask for.
    static ResourceKeys standardKeys();

    // Reads the entry at the absolute `path` (the entry itself; a symbolic link
    // is not followed except to tell whether it leads to a folder). No value when
    // the entry cannot be read. Never throws.
    static std::optional<FileItem> load(const QString &path, ResourceKeys keys = standardKeys());

    // The ".." entry of `folder` (pointing at its parent), or no value for "/".
    // Reads nothing from disk.
    static std::optional<FileItem> parent(const QString &folder);

    // Splits at every white-space character, drops empty pieces and joins the
    // rest with one blank; text of only white space becomes "".
    static QString normalizedMetadataString(const QString &text);
};

Q_DECLARE_OPERATORS_FOR_FLAGS(FileItem::ResourceKeys)
// Every member is relocatable (implicitly shared Qt values, optionals of them):
// lists of 100,000 items grow by moving memory, not by moving each item.
Q_DECLARE_TYPEINFO(FileItem, Q_RELOCATABLE_TYPE);

size_t qHash(const FileItem &item, size_t seed = 0);
