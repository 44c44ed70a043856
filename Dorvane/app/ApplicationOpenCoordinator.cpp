#include "app/ApplicationOpenCoordinator.h"

#include "platform/PathNames.h"
#include "platform/PathProbe.h"

#include <QHash>
#include <QRegularExpression>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <sys/stat.h>

namespace {

// A start check's answer: 0 or an errno, and the sentence of a refusal.
struct Answer {
    int error = 0;
    QString refusal;
};

// The checks of the paths named on the command line, as questions of
// PathProbe: at most `inFlight` asked at a time, the next asked as one is
// answered. The start waits a bounded time for all of them together: a mount
// that hangs must not keep the program from starting, and a question that
// hangs is left to the probe.
class StartChecks
{
public:
    // Below the probe's own limit, so that a start with many names leaves
    // room for the questions of the window.
    static constexpr int inFlight = PathProbe::pooledThreads;

    explicit StartChecks(QStringList paths) : m_state(std::make_shared<State>())
    {
        m_state->paths = std::move(paths);
        m_state->answers.resize(size_t(m_state->paths.size()));
    }

    // The answers (0, an errno, or a refusal's), each path's by `deadline`;
    // nothing for a path that did not answer by then.
    std::vector<std::optional<Answer>> answers(std::chrono::steady_clock::time_point deadline)
    {
        State &state = *m_state;
        std::unique_lock lock(state.mutex);
        for (;;) {
            while (state.asking < inFlight && state.next < state.paths.size()) {
                const qsizetype index = state.next++;
                ++state.asking;
                lock.unlock();
                ask(index);
                lock.lock();
            }
            if (state.answered == state.paths.size())
                break;
            if (state.changed.wait_until(lock, deadline) == std::cv_status::timeout)
                break;
        }
        return state.answers;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        QStringList paths;
        std::vector<std::optional<Answer>> answers;
        qsizetype next = 0;
        qsizetype answered = 0;
        int asking = 0;
    };

    void ask(qsizetype index)
    {
        const std::shared_ptr<State> state = m_state;
        const QString path = state->paths.at(index);
        const auto answer = [state, index](Answer value) {
            const std::lock_guard lock(state->mutex);
            state->answers[size_t(index)] = std::move(value);
            ++state->answered;
            --state->asking;
            state->changed.notify_all();
        };
        // The refusal may come on this thread, at once.
        PathProbe::run(
            [answer, path] {
                struct stat st {
                };
                answer({PathProbe::statPath(path, st) == 0 ? 0 : errno, {}});
            },
            [answer](const PathProbe::Refusal &why) {
                answer({why.error, why.description});
            },
            PathProbe::Lane::Reads);
    }

    std::shared_ptr<State> m_state;
};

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
    struct stat st {
    };
    if (!argument.startsWith(QLatin1Char('/')) && looksLikeUrl(argument) && PathProbe::statPath(asPath, st) != 0) {
        // The URL's path is read like a path argument: "file:notes" names
        // "notes" in the starting folder.
        return PathNames::localPathOfFileUrlArgument(argument, workingDirectory);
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
    // Each path is asked once, however often it is named; the start waits
    // two seconds at most in all, however many of them do not answer.
    struct Named {
        QString argument;
        QString path;
    };
    std::vector<Named> named;
    QStringList asked;
    QHash<QString, qsizetype> indexOf;
    bool optionsEnded = false;
    for (const QString &argument : arguments) {
        const std::optional<QString> path = pathOfArgument(argument, workingDirectory, optionsEnded);
        if (!path)
            continue;
        named.push_back({argument, *path});
        if (!path->isEmpty() && !indexOf.contains(*path)) {
            indexOf.insert(*path, asked.size());
            asked.append(*path);
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    const std::vector<std::optional<Answer>> answers = StartChecks(asked).answers(deadline);

    StartItems items;
    for (const Named &item : named) {
        QString reason;
        if (item.path.isEmpty()) {
            reason = QStringLiteral("not a local file or folder");
        } else {
            const std::optional<Answer> &answer = answers.at(size_t(indexOf.value(item.path)));
            if (answer && answer->error == 0) {
                items.paths.append(item.path);
                continue;
            }
            if (!answer)
                reason = QStringLiteral("its file system does not answer");
            else if (!answer->refusal.isEmpty())
                reason = answer->refusal;
            else
                reason = QString::fromLocal8Bit(std::strerror(answer->error));
        }
        items.problems.append(QStringLiteral("quillon: cannot open %1: %2").arg(item.argument, reason));
    }
    return items;
}

QStringList ApplicationOpenCoordinator::decodedArguments(int argc, const char *const *argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(PathNames::fromDisk(argv[i]));
    return arguments;
}
