#include "app/ApplicationOpenCoordinator.h"

#include "platform/PathNames.h"

#include <QFileInfo>
#include <QRegularExpression>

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

QStringList ApplicationOpenCoordinator::pathsFromArguments(const QStringList &arguments,
                                                           const QString &workingDirectory)
{
    QStringList paths;
    bool optionsEnded = false;
    for (const QString &argument : arguments) {
        if (argument.isEmpty() || argument.contains(QChar(0)))
            continue;
        if (!optionsEnded && argument.startsWith(QLatin1Char('-'))) {
            if (argument == QLatin1String("--"))
                optionsEnded = true;
            continue;
        }
        const QString asPath = PathNames::standardizedFromFolder(argument, workingDirectory);
        // A relative name that merely contains a colon ("notes:v2") is still a
        // path when such an item exists in the starting folder.
        if (!argument.startsWith(QLatin1Char('/')) && looksLikeUrl(argument) && !QFileInfo::exists(asPath)) {
            // The URL's path is read like a path argument: "file:notes" names
            // "notes" in the starting folder.
            const QUrl url(argument, QUrl::StrictMode);
            if (!url.isValid() || !url.isLocalFile()
                || !PathNames::isLocalHost(url.host(), PathNames::machineHostName()))
                continue;
            const QString local = url.path(QUrl::FullyDecoded);
            if (local.isEmpty() || local.contains(QChar(0)))
                continue;
            paths.append(PathNames::standardizedFromFolder(local, workingDirectory));
            continue;
        }
        paths.append(asPath);
    }
    return paths;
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
