#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// Reads small pictures of files for the icon grid, and whole images for the
// preview, without ever trusting the file.
//
// A thumbnail comes from the freedesktop thumbnail cache when it holds a fresh
// one for the file (read only: nothing here ever writes that cache), else from
// decoding the file itself when it is an image.
//
// Every read is guarded, because the grid asks about whatever a folder holds:
// - only regular files are opened (a link is followed to see what it leads
//   to): a FIFO would block the reading thread for ever, a device such as
//   /dev/zero never ends, and merely opening some devices has side effects;
// - the file is opened non-blocking and checked again through its descriptor,
//   so a file swapped for something else between the check and the open is
//   refused too;
// - files above maxFileBytes are not read;
// - only PNG, JPEG, GIF, BMP and WebP are decoded, whatever the name says, and
//   the format is decided from the content (a text file named "y.jpg" fails);
// - decoding is scaled and bounded by QImageReader's allocation limit, so a
//   picture that claims to be enormous fails at once instead of taking
//   gigabytes.
//
// A failure is a null image; nothing is thrown or logged. The functions keep
// no state and may run on any thread at once.
class ThumbnailReader
{
public:
    struct Limits {
        qint64 maxFileBytes = 64ll * 1024 * 1024;
        int allocationLimitMiB = 128;
    };

    // `cacheRoot` is the freedesktop thumbnail folder ($XDG_CACHE_HOME/thumbnails);
    // an empty root reads no cache.
    ThumbnailReader();
    explicit ThumbnailReader(QString cacheRoot);
    ThumbnailReader(QString cacheRoot, Limits limits);

    // A picture of the file at `path` that fits an edge x edge square (never
    // enlarged), or a null image.
    QImage read(const QString &path, int edge) const;

    // The cached thumbnail alone (null when the cache has no fresh one).
    QImage readCached(const QString &path, int edge) const;

    // The file itself decoded to fit `box` (never enlarged; an empty box keeps
    // the image's own size), with its orientation applied. Null when it is not
    // a readable image within the limits. The preview uses this too.
    static QImage readImage(const QString &path, const QSize &box);
    static QImage readImage(const QString &path, const QSize &box, const Limits &limits);

    // Whether the name alone says the file may be an image this reader decodes.
    static bool mayBeImage(const QString &path);

    // $XDG_CACHE_HOME/thumbnails (~/.cache/thumbnails when unset).
    static QString defaultCacheRoot();

    // The URI that names the file in the thumbnail cache (as GLib writes it).
    static QByteArray fileUri(const QString &path);

    // The cache file of `path` in one size folder ("normal", "large", ...).
    static QString cachePath(const QString &cacheRoot, const QString &sizeFolder, const QString &path);

private:
    QString m_cacheRoot;
    Limits m_limits;
};
