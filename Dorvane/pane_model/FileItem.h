#pragma once

#include <QDateTime>
#include <QFlags>
#include <QHashFunctions>
#include <QSharedData>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

// A date that may be absent, kept in 8 bytes (milliseconds since the epoch)
// instead of the 16 of a std::optional<QDateTime>: a listing holds four per
// entry, and folders of a million entries are real. It reads like the optional
// it stands for: a value is a UTC QDateTime made on each read (no allocation).
class FileDate
{
public:
    FileDate() = default;
    FileDate(std::nullopt_t) {}
    FileDate(const QDateTime &date) : m_ms(date.isValid() ? date.toMSecsSinceEpoch() : invalidMs) {}
    FileDate(const std::optional<QDateTime> &date) : FileDate(date ? FileDate(*date) : FileDate()) {}

    static FileDate fromMSecsSinceEpoch(qint64 ms)
    {
        FileDate date;
        date.m_ms = std::max(ms, invalidMs + 1);
        return date;
    }
    // The milliseconds since the epoch, or `absent` when there is no date.
    qint64 msecsOr(qint64 absent) const
    {
        return m_ms == absentMs ? absent : (m_ms == invalidMs ? value().toMSecsSinceEpoch() : m_ms);
    }

    bool has_value() const { return m_ms != absentMs; }
    explicit operator bool() const { return has_value(); }
    QDateTime value() const { return m_ms == invalidMs ? QDateTime() : QDateTime::fromMSecsSinceEpoch(m_ms, Qt::UTC); }
    QDateTime operator*() const { return value(); }
    operator std::optional<QDateTime>() const { return has_value() ? std::optional<QDateTime>(value()) : std::nullopt; }

    // `date->toMSecsSinceEpoch()` as with the optional.
    struct Arrow {
        QDateTime date;
        const QDateTime *operator->() const { return &date; }
    };
    Arrow operator->() const { return {value()}; }

    friend bool operator==(const FileDate &a, const FileDate &b) = default;
    friend bool operator==(const FileDate &a, std::nullopt_t) { return !a.has_value(); }

private:
    static constexpr qint64 absentMs = std::numeric_limits<qint64>::min();
    static constexpr qint64 invalidMs = std::numeric_limits<qint64>::min() + 1;
    qint64 m_ms = absentMs;
};

// A value that is empty for almost every entry, kept in 8 bytes: null when
// empty, else a shared copy of the value. Copies share it; setting a new value
// replaces it.
template <typename Value>
class SparseValue
{
public:
    bool isEmpty() const { return !m_data; }
    Value value() const { return m_data ? m_data->value : Value(); }

protected:
    void set(const Value &value) { m_data = value.isEmpty() ? nullptr : new Data{{}, value}; }
    void reset() { m_data.reset(); }

private:
    struct Data : QSharedData {
        Value value;
    };
    QExplicitlySharedDataPointer<const Data> m_data;
};

// A text that is empty for almost every entry (comments), or shared by many
// (kinds), kept in 8 bytes instead of the 24 of a QString. Reads as a QString.
class FileText : public SparseValue<QString>
{
public:
    FileText() = default;
    FileText(const QString &text) { set(text); }
    FileText(const char *text) { set(QString::fromUtf8(text)); }
    FileText &operator=(const QString &text)
    {
        set(text);
        return *this;
    }
    FileText &operator=(const char *text) { return *this = QString::fromUtf8(text); }

    QString toString() const { return value(); }
    operator QString() const { return value(); }
    std::string toStdString() const { return value().toStdString(); }

    friend bool operator==(const FileText &a, const FileText &b) { return a.value() == b.value(); }
    friend bool operator==(const FileText &a, const QString &b) { return a.value() == b; }
    friend bool operator==(const FileText &a, const char *b) { return a.value() == QString::fromUtf8(b); }
};

inline size_t qHash(const FileText &text, size_t seed = 0)
{
    return qHash(text.toString(), seed);
}

// A text this platform has no source for: always empty, and it takes no room
// in the item (each field gets its own `Field` so that the compiler may lay
// all of them over the item's other members). Reads as an empty QString.
template <int Field>
struct AbsentText {
    bool isEmpty() const { return true; }
    QString toString() const { return QString(); }
    operator QString() const { return QString(); }
    std::string toStdString() const { return {}; }
    friend bool operator==(const AbsentText &, const AbsentText &) { return true; }
    friend bool operator==(const AbsentText &, const QString &text) { return text.isEmpty(); }
    friend bool operator==(const AbsentText &, const char *text) { return !text || !*text; }
};

template <int Field>
size_t qHash(const AbsentText<Field> &, size_t seed = 0)
{
    return qHash(QString(), seed);
}

// A list of tags, empty for almost every entry, kept in 8 bytes instead of
// the 24 of a QStringList. Reads like the QStringList it stands for.
class FileTags : public SparseValue<QStringList>
{
public:
    FileTags() = default;
    FileTags(const QStringList &tags) { set(tags); }
    FileTags &operator=(const QStringList &tags)
    {
        set(tags);
        return *this;
    }

    qsizetype size() const { return value().size(); }
    void clear() { reset(); }
    void append(const QString &tag) { set(value() << tag); }
    QStringList toList() const { return value(); }
    operator QStringList() const { return value(); }
    template <typename Separator>
    QString join(const Separator &separator) const
    {
        return value().join(separator);
    }

    friend bool operator==(const FileTags &a, const FileTags &b) { return a.value() == b.value(); }
    friend bool operator==(const FileTags &a, const QStringList &b) { return a.value() == b; }
};

inline size_t qHash(const FileTags &tags, size_t seed = 0)
{
    return qHash(tags.toList(), seed);
}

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

    QString url;                                      // absolute path; identity
    QString name;                                     // the name shown
    bool isDirectory = false;                         // a folder, or a symbolic link to one
    bool isPackage = false;                           // always false on this platform
    bool isHidden = false;                            // the name begins with "."
    bool isParentEntry = false;                       // only the ".." entry of parent()
    qint64 size = 0;                                  // bytes; 0 for folders
    FileDate modifiedAt;                              // content modification (mtime)
    FileDate createdAt;                               // birth time, where the file system keeps one
    FileDate lastOpenedAt;                            // access time
    FileDate addedAt;                                 // never known on this platform
    FileText kind;                                    // never empty for a loaded item; one shared text per kind
    [[no_unique_address]] AbsentText<0> version;      // "" (no source on this platform)
    FileText comments;                                // xattr user.xdg.comment, white space normalised
    FileTags tags;                                    // xattr user.xdg.tags, split at ","
    [[no_unique_address]] AbsentText<1> sharedBy;     // "" (no source on this platform)
    [[no_unique_address]] AbsentText<2> iCloudStatus; // "" (no source on this platform)

    const QString &id() const { return url; }

    // Sets `url` to `path` and `name` to the end of it from `nameStart` on. The
    // name shares the path's text instead of holding a copy: no allocation of
    // its own, about a sixth of what a large listing holds.
    void setPathAndTrailingName(QString path, qsizetype nameStart);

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

// Every member is relocatable (implicitly shared Qt values, shared pointers,
// integers): lists of 100,000 items grow by moving memory, not item by item.
// Cost model: 120 bytes per item (the flags share one word; the fields with no
// source here take none) plus its path's characters, which its name shares:
// in a listing, two bytes a character in a block of 16 KiB shared with the
// entries listed before and after it (see TextBlocks), else a heap block of its
// own (about 100 bytes for a typical path); kind texts are shared among items
// of one kind.
Q_DECLARE_TYPEINFO(FileItem, Q_RELOCATABLE_TYPE);

size_t qHash(const FileItem &item, size_t seed = 0);
