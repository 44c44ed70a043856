#include "app/ApplicationOpenCoordinator.h"

#include "platform/PathNames.h"
#include "platform/PathProbe.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

ApplicationOpenCoordinator &ApplicationOpenCoordinator::shared()
{
    static ApplicationOpenCoordinator instance;
    return instance;
}

void ApplicationOpenCoordinator::setHandler(Handler handler)
{
    m_handler = std::move(handler);
    if (m_pendingURLs.isEmpty() || !m_handler)
        return;
    // Take the list first: the handler may open further items re-entrantly.
    const QList<QUrl> taken = std::exchange(m_pendingURLs, {});
    m_handler(taken);
}

void ApplicationOpenCoordinator::appendPending(const QList<QUrl> &urls)
{
    m_pendingURLs.append(urls);
}

namespace {

// "scheme:" at the start of an argument, as RFC 3986 spells a scheme.
bool looksLikeUrl(const QString &argument)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    return scheme.match(argument).hasMatch();
}

} // namespace

std::optional<QString> ApplicationOpenCoordinator::pathOfArgument(const QString &argument,
                                                                  const QString &workingDirectory, bool &optionsEnded)
{
    if (argument.isEmpty() || argument.contains(QChar(0)))
        return std::nullopt;
    if (!optionsEnded && argument.startsWith(QLatin1Char('-'))) {
        if (argument == QLatin1String("--"))
            optionsEnded = true;
        return std::nullopt;
    }
    const QString asPath = PathNames::standardizedFromFolder(argument, workingDirectory);
    // A relative name that merely contains a colon ("notes:v2") is still a
    // path when such an item exists in the starting folder.
    if (!argument.startsWith(QLatin1Char('/')) && looksLikeUrl(argument) && !QFileInfo::exists(asPath)) {
        // The URL's path is read like a path argument: "file:notes" names
        // "notes" in the starting folder.
        const QUrl url(argument, QUrl::StrictMode);
        if (!url.isValid() || !url.isLocalFile() || !PathNames::isLocalHost(url.host(), PathNames::machineHostName()))
            return QString();
        const QString local = url.path(QUrl::FullyDecoded);
        if (local.isEmpty() || local.contains(QChar(0)))
            return QString();
        return PathNames::standardizedFromFolder(local, workingDirectory);
    }
    return asPath;
}

QStringList ApplicationOpenCoordinator::pathsFromArguments(const QStringList &arguments,
                                                           const QString &workingDirectory)
{
    QStringList paths;
    bool optionsEnded = false;
    for (const QString &argument : arguments) {
        const std::optional<QString> path = pathOfArgument(argument, workingDirectory, optionsEnded);
        if (path && !path->isEmpty())
            paths.append(*path);
    }
    return paths;
}

ApplicationOpenCoordinator::StartItems ApplicationOpenCoordinator::startItems(const QStringList &arguments,
                                                                             const QString &workingDirectory)
{
    StartItems items;
    bool optionsEnded = false;
    for (const QString &argument : arguments) {
        const std::optional<QString> path = pathOfArgument(argument, workingDirectory, optionsEnded);
        if (!path)
            continue;
        QString reason;
        if (path->isEmpty()) {
            reason = QStringLiteral("not a local file or folder");
        } else {
            switch (PathProbe::kindOf(*path)) {
            case PathProbe::Kind::Folder:
            case PathProbe::Kind::Other:
                items.paths.append(*path);
                continue;
            case PathProbe::Kind::Missing: {
                // It answered: asking again tells why (missing, or not
                // permitted).
                struct stat st {};
                if (::stat(QFile::encodeName(*path).constData(), &st) == 0) {
                    items.paths.append(*path);
                    continue;
                }
                reason = QString::fromLocal8Bit(std::strerror(errno));
                break;
            }
            case PathProbe::Kind::Unreachable:
                reason = QStringLiteral("its file system does not answer");
                break;
            }
        }
        items.problems.append(QStringLiteral("quillon: cannot open %1: %2").arg(argument, reason));
    }
    return items;
}

QList<QUrl> ApplicationOpenCoordinator::urlsFromArguments(const QStringList &arguments,
                                                          const QString &workingDirectory)
{
    QList<QUrl> urls;
    const QStringList paths = pathsFromArguments(arguments, workingDirectory);
    urls.reserve(paths.size());
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    return urls;
}
