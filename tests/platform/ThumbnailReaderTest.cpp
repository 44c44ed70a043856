#include "platform/ThumbnailReader.h"

#include "support/TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs `read` on a thread of its own and gives up waiting after five seconds,
// so a read that blocks fails the test instead of hanging the suite (the
// blocked thread is then left behind on purpose).
std::optional<QImage> readWithin5s(std::function<QImage()> read)
{
    auto task = std::make_shared<std::packaged_task<QImage()>>(std::move(read));
    std::future<QImage> result = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
        return std::nullopt;
    return result.get();
}

void writeImage(const QString &path, const QSize &size, const QColor &color, const char *format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QImageWriter writer(path, format);
    ASSERT_TRUE(writer.write(image)) << path.toStdString();
}

quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), chunk.data());
    const QByteArray body = type + data;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(crc32(body), crc.data());
    return chunk + body + crc;
}

// A valid PNG header for a 30000 x 30000 picture (3.6 GB decoded) with almost no data.
QByteArray enormousPng()
{
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(30000, header.data());
    qToBigEndian<quint32>(30000, header.data() + 4);
    header[8] = 8; // bit depth
    header[9] = 6; // RGBA
    const QByteArray zlib = qCompress(QByteArray(64, '\0')).mid(4);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", zlib)
        + pngChunk("IEND", {});
}

// A thumbnail as desktop thumbnailers write it into the freedesktop cache.
void writeCachedThumbnail(const QString &cacheRoot, const QString &folder, const QString &file, qint64 mtime,
                          const QColor &color)
{
    QDir().mkpath(cacheRoot + QLatin1Char('/') + folder);
    QImage thumbnail(128, 96, QImage::Format_RGB32);
    thumbnail.fill(color);
    thumbnail.setText(QStringLiteral("Thumb::URI"), QString::fromUtf8(ThumbnailReader::fileUri(file)));
    thumbnail.setText(QStringLiteral("Thumb::MTime"), QString::number(mtime));
    ASSERT_TRUE(thumbnail.save(ThumbnailReader::cachePath(cacheRoot, folder, file), "PNG"));
}

qint64 mtimeOf(const QString &path)
{
    struct stat st {
    };
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    return st.st_mtim.tv_sec;
}

class ThumbnailReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_cacheRoot = m_dir.filePath(QStringLiteral("cache/thumbnails"));
    }
    QString path(const char *name) const { return m_dir.filePath(QString::fromUtf8(name)); }

    QTemporaryDir m_dir;
    QString m_cacheRoot;
};

TEST_F(ThumbnailReaderTest, RealImagesAreFittedIntoTheEdgeAndNeverEnlarged)
{
    writeImage(path("wide.png"), QSize(300, 200), Qt::red, "png");
    writeImage(path("photo.jpg"), QSize(200, 400), Qt::green, "jpeg");
    writeImage(path("small.png"), QSize(40, 30), Qt::blue, "png");
    const ThumbnailReader reader{QString()};

    EXPECT_EQ(reader.read(path("wide.png"), 108).size(), QSize(108, 72));
    const QImage photo = reader.read(path("photo.jpg"), 108);
    EXPECT_EQ(photo.size(), QSize(54, 108));
    EXPECT_GT(qGreen(photo.pixel(27, 54)), 200);
    EXPECT_EQ(reader.read(path("small.png"), 108).size(), QSize(40, 30));
    // The preview's read keeps the whole picture with an empty box.
    EXPECT_EQ(ThumbnailReader::readImage(path("wide.png"), QSize()).size(), QSize(300, 200));
}

// A 1-bit palette PNG (as ImageMagick writes a picture of two colours): the
// left half blue, the right half yellow. The test checks that the file really
// is one, since the fault lies in reading exactly that kind.
void writeOneBitPalettePng(const QString &path, const QSize &size)
{
    QImage image(size, QImage::Format_Mono);
    image.setColorTable({qRgb(0, 0, 255), qRgb(255, 255, 0)});
    image.fill(0);
    for (int y = 0; y < size.height(); ++y)
        for (int x = size.width() / 2; x < size.width(); ++x)
            image.setPixel(x, y, 1);
    ASSERT_TRUE(image.save(path, "PNG"));
    const QByteArray header = testfiles::readFile(path).left(26);
    ASSERT_EQ(header.mid(12, 4), "IHDR");
    ASSERT_EQ(int(header[24]), 1) << "bit depth";
    ASSERT_EQ(int(header[25]), 3) << "colour type: palette";
}

TEST_F(ThumbnailReaderTest, OneBitPalettePicturesKeepTheirColoursWhenScaled)
{
    struct Case {
        QSize size;
        int edge;
        QSize expected;
    };
    for (const Case &c : {Case{{300, 200}, 108, {108, 72}}, Case{{256, 256}, 64, {64, 64}},
                          Case{{333, 100}, 128, {128, 38}}, Case{{640, 480}, 250, {250, 187}}}) {
        SCOPED_TRACE(QStringLiteral("%1x%2 in %3").arg(c.size.width()).arg(c.size.height()).arg(c.edge).toStdString());
        const QString file = path("two colours.png");
        writeOneBitPalettePng(file, c.size);
        for (const QImage &image :
             {ThumbnailReader(QString()).read(file, c.edge), ThumbnailReader::readImage(file, QSize(c.edge, c.edge)),
              ThumbnailReader::readImage(file, QSize())}) {
            ASSERT_FALSE(image.isNull());
            if (image.size() != c.size) {
                EXPECT_EQ(image.size(), c.expected);
            }
            const int w = image.width();
            const int h = image.height();
            // Every pixel away from the seam has its half's colour exactly.
            int wrong = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    if (x == w / 2 || x == (w - 1) / 2)
                        continue;
                    const QRgb want = x < w / 2 ? qRgb(0, 0, 255) : qRgb(255, 255, 0);
                    wrong += image.pixel(x, y) != want;
                }
            EXPECT_EQ(wrong, 0) << "of " << w * h << " pixels, first " << std::hex << image.pixel(0, 0) << " and "
                                << image.pixel(w - 1, h - 1);
        }
    }
}

// "bad\xFF.png" shows as "bad\uFFFD.png" like its look-alike: by its listed
// path it gets its own picture and its own cache entry, never the other's.
TEST_F(ThumbnailReaderTest, AFileWhoseNameIsNotTextShowsItsOwnPicture)
{
    const testfiles::RawNameRemoval removal(m_dir.path());
    const QByteArray folder = QFile::encodeName(m_dir.path());
    writeImage(path("red.png"), QSize(40, 30), Qt::red, "png");
    writeImage(path("blue.png"), QSize(40, 30), Qt::blue, "png");
    ASSERT_EQ(::rename(folder + "/red.png", folder + "/bad\xff.png"), 0);
    ASSERT_EQ(::rename(folder + "/blue.png", folder + "/bad\xef\xbf\xbd.png"), 0);
    const QString raw = PathNames::fromDisk(folder + "/bad\xff.png");
    const QString lookAlike = m_dir.filePath(QStringLiteral("bad\uFFFD.png"));

    const ThumbnailReader reader{QString()};
    EXPECT_GT(qRed(reader.read(raw, 108).pixel(10, 10)), 200);
    EXPECT_GT(qBlue(reader.read(lookAlike, 108).pixel(10, 10)), 200);
    EXPECT_GT(qRed(ThumbnailReader::readImage(raw, QSize()).pixel(10, 10)), 200);
    EXPECT_TRUE(ThumbnailReader::fileUri(raw).endsWith("/bad%FF.png")) << ThumbnailReader::fileUri(raw).toStdString();
    EXPECT_TRUE(ThumbnailReader::fileUri(lookAlike).endsWith("/bad%EF%BF%BD.png"));
}

// Whatever the name says, only a regular file holding a picture in one of the
// decoded formats is read, and nothing blocks or takes memory without bound.
TEST_F(ThumbnailReaderTest, FilesThatAreNotPlainImagesFailAtOnce)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("x.png")).constData(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(path("z.jpg")).constData()), 0);
    ASSERT_EQ(::symlink("/dev/null", QFile::encodeName(path("n.png")).constData()), 0);
    testfiles::writeFile(path("y.jpg"), "this is only text, not a JPEG\n");
    testfiles::writeFile(path("empty.png"), {});
    testfiles::writeFile(path("huge.png"), enormousPng());
    testfiles::writeFile(path("drawing.png"), "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>");
    ASSERT_TRUE(QDir().mkdir(path("folder.png")));
    const ThumbnailReader reader{QString()};

    for (const char *name :
         {"x.png", "z.jpg", "n.png", "y.jpg", "empty.png", "huge.png", "drawing.png", "folder.png", "missing.png"}) {
        SCOPED_TRACE(name);
        const QString file = path(name);
        const std::optional<QImage> thumbnail = readWithin5s([&reader, file] { return reader.read(file, 128); });
        ASSERT_TRUE(thumbnail.has_value()) << "the read blocked";
        EXPECT_TRUE(thumbnail->isNull());
        const std::optional<QImage> whole = readWithin5s([file] { return ThumbnailReader::readImage(file, QSize()); });
        ASSERT_TRUE(whole.has_value()) << "the read blocked";
        EXPECT_TRUE(whole->isNull());
    }
}

TEST_F(ThumbnailReaderTest, FilesAboveTheSizeCapAreNotRead)
{
    writeImage(path("photo.png"), QSize(300, 300), Qt::red, "png");
    ThumbnailReader::Limits limits;
    limits.maxFileBytes = QFileInfo(path("photo.png")).size() - 1;
    EXPECT_TRUE(ThumbnailReader(QString(), limits).read(path("photo.png"), 64).isNull());
    limits.maxFileBytes += 1;
    EXPECT_FALSE(ThumbnailReader(QString(), limits).read(path("photo.png"), 64).isNull());
}

// The cache is used only for the file version it was made from; any other
// file falls back to its own content.
TEST_F(ThumbnailReaderTest, TheFreedesktopCacheServesOnlyFreshThumbnails)
{
    const QString photo = path("photo one.png");
    writeImage(photo, QSize(400, 300), Qt::red, "png");
    const QString document = path("paper.pdf");
    testfiles::writeFile(document, "%PDF-1.4 not really\n");
    const ThumbnailReader reader(m_cacheRoot);

    writeCachedThumbnail(m_cacheRoot, QStringLiteral("normal"), photo, mtimeOf(photo), Qt::blue);
    writeCachedThumbnail(m_cacheRoot, QStringLiteral("normal"), document, mtimeOf(document), Qt::blue);
    const QImage cached = reader.read(photo, 108);
    EXPECT_EQ(cached.size(), QSize(108, 81));
    EXPECT_GT(qBlue(cached.pixel(50, 40)), 200);
    EXPECT_GT(qBlue(reader.read(document, 108).pixel(10, 10)), 200);

    // A request larger than the "normal" size skips it (nothing is enlarged)
    // and decodes the file.
    EXPECT_GT(qRed(reader.read(photo, 200).pixel(10, 10)), 200);

    // Stale: the file changed after the thumbnail was made.
    writeCachedThumbnail(m_cacheRoot, QStringLiteral("normal"), photo, mtimeOf(photo) - 10, Qt::blue);
    writeCachedThumbnail(m_cacheRoot, QStringLiteral("normal"), document, mtimeOf(document) - 10, Qt::blue);
    EXPECT_GT(qRed(reader.read(photo, 108).pixel(10, 10)), 200);
    EXPECT_TRUE(reader.read(document, 108).isNull());

    // The cache is only read.
    EXPECT_EQ(testfiles::entries(m_cacheRoot + QStringLiteral("/normal")).size(), 2);
    EXPECT_FALSE(QFileInfo::exists(m_cacheRoot + QStringLiteral("/large")));
}

} // namespace
