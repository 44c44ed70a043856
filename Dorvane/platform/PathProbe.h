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

// Where the short file-system calls of the interface run: "is this a folder",
// "create this folder", "rename this item", "may we write here", "whose home is
// ~user". Any of them can block for as long as a mount takes to answer, and a
// network share whose server is gone may never answer, so none of them runs on
// the GUI thread. A question runs on a thread of this pool and its answer comes
// back by a queued call; the GUI thread never waits for it.
//
// A question that never returns keeps its thread for ever (nothing can cancel a
// stat(2) stuck in the kernel). It never holds up the others: when every pooled
// thread is taken, the next question gets a thread of its own, so a question
// about a folder that answers is answered at once whatever hangs elsewhere.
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

    // Runs `work` off the calling thread, on the probe pool or, when every
    // pooled thread is busy, on a thread of its own.
    static void run(std::function<void()> work);

    // Runs `question` off the GUI thread and hands its answer to `answer` on
    // `context`'s thread by a queued call, only while `context` still lives.
    // A question that never returns never answers.
    template <typename Answer>
    static void ask(QObject *context, std::function<Answer()> question, std::function<void(Answer)> answer)
    {
        // Created here, on the receiver's thread, and read only there.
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
    // Queues `call` to the GUI thread (nothing when the application is gone).
    static void deliver(std::function<void()> call);
};
