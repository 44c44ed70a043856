#include "app/ApplicationOpenCoordinator.h"

#include "platform/MountTable.h"
#include "platform/PathNames.h"
#include "platform/PathProbe.h"

#include <QHash>
#include <QRegularExpression>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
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

// What became of a path's check by the deadline.
struct Check {
    enum class State {
        Answered,      // `answer` holds the answer
        Unanswered,    // asked, and its file system did not answer
        BehindAnother, // not asked: a check on the same file system did not answer
        NotAsked,      // not asked in time: the questions that could run were all taken
    };
    State state = State::NotAsked;
    Answer answer;
};

// The checks of the paths named on the command line, as questions of
// PathProbe. A question about a file system that does not answer holds its
// thread for as long as that lasts, and a stopped server may never answer:
// so the paths are grouped by file system (by the mount table, which asks
// none of them), and one question per file system checks its paths one after
// the other. One that hangs holds up the other paths on its own file system
// only; those on the others are checked as ever. At most `inFlight` such
// questions are out at a time. The start waits a bounded time for all of them
// together: a mount that hangs must not keep the program from starting, and a
// question that hangs is left to the probe.
class StartChecks
{
public:
    // Below the probe's own limit, so that a start with many names leaves
    // room for the questions of the window.
    static constexpr int inFlight = PathProbe::pooledThreads;

    StartChecks(QStringList paths, const MountTable &mounts) : m_state(std::make_shared<State>())
    {
        State &state = *m_state;
        QHash<QString, size_t> groupOf;
        state.group.reserve(size_t(paths.size()));
        for (qsizetype index = 0; index < paths.size(); ++index) {
            const QString mountPoint = mounts.mountPointOf(paths.at(index));
            auto found = groupOf.constFind(mountPoint);
            if (found == groupOf.cend()) {
                found = groupOf.insert(mountPoint, state.groups.size());
                state.groups.emplace_back();
            }
            state.group.push_back(*found);
            state.groups[*found].waiting.push_back(index);
        }
        state.paths = std::move(paths);
        state.checks.resize(size_t(state.paths.size()));
    }

    // Each path's check as it stands at `deadline`, or once all are answered.
    // The questions still out then check no further paths.
    std::vector<Check> checks(std::chrono::steady_clock::time_point deadline)
    {
        State &state = *m_state;
        std::unique_lock lock(state.mutex);
        size_t nextGroup = 0;
        for (;;) {
            while (state.asking < inFlight && nextGroup < state.groups.size()) {
                const size_t group = nextGroup++;
                ++state.asking;
                lock.unlock();
                ask(group);
                lock.lock();
            }
            if (state.answered == state.paths.size())
                break;
            if (state.changed.wait_until(lock, deadline) == std::cv_status::timeout)
                break;
        }
        state.stopped = true;
        std::vector<Check> result = state.checks;
        for (size_t index = 0; index < result.size(); ++index) {
            if (result[index].state == Check::State::NotAsked && state.groups[state.group[index]].checking >= 0)
                result[index].state = Check::State::BehindAnother;
        }
        return result;
    }

private:
    // The paths on one file system, not yet asked about, in argument order.
    struct Group {
        std::deque<qsizetype> waiting;
        qsizetype checking = -1; // the path being checked
    };
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        QStringList paths;
        std::vector<Check> checks;
        std::vector<size_t> group; // of each path
        std::vector<Group> groups;
        qsizetype answered = 0;
        int asking = 0;
        bool stopped = false; // the start has taken the answers
    };

    // One question checks the paths of `group` in turn.
    void ask(size_t group)
    {
        const std::shared_ptr<State> state = m_state;
        PathProbe::run(
            [state, group] {
                for (;;) {
                    qsizetype index = 0;
                    QString path;
                    {
                        const std::lock_guard lock(state->mutex);
                        Group &each = state->groups[group];
                        if (state->stopped || each.waiting.empty()) {
                            --state->asking;
                            state->changed.notify_all();
                            return;
                        }
                        index = each.waiting.front();
                        each.waiting.pop_front();
                        each.checking = index;
                        state->checks[size_t(index)].state = Check::State::Unanswered;
                        path = state->paths.at(index);
                    }
                    struct stat st {
                    };
                    const int error = PathProbe::statPath(path, st) == 0 ? 0 : errno;
                    const std::lock_guard lock(state->mutex);
                    state->checks[size_t(index)] = {Check::State::Answered, {error, {}}};
                    state->groups[group].checking = -1;
                    ++state->answered;
                    state->changed.notify_all();
                }
            },
            // Every path of the group is told; the refusal may come on this
            // thread, at once.
            [state, group](const PathProbe::Refusal &why) {
                const std::lock_guard lock(state->mutex);
                Group &each = state->groups[group];
                for (const qsizetype index : each.waiting)
                    state->checks[size_t(index)] = {Check::State::Answered, {why.error, why.description}};
                state->answered += qsizetype(each.waiting.size());
                each.waiting.clear();
                --state->asking;
                state->changed.notify_all();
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
    const std::vector<Check> checks = StartChecks(asked, MountTable::current()).checks(deadline);

    StartItems items;
    for (const Named &item : named) {
        QString reason;
        if (item.path.isEmpty()) {
            reason = QStringLiteral("not a local file or folder");
        } else {
            const Check &check = checks.at(size_t(indexOf.value(item.path)));
            switch (check.state) {
            case Check::State::Answered:
                if (check.answer.error == 0) {
                    items.paths.append(item.path);
                    continue;
                }
                reason = check.answer.refusal.isEmpty() ? QString::fromLocal8Bit(std::strerror(check.answer.error))
                                                        : check.answer.refusal;
                break;
            case Check::State::Unanswered:
                reason = QStringLiteral("its file system does not answer");
                break;
            case Check::State::BehindAnother:
                reason = QStringLiteral("not checked: another item on the same file system does not answer");
                break;
            case Check::State::NotAsked:
                reason = QStringLiteral("not checked in time");
                break;
            }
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
