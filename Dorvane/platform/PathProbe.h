#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

#include <sys/stat.h>

// Asks the file system about one path from a thread of its own, so that a
// mount that does not answer (a network share whose server is gone) cannot
// freeze the GUI thread: the caller waits at most `timeoutMs`, after which
// the path counts as unreachable. A question that never comes back keeps its
// thread; at most a few such threads exist, and when all of them hang every
// further question is unreachable at once.
class PathProbe
{
public:
    enum class Kind {
        Missing,     // nothing there, or it cannot be reached (an error)
        Folder,      // a folder, or a link to one
        Other,       // anything else (a file, a link to one...)
        Unreachable, // no answer in time
    };

    // Long enough for a disk that spins up or a slow share, short enough
    // that the window never freezes for long.
    static constexpr int defaultTimeoutMs = 2000;

    // What is at `path`, following symbolic links (stat(2)).
    static Kind kindOf(const QString &path, int timeoutMs = defaultTimeoutMs);

    // Test seam: replaces stat(2) (nullptr restores it). Called on the
    // probing thread.
    using StatFunction = std::function<int(const QByteArray &path, struct stat &st)>;
    static void setStatForTesting(StatFunction function);
};
