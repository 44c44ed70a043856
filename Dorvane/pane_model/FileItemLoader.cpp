#include "pane_model/FileItemLoader.h"

#include "platform/PathNames.h"

#include <QFile>
#include <QMimeDatabase>
#include <QMimeType>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr char commentAttribute[] = "user.xdg.comment";
constexpr char tagsAttribute[] = "user.xdg.tags";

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

// The extended-attribute calls relative to an open folder (Linux 6.13). This C
// library has no wrappers for them, so they are made directly; where the
// kernel (or a sandbox) refuses them, the path calls do the same work.
constexpr long getXattrAt = 464;
constexpr long listXattrAt = 465;

struct XattrArgs {
    std::uint64_t value;
    std::uint32_t size;
    std::uint32_t flags;
};

std::atomic<bool> &xattrAtCallsWork()
{
    static std::atomic<bool> works{true};
    return works;
}

bool refusedCall(int error)
{
    return error == ENOSYS || error == EPERM;
}

} // namespace

// Where an entry's extended attributes are read: relative to the open folder
// when the kernel can, which saves walking the whole path again for every entry
// (the statx already walked to it); otherwise by the full path.
class FileItemLoader::AttributeSource
{
public:
    AttributeSource(int dirFd, const QByteArray &encodedPrefix, const char *encodedName, std::string &pathBuffer)
        : m_dirFd(dirFd)
        , m_prefix(encodedPrefix)
        , m_name(encodedName)
        , m_path(pathBuffer)
    {
    }

    ssize_t list(char *buffer, size_t size)
    {
        if (xattrAtCallsWork().load(std::memory_order_relaxed)) {
            const long got = syscall(listXattrAt, m_dirFd, m_name, AT_SYMLINK_NOFOLLOW, buffer, size);
            if (got >= 0 || !refusedCall(errno))
                return ssize_t(got);
            xattrAtCallsWork().store(false, std::memory_order_relaxed);
        }
        return llistxattr(path(), buffer, size);
    }

    ssize_t get(const char *attribute, char *buffer, size_t size)
    {
        if (xattrAtCallsWork().load(std::memory_order_relaxed)) {
            XattrArgs args{std::uint64_t(reinterpret_cast<std::uintptr_t>(buffer)), std::uint32_t(size), 0};
            const long got = syscall(getXattrAt, m_dirFd, m_name, AT_SYMLINK_NOFOLLOW, attribute, &args, sizeof args);
            if (got >= 0 || !refusedCall(errno))
                return ssize_t(got);
            xattrAtCallsWork().store(false, std::memory_order_relaxed);
        }
        return lgetxattr(path(), attribute, buffer, size);
    }

private:
    // Built from the bytes on disk so that a name that is not valid UTF-8
    // still reaches its own entry.
    const char *path()
    {
        if (!m_pathBuilt) {
            m_path.assign(m_prefix.constData(), size_t(m_prefix.size()));
            m_path.append(m_name);
            m_pathBuilt = true;
        }
        return m_path.c_str();
    }

    int m_dirFd;
    const QByteArray &m_prefix;
    const char *m_name;
    std::string &m_path;
    bool m_pathBuilt = false;
};

void FileItemLoader::setAttributeCallsRelativeForTesting(bool relative)
{
    xattrAtCallsWork().store(relative);
}

FileItemLoader::FileItemLoader(FileItem::ResourceKeys keys) : m_keys(keys) {}

std::optional<FileItem> FileItemLoader::load(const QString &path)
{
    if (path.isEmpty() || path.contains(QChar(0)))
        return std::nullopt;
    // A listed path of a name that is not text reads its own entry, not the
    // look-alike that QFile::encodeName would name.
    const QByteArray encoded = PathNames::toDisk(path);
    return load(AT_FDCWD, QByteArray(), encoded.constData(), path, PathNames::displayed(PathNames::fileName(path)));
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
        item.kind = sharedKind(QStringLiteral("Folder"));
    } else if (const char *special = (m_keys & Key::ContentType) ? specialMimeName(mode) : nullptr) {
        QString &comment = m_commentByMimeName[QLatin1String(special)];
        if (comment.isEmpty())
            comment = QMimeDatabase().mimeTypeForName(QLatin1String(special)).comment();
        item.kind = sharedKind(comment.isEmpty() ? QStringLiteral("Document") : comment);
    } else if (m_keys & Key::ContentType) {
        item.kind = sharedKind(m_kinds.kind(item.name));
    } else {
        const QString ext = PathNames::extension(item.name);
        item.kind = sharedKind(ext.isEmpty() ? QStringLiteral("Document") : ext.toUpper() + QStringLiteral(" file"));
    }

    // The extended attributes of the entry itself, never a link's target.
    if (m_readsCommentsAndTags) {
        AttributeSource source(dirFd, encodedPrefix, encodedName, m_path);
        readExtendedAttributes(source, item);
    }
    if (!(m_keys & Key::TagNames))
        item.tags.clear();
    return item;
}

FileText FileItemLoader::sharedKind(const QString &kind)
{
    // Neighbouring entries mostly have the same kind, which the resolver hands
    // out as one shared text; otherwise one hash lookup.
    if (!m_lastKind.isEmpty() && kind.isSharedWith(m_lastKindText))
        return m_lastKind;
    auto it = m_sharedKinds.constFind(kind);
    if (it == m_sharedKinds.constEnd())
        it = m_sharedKinds.insert(kind, FileText(kind));
    m_lastKindText = kind;
    m_lastKind = it.value();
    return m_lastKind;
}

void FileItemLoader::readExtendedAttributes(AttributeSource &source, FileItem &item)
{
    // One listxattr tells which of the two attributes exist; most files have
    // none, so most entries cost this one call.
    if (m_buffer.size() < 1024)
        m_buffer.resize(1024);
    ssize_t listed = source.list(m_buffer.data(), size_t(m_buffer.size()));
    if (listed < 0 && errno == ERANGE) {
        const ssize_t needed = source.list(nullptr, 0);
        if (needed <= 0)
            return;
        m_buffer.resize(needed + 256);
        listed = source.list(m_buffer.data(), size_t(m_buffer.size()));
    }
    if (listed <= 0)
        return;
    bool hasComment = false;
    bool hasTags = false;
    for (const char *p = m_buffer.constData(), *end = p + listed; p < end; p += std::strlen(p) + 1) {
        if (std::strcmp(p, commentAttribute) == 0)
            hasComment = true;
        else if (std::strcmp(p, tagsAttribute) == 0)
            hasTags = true;
    }

    auto read = [&](const char *attribute) -> std::optional<QString> {
        QByteArray value(256, Qt::Uninitialized);
        for (int attempt = 0; attempt < 3; ++attempt) {
            const ssize_t got = source.get(attribute, value.data(), size_t(value.size()));
            if (got >= 0)
                return QString::fromUtf8(value.constData(), got);
            if (errno != ERANGE)
                return std::nullopt;
            const ssize_t needed = source.get(attribute, nullptr, 0);
            if (needed < 0)
                return std::nullopt;
            value.resize(needed + 1);
        }
        return std::nullopt;
    };

    if (hasComment) {
        if (const auto text = read(commentAttribute))
            item.comments = FileItem::normalizedMetadataString(*text);
    }
    if (hasTags) {
        if (const auto text = read(tagsAttribute)) {
            QStringList tags;
            for (const QString &piece : text->split(QLatin1Char(','))) {
                const QString tag = piece.trimmed();
                if (!tag.isEmpty())
                    tags.append(tag);
            }
            item.tags = tags;
        }
    }
}
