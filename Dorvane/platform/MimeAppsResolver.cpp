/*
 * Builds the ordered list of mimeapps.list, defaults.list and mimeinfo.cache paths from the XDG
 * environment variables, and answers which installed application opens a MIME type. searchPath()
 * gives the files highest precedence first; defaultApplication() parses each one once with
 * MimeAppsList, then makes up to three passes over them: "[Default Applications]" in list files,
 * then "[Added Associations]" in list files, then "[MIME Cache]" in cache files. Reading files and
 * checking installation go through functions the caller passes in, so any source of bytes can
 * stand in for the disk.
 */
#include "platform/MimeAppsResolver.h"

#include "platform/MimeAppsList.h"

#include <QDir>
#include <QFile>

namespace {

// Group headers are matched by exact name through MimeAppsList::value().
const QString defaultGroup = QStringLiteral("Default Applications");
const QString addedGroup = QStringLiteral("Added Associations");
const QString cacheGroup = QStringLiteral("MIME Cache");

// An unset, empty or relative value falls back to the home folder, e.g. XDG_CONFIG_HOME="conf"
// gives homePath + "/.config".
QString homeBased(const char *variable, const QString &fallback)
{
    const QString value = qEnvironmentVariable(variable);
    // Relative paths are invalid in these variables and are ignored.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + fallback);
}

// Relative pieces are dropped, and the fallback is used only when no piece is left, e.g.
// XDG_DATA_DIRS="rel:" gives /usr/local/share and /usr/share.
QStringList dirList(const char *variable, const QStringList &fallback)
{
    QStringList result;
    const QStringList parts = qEnvironmentVariable(variable).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (QDir::isAbsolutePath(part))
            result.append(QDir::cleanPath(part));
    }
    return result.isEmpty() ? fallback : result;
}

} // namespace

QStringList MimeAppsResolver::currentDesktops()
{
    QStringList desktops;
    const QStringList names = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &name : names)
        desktops.append(name.trimmed().toLower());
    // Drops names that are blank after trimming, so "KDE: :X-Cinnamon" yields "kde" and
    // "x-cinnamon".
    desktops.removeAll(QString());
    return desktops;
}

QList<MimeAppsResolver::File> MimeAppsResolver::searchPath()
{
    using Level = File::Level;
    using Kind = File::Kind;
    const QStringList desktops = currentDesktops();
    QList<File> files;

    // In each folder the desktop-specific lists come before the generic mimeapps.list;
    // defaults.list is added only in the applications folders.
    auto addLists = [&](const QString &dir, Level level, bool withDefaultsList) {
        for (const QString &desktop : desktops)
            files.append({dir + QLatin1Char('/') + desktop + QStringLiteral("-mimeapps.list"), level, Kind::List});
        files.append({dir + QStringLiteral("/mimeapps.list"), level, Kind::List});
        if (withDefaultsList)
            files.append({dir + QStringLiteral("/defaults.list"), level, Kind::List});
    };

    const QString configHome = homeBased("XDG_CONFIG_HOME", QStringLiteral(".config"));
    const QStringList configDirs = dirList("XDG_CONFIG_DIRS", {QStringLiteral("/etc/xdg")});
    const QString dataHome = homeBased("XDG_DATA_HOME", QStringLiteral(".local/share"));
    const QStringList dataDirs
        = dirList("XDG_DATA_DIRS", {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")});

    // All config folders precede all data folders, and within each the user's folder precedes the
    // system ones.
    addLists(configHome, Level::User, false);
    for (const QString &dir : configDirs)
        addLists(dir, Level::System, false);
    addLists(dataHome + QStringLiteral("/applications"), Level::User, true);
    for (const QString &dir : dataDirs)
        addLists(dir + QStringLiteral("/applications"), Level::System, true);

    // Caches come after every list; pass() filters by kind, so this order matters only among the
    // caches.
    files.append({dataHome + QStringLiteral("/applications/mimeinfo.cache"), Level::User, Kind::Cache});
    for (const QString &dir : dataDirs)
        files.append({dir + QStringLiteral("/applications/mimeinfo.cache"), Level::System, Kind::Cache});
    return files;
}

MimeAppsResolver::Reader MimeAppsResolver::diskReader()
{
    // A missing or unreadable file yields nullopt, which defaultApplication() treats as a file
    // with no entries.
    return [](const QString &path) -> std::optional<QByteArray> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    };
}

std::optional<MimeAppsResolver::Choice>
MimeAppsResolver::defaultApplication(const QString &mimeType, const QList<File> &files, const Reader &read,
                                     const Installed &installed, bool systemOnly, const QStringList &excluded)
{
    // Each file is read once per question; the lists are a few lines long.
    QList<std::optional<MimeAppsList>> documents;
    documents.reserve(files.size());
    for (const File &file : files) {
        // A placeholder keeps documents index-aligned with files, which pass() relies on.
        if (systemOnly && file.level == File::Level::User) {
            documents.append(std::nullopt);
            continue;
        }
        const std::optional<QByteArray> bytes = read(file.path);
        documents.append(bytes ? std::optional<MimeAppsList>(MimeAppsList(*bytes)) : std::nullopt);
    }

    // Takes ids in the value's order, e.g. "a.desktop;b.desktop;" with a.desktop not installed
    // gives b.desktop.
    auto firstInstalled = [&](const QString &value) -> std::optional<QString> {
        for (const QString &id : MimeAppsList::splitList(value)) {
            if (!excluded.contains(id) && installed(id))
                return id;
        }
        return std::nullopt;
    };

    // A file whose value names only uninstalled or excluded ids does not end the search; the next
    // file is consulted.
    auto pass = [&](File::Kind kind, const QString &group) -> std::optional<Choice> {
        for (qsizetype i = 0; i < files.size(); ++i) {
            if (files.at(i).kind != kind || !documents.at(i))
                continue;
            const std::optional<QString> value = documents.at(i)->value(group, mimeType);
            if (!value)
                continue;
            if (const std::optional<QString> id = firstInstalled(*value))
                return Choice{*id, files.at(i).path};
        }
        return std::nullopt;
    };

    // A default in any file wins over an added association in a file of higher precedence.
    if (std::optional<Choice> choice = pass(File::Kind::List, defaultGroup))
        return choice;
    if (std::optional<Choice> choice = pass(File::Kind::List, addedGroup))
        return choice;
    return pass(File::Kind::Cache, cacheGroup);
}
