#include "pane_model/FileItem.h"

#include "pane_model/FileItemLoader.h"
#include "platform/PathNames.h"
#include "platform/TextBlocks.h"

FileItem::ResourceKeys FileItem::standardKeys()
{
    static const ResourceKeys keys = [] {
        ResourceKeys all;
        for (quint32 bit = 0; bit < 20; ++bit)
            all |= ResourceKey(1u << bit);
        return all;
    }();
    return keys;
}

std::optional<FileItem> FileItem::load(const QString &path, ResourceKeys keys)
{
    if (keys == standardKeys()) {
        // Callers that load item after item (search results) share the caches.
        thread_local FileItemLoader loader;
        return loader.load(path);
    }
    FileItemLoader loader(keys);
    return loader.load(path);
}

// A listing holds one item per entry; a million entries are real. Keep an
// eye on what a new field costs.
static_assert(sizeof(void *) != 8 || sizeof(FileItem) <= 120, "FileItem grew");

void FileItem::setPathAndTrailingName(QString path, qsizetype nameStart)
{
    Q_ASSERT(nameStart >= 0 && nameStart <= path.size());
    // A second reference to the path's block that starts further in. The name
    // ends where the path ends, so it stays NUL-terminated; if it outlives the
    // path it owns the block and may grow into it (see TextBlocks).
    name = TextBlocks::slice(path, nameStart, path.size() - nameStart);
    url = std::move(path);
}

std::optional<FileItem> FileItem::parent(const QString &folder)
{
    const QString location = PathNames::standardizedFromRoot(folder);
    if (location == QLatin1String("/"))
        return std::nullopt;

    FileItem item;
    item.url = PathNames::parentPath(location);
    item.name = QStringLiteral("..");
    item.isDirectory = true;
    item.kind = QStringLiteral("Parent folder");
    item.isParentEntry = true;
    return item;
}

QString FileItem::normalizedMetadataString(const QString &text)
{
    // QString::simplified splits at exactly the Unicode white-space characters
    // (QChar::isSpace) and joins the pieces with one blank.
    return text.simplified();
}

static size_t hashDate(const FileDate &date, size_t seed)
{
    return date ? qHash(date.msecsOr(0), seed) : qHash(-1, seed) ^ 0x5bd1e995u;
}

size_t qHash(const FileItem &item, size_t seed)
{
    // Every field, in declaration order, like equality.
    seed = qHashMulti(seed, item.url, item.name, item.isDirectory, item.isPackage, item.isHidden, item.size);
    seed = hashDate(item.modifiedAt, seed);
    seed = hashDate(item.createdAt, seed);
    seed = hashDate(item.lastOpenedAt, seed);
    seed = hashDate(item.addedAt, seed);
    return qHashMulti(seed, item.kind, item.version, item.comments, item.tags, item.sharedBy, item.iCloudStatus,
                      item.isParentEntry);
}
