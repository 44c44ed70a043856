#include "platform/PathNames.h"

#include <QDir>
#include <QSysInfo>
#include <QUrl>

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
    return standardizedFromFolder(path, QDir::currentPath());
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
    return localPathFromDecoded(QString::fromUtf8(QByteArray::fromPercentEncoding(rest.sliced(slash).toByteArray())));
}

QString localPathOfFileUrl(const QUrl &url)
{
    if (!url.isValid() || url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0
        || !isLocalHost(url.host(), machineHostName()))
        return {};
    return localPathFromDecoded(url.path(QUrl::FullyDecoded));
}

} // namespace PathNames
