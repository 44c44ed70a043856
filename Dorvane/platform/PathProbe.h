#pragma once

#include "platform/FileSystemError.h"

#include <QByteArray>
#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <sys/stat.h>

// Where the short file-system questions of the interface run, and how their
// answers come back: "is this a folder" (a navigation's target, an item opened
// from outside, the Downloads folder at start, the folder a shell reported),
// "create this folder", "rename this item", "may we write here", "whose home
// is ~user", "what type is this file, and start its application". Any of them
// can block for as long as a mount takes to answer, and a network share whose
// server is gone may never answer, so none of them runs on the GUI thread: the
// GUI thread asks, which only queues the question; the probe's dispatcher
// thread hands it to a thread of the probe, which runs it; and the answer
// comes back by a queued call. Nothing here waits for a question (bar the test
// seam below). The threads that run questions are started by the dispatcher,
// not by the asking thread (which starts only the dispatcher, with the first
// question): starting one maps its stack, which waits for the page faults of
// the whole process.
//
// A question that never returns keeps its thread for ever (nothing can cancel a
// stat(2) stuck in the kernel). It never holds up the others, up to a limit:
// the probe keeps `pooledThreads` threads for the next questions, and when all
// of them are taken the dispatcher gives a question a thread of its own, which
// ends with it, while fewer than `extraThreadLimit` such threads run. So a
// question about a place that answers is answered at once whatever hangs
// elsewhere, until that many questions hang at once; past that, and when the
// system cannot start a thread, a new question is not run but refused: its
// asker gets the answer made from a Refusal (a plain sentence and EAGAIN) at
// once, never a wait behind the questions that hang, and never an abort. A
// question asked with a key (askShared) while one with the same key is under
// way joins it instead of taking a thread: the shell of a pane on a mount that
// stops answering reports its folder again and again, and all those reports
// wait on one look-up. The dispatcher and the threads are never stopped:
// quitting never waits. The program's whole thread budget is in
// CONTRIBUTING.md, "What waits where".
class PathProbe
{
public:
    enum class Kind {
        Missing, // nothing there, or it cannot be reached (an error)
        Folder,  // a folder, or a link to one
        Other,   // anything else (a file, a link to one...)
    };

    // Threads kept for the next questions once started (they wait for one when idle).
    static constexpr int pooledThreads = 4;
    // Threads of their own for questions asked while the pooled ones are all
    // taken (each ends with its question); one more question is refused.
    static constexpr int extraThreadLimit = 12;

    // Two sets of threads, each with the limits above: the questions of
    // navigations and commands, and the reads that follow the cursor (the
    // preview window's, the open-with bar's type lookups) and the checks of
    // a start's items. A held cursor key over a mount that stopped answering
    // can fill the second; the first still answers, so the panes still go
    // where the user sends them.
    enum class Lane { Questions, Reads };

    // Why a question was not run. Its asker is told at once.
    struct Refusal {
        int error = 0;       // an errno value (EAGAIN)
        QString description; // a plain sentence for the user
    };

    // What is at `path`, following symbolic links (stat(2)). Blocks for as
    // long as the file system takes: call it on a worker thread only.
    static Kind kindOf(const QString &path);
    // stat(2) of `path` (links followed), through the test seam below; the
    // same blocking rule. 0 or -1 with errno.
    static int statPath(const QString &path, struct stat &st);

    // Queues `work` for the dispatcher thread, which runs it on a thread of
    // the probe. When it cannot be run (see above) `refused` is called
    // instead, on the dispatcher thread or the calling one; nothing is when
    // it is empty. Never waits.
    static void run(std::function<void()> work, std::function<void(const Refusal &)> refused = {},
                    Lane lane = Lane::Questions);

    // Called on the GUI thread: runs `question` as run() does and hands its
    // answer to `answer` on the GUI thread by a queued call, only while
    // `context` still lives then. A question that is refused answers what
    // `refused` makes of the refusal; without one, Kind::Missing for a Kind,
    // the refusal as the error for an optional FileSystemError, and an empty
    // value (false, an empty list) for anything else: pass `refused` where an
    // empty value would read as success. A question that never returns never
    // answers.
    template <typename Answer>
    static void ask(QObject *context, std::function<Answer()> question, std::function<void(Answer)> answer,
                    std::function<Answer(const Refusal &)> refused = {})
    {
        // Made here and read in the delivered call, both on the GUI thread.
        QPointer<QObject> receiver(context);
        auto reply = [receiver, answer = std::move(answer)](std::shared_ptr<Answer> value) mutable {
            deliver([receiver, value, answer = std::move(answer)] {
                if (receiver)
                    answer(std::move(*value));
            });
        };
        run([question = std::move(question), reply]() mutable { reply(std::make_shared<Answer>(question())); },
            [refused = std::move(refused), reply](const Refusal &why) mutable {
                reply(std::make_shared<Answer>(refusedAnswer<Answer>(refused, why)));
            });
    }

    // As ask(), for a question named by `key` (see questionKey()): while one
    // with the same key and answer type is under way, this asker joins it and
    // gets its answer (or its refusal) too, and no thread is taken. Askers
    // with equal keys must ask the same question; the first one's `question`
    // and `refused` are the ones used.
    template <typename Answer>
    static void askShared(QObject *context, const QString &key, std::function<Answer()> question,
                          std::function<void(Answer)> answer, std::function<Answer(const Refusal &)> refused = {},
                          Lane lane = Lane::Questions)
    {
        QPointer<QObject> receiver(context);
        Waiter<Answer> waiter = [receiver, answer = std::move(answer)](const std::shared_ptr<const Answer> &value) {
            deliver([receiver, value, answer] {
                if (receiver)
                    answer(*value);
            });
        };
        std::shared_ptr<WaiterList<Answer>> group;
        {
            std::lock_guard lock(sharedMutex<Answer>());
            std::shared_ptr<WaiterList<Answer>> &slot = sharedUnderWay<Answer>()[key];
            if (slot) {
                slot->push_back(std::move(waiter)); // joins the look-up under way
                return;
            }
            slot = std::make_shared<WaiterList<Answer>>();
            slot->push_back(std::move(waiter));
            group = slot;
        }
        // Every asker that joined by now, or joins until the answer is there,
        // gets it; a later one asks again.
        auto finish = [key, group](std::shared_ptr<const Answer> value) {
            WaiterList<Answer> waiters;
            {
                std::lock_guard lock(sharedMutex<Answer>());
                auto &pending = sharedUnderWay<Answer>();
                const auto it = pending.find(key);
                if (it != pending.end() && it.value() == group)
                    pending.erase(it);
                waiters.swap(*group);
            }
            for (const Waiter<Answer> &each : waiters)
                each(value);
        };
        run([question = std::move(question), finish] { finish(std::make_shared<const Answer>(question())); },
            [refused = std::move(refused), finish](const Refusal &why) {
                finish(std::make_shared<const Answer>(refusedAnswer<Answer>(refused, why)));
            },
            lane);
    }

    // A key for askShared(): the kind of question (a word of the caller's,
    // such as "kind") and the path it is about.
    static QString questionKey(QStringView question, const QString &path);

    // Test seam: replaces stat(2) (nullptr restores it). Called on the
    // probing thread.
    using StatFunction = std::function<int(const QByteArray &path, struct stat &st)>;
    static void setStatForTesting(StatFunction function);
    // Test seam: waits until no work given to run() is under way (its answers
    // are then queued for delivery). False on timeout.
    static bool waitForQuestionsForTesting(int timeoutMs = 30000);
    // Test seam: while set, every thread the probe starts fails to start as
    // when the system has no room for one (std::thread throws EAGAIN).
    static void setThreadStartsFailForTesting(bool fail);
    // Test seam: the threads of `lane` that run questions now (pooled and
    // extra; the dispatcher not counted).
    static int threadsForTesting(Lane lane = Lane::Questions);

private:
    template <typename Answer>
    using Waiter = std::function<void(const std::shared_ptr<const Answer> &)>;
    template <typename Answer>
    using WaiterList = std::vector<Waiter<Answer>>;

    // The keyed questions under way, per answer type. Never destroyed: a
    // question may still finish while the program quits.
    template <typename Answer>
    static std::mutex &sharedMutex()
    {
        static auto *mutex = new std::mutex;
        return *mutex;
    }
    template <typename Answer>
    static QHash<QString, std::shared_ptr<WaiterList<Answer>>> &sharedUnderWay()
    {
        static auto *pending = new QHash<QString, std::shared_ptr<WaiterList<Answer>>>;
        return *pending;
    }

    template <typename Answer>
    static Answer refusedAnswer(const std::function<Answer(const Refusal &)> &refused, const Refusal &why)
    {
        if (refused)
            return refused(why);
        if constexpr (std::is_same_v<Answer, Kind>)
            return Kind::Missing;
        else if constexpr (std::is_same_v<Answer, std::optional<FileSystemError>>)
            return FileSystemError{FileSystemError::Domain::Posix, why.error, why.description};
        else
            return Answer{};
    }

    // Queues `call` to the application's (the GUI) thread; nothing when the
    // application is gone.
    static void deliver(std::function<void()> call);
};
