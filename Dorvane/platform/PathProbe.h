#pragma once

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

#include <sys/stat.h>

// Where the short file-system questions of the interface run, and how their
// answers come back: "is this a folder" (a navigation's target, an item opened
// from outside, the Downloads folder at start, the folder a shell reported),
// "create this folder", "rename this item", "may we write here", "whose home
// is ~user", "what type is this file, and start its application". Any of them
// can block for as long as a mount takes to answer, and a network share whose
// server is gone may never answer, so none of them runs on the GUI thread: the
// GUI thread asks, which only queues the question; the probe's dispatcher
// thread hands it to a thread of the pool, which runs it; and the answer comes
// back by a queued call. Nothing here waits for a question (bar the test seam
// below). The threads that run questions are started by the dispatcher, not by
// the asking thread (which starts only the dispatcher, with the first
// question): starting one maps its stack, which waits for the page faults of
// the whole process.
//
// A question that never returns keeps its thread for ever (nothing can cancel a
// stat(2) stuck in the kernel). It never holds up the others: when every pooled
// thread (four) is taken, the dispatcher gives the next question a thread of
// its own, which ends with it; so a question about a place that answers is
// answered at once whatever hangs elsewhere. The pool and the dispatcher are
// never deleted: quitting never waits.
class PathProbe
{
public:
    enum class Kind {
        Missing, // nothing there, or it cannot be reached (an error)
        Folder,  // a folder, or a link to one
        Other,   // anything else (a file, a link to one...)
    };

    // What is at `path`, following symbolic links (stat(2)). Blocks for as
    // long as the file system takes: call it on a worker thread only.
    static Kind kindOf(const QString &path);
    // stat(2) of `path` (links followed), through the test seam below; the
    // same blocking rule. 0 or -1 with errno.
    static int statPath(const QString &path, struct stat &st);

    // Queues `work` for the dispatcher thread, which runs it on the probe pool
    // or, when every pooled thread is busy, on a thread of its own. Never
    // waits.
    static void run(std::function<void()> work);

    // Called on the GUI thread: runs `question` as run() does and hands its
    // answer to `answer` on the GUI thread by a queued call, only while
    // `context` still lives then. A question that never returns never
    // answers.
    template <typename Answer>
    static void ask(QObject *context, std::function<Answer()> question, std::function<void(Answer)> answer)
    {
        // Made here and read in the delivered call, both on the GUI thread.
        QPointer<QObject> receiver(context);
        run([receiver, question = std::move(question), answer = std::move(answer)]() mutable {
            auto value = std::make_shared<Answer>(question());
            deliver([receiver, value, answer = std::move(answer)] {
                if (receiver)
                    answer(std::move(*value));
            });
        });
    }

    // Test seam: replaces stat(2) (nullptr restores it). Called on the
    // probing thread.
    using StatFunction = std::function<int(const QByteArray &path, struct stat &st)>;
    static void setStatForTesting(StatFunction function);
    // Test seam: waits until no work given to run() is under way (its answers
    // are then queued for delivery). False on timeout.
    static bool waitForQuestionsForTesting(int timeoutMs = 30000);

private:
    // Queues `call` to the application's (the GUI) thread; nothing when the
    // application is gone.
    static void deliver(std::function<void()> call);
};
