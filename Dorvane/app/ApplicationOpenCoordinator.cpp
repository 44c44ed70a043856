#include "app/ApplicationOpenCoordinator.h"

#include "platform/PathNames.h"
#include "platform/PathProbe.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace {

// Whether a path named on the command line exists (0) or why not (an errno),
// asked on a thread of its own at once. The start waits a bounded time for
// all of them together: a mount that hangs must not keep the program from
// starting, and the asking thread is left behind for it.
std::future<int> askStartItem(const QString &path)
{
    auto answer = std::make_shared<std::promise<int>>();
    std::future<int> answered = answer->get_future();
    std::thread([answer, path] {
        struct stat st {
        };
        answer->set_value(PathProbe::statPath(path, st) == 0 ? 0 : errno);
    }).detach();
    return answered;
}

// ETIMEDOUT when its file system did not answer by `deadline`.
int startItemError(std::future<int> &answered, std::chrono::steady_clock::time_point deadline)
{
    if (answered.wait_until(deadline) != std::future_status::ready)
        return ETIMEDOUT;
    return answered.get();
}

} // namespace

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
    // Every path is asked at once, and the start waits two seconds at most
    // in all, however many of them do not answer.
    struct Asked {
        QString argument;
        QString path;
        std::future<int> answer;
    };
    std::vector<Asked> asked;
    bool optionsEnded = false;
    for (const QString &argument : arguments) {
        const std::optional<QString> path = pathOfArgument(argument, workingDirectory, optionsEnded);
        if (!path)
            continue;
        asked.push_back({argument, *path, path->isEmpty() ? std::future<int>() : askStartItem(*path)});
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);

    StartItems items;
    for (Asked &item : asked) {
        const QString &argument = item.argument;
        const QString &path = item.path;
        QString reason;
        if (path.isEmpty()) {
            reason = QStringLiteral("not a local file or folder");
        } else {
            const int error = startItemError(item.answer, deadline);
            if (error == 0) {
                items.paths.append(path);
                continue;
            }
            reason = error == ETIMEDOUT ? QStringLiteral("its file system does not answer")
                                        : QString::fromLocal8Bit(std::strerror(error));
        }
        items.problems.append(QStringLiteral("quillon: cannot open %1: %2").arg(argument, reason));
    }
    return items;
}
