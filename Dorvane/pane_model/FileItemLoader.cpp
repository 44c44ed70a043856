#include "pane_model/FileItemLoader.h"

#include "platform/PathNames.h"

#include <QFile>
#include <QMimeDatabase>
#include <QMimeType>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace {

constexpr char kCommentAttribute[] = "user.xdg.comment";
constexpr char kTagsAttribute[] = "user.xdg.tags";

using Key = FileItem::ResourceKey;

FileDate toDate(const struct statx_timestamp &t)
{
    return FileDate::fromMSecsSinceEpoch(qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000);
}

const char *specialMimeName(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "inode/fifo";
    if (S_ISSOCK(mode))
        return "inode/socket";
    if (S_ISCHR(mode))
        return "inode/chardevice";
    if (S_ISBLK(mode))
        return "inode/blockdevice";
    return nullptr;
}

} // namespace

FileItemLoader::FileItemLoader(FileItem::ResourceKeys keys) : m_keys(keys) {}

std::optional<FileItem> FileItemLoader::load(const QString &path)
{
    if (path.isEmpty() || path.contains(QChar(0)))
        return std::nullopt;
    const QByteArray encoded = QFile::encodeName(path);
    return load(AT_FDCWD, QByteArray(), encoded.constData(), path, PathNames::fileName(path));
}

std::optional<FileItem> FileItemLoader::load(int dirFd, const QByteArray &encodedPrefix, const char *encodedName,
                                             QString path, QString name)
{
    unsigned mask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_ATIME | STATX_BTIME;
    struct statx st;
    if (statx(dirFd, encodedName, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, mask, &st) != 0)
        return std::nullopt;

    FileItem item;
    item.url = std::move(path);
    item.name = std::move(name);

    const mode_t mode = st.stx_mode;
    bool isDirectory = S_ISDIR(mode);
    if (S_ISLNK(mode)) {
        // A link to a folder opens as a folder; a dangling link is a plain entry.
        struct statx target;
        if (statx(dirFd, encodedName, AT_NO_AUTOMOUNT, STATX_TYPE, &target) == 0)
            isDirectory = S_ISDIR(target.stx_mode);
    }

    if (m_keys & Key::IsDirectory)
        item.isDirectory = isDirectory;
    item.isHidden = item.name.startsWith(QLatin1Char('.'));
    if ((m_keys & Key::FileSize) && !isDirectory)
        item.size = qint64(st.stx_size);
    if (m_keys & Key::ContentModificationDate)
        item.modifiedAt = toDate(st.stx_mtime);
    if ((m_keys & Key::CreationDate) && (st.stx_mask & STATX_BTIME))
        item.createdAt = toDate(st.stx_btime);
    if (m_keys & Key::ContentAccessDate)
        item.lastOpenedAt = toDate(st.stx_atime);

    if (item.isDirectory) {
        item.kind = QStringLiteral("Folder");
    } else if (const char *special = (m_keys & Key::ContentType) ? specialMimeName(mode) : nullptr) {
        QString &comment = m_commentByMimeName[QLatin1String(special)];
        if (comment.isEmpty())
            comment = QMimeDatabase().mimeTypeForName(QLatin1String(special)).comment();
        item.kind = comment.isEmpty() ? QStringLiteral("Document") : comment;
    } else if (m_keys & Key::ContentType) {
        item.kind = m_kinds.kind(item.name);
    } else {
        const QString ext = PathNames::extension(item.name);
        item.kind = ext.isEmpty() ? QStringLiteral("Document") : ext.toUpper() + QStringLiteral(" file");
    }

    // Extended attributes are read through the path (this C library has no
    // *xattrat calls), built from the bytes on disk so that a name that is not
    // valid UTF-8 still reaches its own entry; the entry itself, never a link's
    // target.
    m_path.assign(encodedPrefix.constData(), size_t(encodedPrefix.size()));
    m_path.append(encodedName);
    readExtendedAttributes(m_path.c_str(), item);
    if (!(m_keys & Key::TagNames))
        item.tags.clear();
    return item;
}

void FileItemLoader::readExtendedAttributes(const char *encodedPath, FileItem &item)
{
    // One listxattr tells which of the two attributes exist; most files have
    // none, so most entries cost this one call.
    if (m_buffer.size() < 1024)
        m_buffer.resize(1024);
    ssize_t listed = llistxattr(encodedPath, m_buffer.data(), size_t(m_buffer.size()));
    if (listed < 0 && errno == ERANGE) {
        const ssize_t needed = llistxattr(encodedPath, nullptr, 0);
        if (needed <= 0)
            return;
        m_buffer.resize(needed + 256);
        listed = llistxattr(encodedPath, m_buffer.data(), size_t(m_buffer.size()));
    }
    if (listed <= 0)
        return;
    bool hasComment = false;
    bool hasTags = false;
    for (const char *p = m_buffer.constData(), *end = p + listed; p < end; p += std::strlen(p) + 1) {
        if (std::strcmp(p, kCommentAttribute) == 0)
            hasComment = true;
        else if (std::strcmp(p, kTagsAttribute) == 0)
            hasTags = true;
    }

    auto read = [&](const char *attribute) -> std::optional<QString> {
        QByteArray value(256, Qt::Uninitialized);
        for (int attempt = 0; attempt < 3; ++attempt) {
            const ssize_t got = lgetxattr(encodedPath, attribute, value.data(), size_t(value.size()));
            if (got >= 0)
                return QString::fromUtf8(value.constData(), got);
            if (errno != ERANGE)
                return std::nullopt;
            const ssize_t needed = lgetxattr(encodedPath, attribute, nullptr, 0);
            if (needed < 0)
                return std::nullopt;
            value.resize(needed + 1);
        }
        return std::nullopt;
    };

    if (hasComment) {
        if (const auto text = read(kCommentAttribute))
            item.comments = FileItem::normalizedMetadataString(*text);
    }
    if (hasTags) {
        if (const auto text = read(kTagsAttribute)) {
            for (const QString &piece : text->split(QLatin1Char(','))) {
                const QString tag = piece.trimmed();
                if (!tag.isEmpty())
                    item.tags.append(tag);
            }
        }
    }
}
