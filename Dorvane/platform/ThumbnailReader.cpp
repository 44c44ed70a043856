#include "platform/ThumbnailReader.h"

#include "platform/GObjectPtr.h"
#include "platform/PathNames.h"
#include "platform/RegularFile.h"
#include "platform/UniqueFd.h"

#include <QCryptographicHash>
#include <QFile>
#include <QImageReader>
#include <QMimeDatabase>
#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The size folders of the cache and the edge their thumbnails fit, smallest first.
struct CacheFolder {
    const char *name;
    int edge;
};
constexpr std::array<CacheFolder, 4> cacheFolders{
    {{"normal", 128}, {"large", 256}, {"x-large", 512}, {"xx-large", 1024}}};

// Thumbnails in the cache are small PNGs; anything far larger is not one.
constexpr qint64 maxCachedThumbnailBytes = 8ll * 1024 * 1024;

bool isDecodedFormat(const QByteArray &format)
{
    return format == "png" || format == "jpeg" || format == "jpg" || format == "gif" || format == "bmp"
        || format == "webp";
}

// By the exact bytes (see PathNames): a listed file whose name is not text
// shows its own picture, never its look-alike's.
bool statPath(const QString &path, struct stat &st)
{
    const QByteArray native = PathNames::toDisk(path);
    if (native.isEmpty() || native.contains('\0'))
        return false;
    return ::stat(native.constData(), &st) == 0;
}

// `size` fitted into `box` with its aspect kept, never larger than it was.
QSize fitted(const QSize &size, const QSize &box)
{
    if (box.isEmpty() || (size.width() <= box.width() && size.height() <= box.height()))
        return size;
    return size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

// Qt's PNG reader, asked for a smaller size, loses the palette of a 1-bit
// palette picture (Qt 6.4 gives back black and white noise), and QImage::scaled
// would first widen the whole picture to 32 bits a pixel. So a 1-bit picture is
// read at its own size, an eighth of a byte a pixel, and reduced here: each
// pixel of the result is the mean of the source pixels it covers. `target` is
// no larger than `source` in either direction.
QImage shrunkOneBit(const QImage &source, const QSize &target)
{
    const qint64 width = source.width();
    const qint64 height = source.height();
    const int outWidth = target.width();
    const int outHeight = target.height();
    QImage result(target, QImage::Format_ARGB32_Premultiplied);
    if (result.isNull())
        return {};
    const bool lsbFirst = source.format() == QImage::Format_MonoLSB;
    const QList<QRgb> table = source.colorTable();
    const QRgb colours[2]
        = {qPremultiply(table.value(0, qRgb(255, 255, 255))), qPremultiply(table.value(1, qRgb(0, 0, 0)))};

    // The result column of each source column, and how many source columns each covers.
    std::vector<int> column(static_cast<size_t>(width));
    std::vector<qint64> columnWidth(static_cast<size_t>(outWidth), 0);
    for (qint64 x = 0; x < width; ++x) {
        column[size_t(x)] = int(x * outWidth / width);
        ++columnWidth[size_t(column[size_t(x)])];
    }
    std::vector<qint64> ones(static_cast<size_t>(outWidth), 0);
    qint64 rows = 0;
    int outY = 0;
    const auto flush = [&] {
        auto *line = reinterpret_cast<QRgb *>(result.scanLine(outY));
        for (int x = 0; x < outWidth; ++x) {
            const qint64 total = columnWidth[size_t(x)] * rows;
            const qint64 set = ones[size_t(x)];
            const auto mean = [&](int (*channel)(QRgb)) {
                return int((channel(colours[0]) * (total - set) + channel(colours[1]) * set + total / 2) / total);
            };
            line[x] = qRgba(mean(qRed), mean(qGreen), mean(qBlue), mean(qAlpha));
        }
        std::fill(ones.begin(), ones.end(), 0);
        rows = 0;
    };
    for (qint64 y = 0; y < height; ++y) {
        const int rowOut = int(y * outHeight / height);
        if (rowOut != outY) {
            flush();
            outY = rowOut;
        }
        const uchar *bits = source.constScanLine(int(y));
        for (qint64 x = 0; x < width; ++x) {
            const int shift = lsbFirst ? int(x & 7) : int(7 - (x & 7));
            ones[size_t(column[size_t(x)])] += (bits[x >> 3] >> shift) & 1;
        }
        ++rows;
    }
    flush();
    return result;
}

} // namespace

ThumbnailReader::ThumbnailReader() : ThumbnailReader(defaultCacheRoot(), Limits()) {}

ThumbnailReader::ThumbnailReader(QString cacheRoot) : ThumbnailReader(std::move(cacheRoot), Limits()) {}

ThumbnailReader::ThumbnailReader(QString cacheRoot, Limits limits) : m_cacheRoot(std::move(cacheRoot)), m_limits(limits)
{
}

QImage ThumbnailReader::read(const QString &path, int edge) const
{
    QImage cached = readCached(path, edge);
    if (!cached.isNull())
        return cached;
    if (!mayBeImage(path))
        return {};
    return readImage(path, QSize(edge, edge), m_limits);
}

QImage ThumbnailReader::readCached(const QString &path, int edge) const
{
    if (m_cacheRoot.isEmpty() || edge <= 0)
        return {};
    struct stat st {
    };
    if (!statPath(path, st))
        return {};
    const QByteArray uri = fileUri(path);
    if (uri.isEmpty())
        return {};
    Limits cacheLimits = m_limits;
    cacheLimits.maxFileBytes = qMin(cacheLimits.maxFileBytes, maxCachedThumbnailBytes);
    for (size_t i = 0; i < cacheFolders.size(); ++i) {
        // Only folders whose thumbnails are at least as large as asked for
        // (the largest one when none is), so nothing is enlarged.
        if (cacheFolders[i].edge < edge && i + 1 < cacheFolders.size())
            continue;
        const QString file = cachePath(m_cacheRoot, QLatin1String(cacheFolders[i].name), path);
        QImage image = readImage(file, QSize(), cacheLimits);
        if (image.isNull())
            continue;
        // A thumbnail is fresh only for the file it names, as it is now: its
        // modification time (whole seconds) and, where recorded, its size.
        bool mtimeOk = false;
        const qint64 mtime = image.text(QStringLiteral("Thumb::MTime")).trimmed().toLongLong(&mtimeOk);
        if (!mtimeOk || mtime != qint64(st.st_mtim.tv_sec))
            continue;
        if (image.text(QStringLiteral("Thumb::URI")).toUtf8() != uri)
            continue;
        const QString sizeText = image.text(QStringLiteral("Thumb::Size")).trimmed();
        if (!sizeText.isEmpty()) {
            bool sizeOk = false;
            if (sizeText.toLongLong(&sizeOk) != qint64(st.st_size) || !sizeOk)
                continue;
        }
        const QSize target = fitted(image.size(), QSize(edge, edge));
        if (target != image.size())
            image = image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return image;
    }
    return {};
}

QImage ThumbnailReader::readImage(const QString &path, const QSize &box)
{
    return readImage(path, box, Limits());
}

QImage ThumbnailReader::readImage(const QString &path, const QSize &box, const Limits &limits)
{
    struct stat st {
    };
    if (!statPath(path, st) || !S_ISREG(st.st_mode))
        return {};
    if (st.st_size <= 0 || st.st_size > limits.maxFileBytes)
        return {};
    struct stat opened {
    };
    UniqueFd fd = RegularFile::openForReading(path, st, &opened);
    if (!fd.valid() || opened.st_size > limits.maxFileBytes)
        return {};
    QFile file;
    if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return {};
    (void)fd.release(); // the file closes it now
    QImageReader reader(&file);
    reader.setAllocationLimit(limits.allocationLimitMiB);
    reader.setAutoTransform(true);
    if (!isDecodedFormat(reader.format()))
        return {};
    // The box holds the picture as shown, after its orientation is applied.
    QSize fitBox = box;
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        fitBox.transpose();
    const QSize size = reader.size();
    const QImage::Format decodedFormat = reader.imageFormat();
    const bool oneBit = decodedFormat == QImage::Format_Mono || decodedFormat == QImage::Format_MonoLSB;
    const bool scaledByReader = size.isValid() && !fitBox.isEmpty() && !oneBit;
    if (scaledByReader) {
        const QSize target = fitted(size, fitBox);
        if (target != size)
            reader.setScaledSize(target);
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (!scaledByReader && !box.isEmpty()) {
        const QSize target = fitted(image.size(), box);
        if (target == image.size())
            return image;
        if (image.depth() == 1)
            return shrunkOneBit(image, target);
        image = image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

bool ThumbnailReader::mayBeImage(const QString &path)
{
    static const QMimeDatabase database;
    const QString type = database.mimeTypeForFile(path, QMimeDatabase::MatchExtension).name();
    return type == QLatin1String("image/png") || type == QLatin1String("image/jpeg")
        || type == QLatin1String("image/gif") || type == QLatin1String("image/bmp")
        || type == QLatin1String("image/webp");
}

QString ThumbnailReader::defaultCacheRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1String("/thumbnails");
}

QByteArray ThumbnailReader::fileUri(const QString &path)
{
    const QByteArray native = PathNames::toDisk(path);
    if (native.isEmpty() || native.contains('\0'))
        return {};
    const GCharPtr uri(g_filename_to_uri(native.constData(), nullptr, nullptr));
    if (!uri)
        return {};
    return QByteArray(uri.get());
}

QString ThumbnailReader::cachePath(const QString &cacheRoot, const QString &sizeFolder, const QString &path)
{
    return cacheRoot + QLatin1Char('/') + sizeFolder + QLatin1Char('/')
        + QString::fromLatin1(QCryptographicHash::hash(fileUri(path), QCryptographicHash::Md5).toHex())
        + QLatin1String(".png");
}
