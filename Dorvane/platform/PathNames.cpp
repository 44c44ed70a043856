#include "platform/PathNames.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QUrl>

#include <cerrno>
#include <climits>

#include <unistd.h>

namespace PathNames {

QString standardized(const QString &path)
{
    if (path.isEmpty())
        return path;
    QString clean = QDir::cleanPath(path);
    // ".." above the root is the root itself; cleanPath keeps it ("/..").
    while (clean.startsWith(QLatin1String("/..")) && (clean.size() == 3 || clean.at(3) == QLatin1Char('/')))
        clean = clean.size() == 3 ? QStringLiteral("/") : clean.mid(3);
    return clean;
}

QString standardizedFromRoot(const QString &path)
{
    return standardized(path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path);
}

QString standardizedFromFolder(const QString &path, const QString &folder)
{
    // Only a leading "/" makes a path absolute: QDir also counts ":name" (a Qt
    // resource), which here is a file in `folder`.
    return standardized(path.startsWith(QLatin1Char('/')) ? path : folder + QLatin1Char('/') + path);
}

QString standardizedFromWorkingFolder(const QString &path)
{
    return standardizedFromFolder(path, workingFolder());
}

QString workingFolder()
{
    // getcwd asks the kernel only, never the folder's file system.
    QByteArray buffer(PATH_MAX, Qt::Uninitialized);
    for (;;) {
        if (::getcwd(buffer.data(), size_t(buffer.size())))
            return fromDisk(QByteArrayView(buffer.constData()));
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

QString appending(const QString &folder, const QString &name)
{
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

QString fileName(const QString &path)
{
    qsizetype end = path.size();
    while (end > 1 && path.at(end - 1) == QLatin1Char('/'))
        --end;
    if (end == 1 && path.at(0) == QLatin1Char('/'))
        return QStringLiteral("/");
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'), end - 1);
    return path.mid(slash + 1, end - slash - 1);
}

QString parentPath(const QString &path)
{
    const QString clean = standardized(path);
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return slash == 0 ? QStringLiteral("/") : QString();
    return clean.left(slash);
}

static bool isBidiControl(char16_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

QString extension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1 || name.startsWith(QLatin1String("..")))
        return {};
    const QStringView ext = QStringView(name).mid(dot + 1);
    for (QChar c : ext) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('/') || isBidiControl(c.unicode()))
            return {};
    }
    return ext.toString();
}

QString deletingExtension(const QString &name)
{
    const QString ext = extension(name);
    if (ext.isEmpty())
        return name;
    return name.left(name.size() - ext.size() - 1);
}

bool isLocalHost(QStringView host, QStringView machineHostName)
{
    return host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
        || host.compare(machineHostName, Qt::CaseInsensitive) == 0;
}

QString machineHostName()
{
    return QSysInfo::machineHostName();
}

// The last steps of both URL readers: a decoded path is local only when it is
// absolute and holds no NUL (no file name can hold one).
static QString localPathFromDecoded(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        return {};
    return standardized(path);
}

// An undecoded byte b is the code unit 0xDC00 + b; only bytes from 0x80 on
// can be part of a sequence that is not valid UTF-8.
static constexpr char16_t undecodedFirst = 0xDC80;
static constexpr char16_t undecodedLast = 0xDCFF;

static bool isUndecodedAt(QStringView text, qsizetype i)
{
    const char16_t c = text.at(i).unicode();
    return c >= undecodedFirst && c <= undecodedLast && (i == 0 || !QChar::isHighSurrogate(text.at(i - 1).unicode()));
}

// The length of the valid UTF-8 sequence at the start of `bytes`, or 0 when
// there is none (a stray or missing continuation byte, an overlong form, a
// surrogate, or a value past U+10FFFF).
static qsizetype validSequenceLength(QByteArrayView bytes)
{
    const auto byte = [&](qsizetype i) { return uchar(bytes.at(i)); };
    const uchar first = byte(0);
    if (first < 0x80)
        return 1;
    qsizetype length = 0;
    char32_t value = 0;
    char32_t least = 0;
    if ((first & 0xE0) == 0xC0) {
        length = 2, value = first & 0x1F, least = 0x80;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3, value = first & 0x0F, least = 0x800;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4, value = first & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (bytes.size() < length)
        return 0;
    for (qsizetype i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return length;
}

QString fromDisk(QByteArrayView bytes, bool *undecoded)
{
    if (undecoded)
        *undecoded = false;
    // Almost every name is valid: Qt's decoder then gives no U+FFFD, or only
    // ones the name really holds, which the walk below tells apart.
    QString text = QString::fromUtf8(bytes);
    if (!text.contains(QChar::ReplacementCharacter))
        return text;
    text.clear();
    text.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        const qsizetype length = validSequenceLength(bytes.sliced(i));
        if (length == 0) {
            if (undecoded)
                *undecoded = true;
            text.append(QChar(char16_t(0xDC00 + uchar(bytes.at(i)))));
            ++i;
        } else {
            text.append(QString::fromUtf8(bytes.sliced(i, length)));
            i += length;
        }
    }
    return text;
}

QByteArray toDisk(QStringView path)
{
    if (!holdsUndecodedBytes(path))
        return QFile::encodeName(path.toString());
    QByteArray bytes;
    qsizetype textStart = 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (!isUndecodedAt(path, i))
            continue;
        bytes += path.sliced(textStart, i - textStart).toUtf8();
        bytes += char(path.at(i).unicode() - 0xDC00);
        textStart = i + 1;
    }
    bytes += path.sliced(textStart).toUtf8();
    return bytes;
}

bool holdsUndecodedBytes(QStringView path)
{
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (isUndecodedAt(path, i))
            return true;
    }
    return false;
}

QString displayed(QString text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isUndecodedAt(text, i))
            text[i] = QChar::ReplacementCharacter;
    }
    return text;
}

QString localPathOfFileUrl(QByteArrayView urlText, QStringView machineHostName)
{
    static constexpr QByteArrayView scheme("file://");
    if (urlText.size() < scheme.size()
        || QByteArrayView(urlText.first(scheme.size())).compare(scheme, Qt::CaseInsensitive) != 0)
        return {};
    const QByteArrayView rest = urlText.sliced(scheme.size());
    const qsizetype slash = rest.indexOf('/');
    if (slash < 0 || !isLocalHost(QString::fromUtf8(rest.first(slash)), machineHostName))
        return {};
    return localPathFromDecoded(fromDisk(QByteArray::fromPercentEncoding(rest.sliced(slash).toByteArray())));
}

// The decoded path of a local file URL, absolute or not; "" when the URL
// names no local path.
static QString decodedPathOfFileUrl(const QUrl &url)
{
    if (!url.isValid() || url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0
        || !isLocalHost(url.host(), machineHostName()))
        return {};
    // From the path's bytes: QUrl's own decoding turns bytes that are not
    // UTF-8 into U+FFFD, the name of a look-alike.
    return fromDisk(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

QString localPathOfFileUrl(const QUrl &url)
{
    return localPathFromDecoded(decodedPathOfFileUrl(url));
}

QString localPathOfFileUrlArgument(QStringView argument, const QString &folder)
{
    // Each byte past ASCII percent-encoded, so that the URL keeps the bytes.
    QByteArray encoded;
    for (const char byte : toDisk(argument)) {
        if (uchar(byte) < 0x80)
            encoded += byte;
        else
            encoded += '%' + QByteArray::number(uchar(byte), 16).toUpper();
    }
    const QString path = decodedPathOfFileUrl(QUrl::fromEncoded(encoded, QUrl::StrictMode));
    if (path.isEmpty() || path.contains(QChar(0)))
        return {};
    return standardizedFromFolder(path, folder);
}

QUrl fileUrl(const QString &path)
{
    return QUrl::fromEncoded("file://" + toDisk(path).toPercentEncoding("/"), QUrl::StrictMode);
}

} // namespace PathNames
