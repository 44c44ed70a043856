#pragma once

#include "find/SearchOptions.h"
#include "pane_model/SearchMatch.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QObject;
class WorkerPool;

// Why a search ended without its matches.
struct SearchError {
    enum class Kind {
        Listing,   // the root's own entries could not be read (a search of the root alone)
        Pattern,   // a query is not a valid regular expression
        Content,   // a pattern could not be run on a file's text
        Cancelled, // the search was stopped
    };
    Kind kind = Kind::Listing;
    QString description; // plain text for the interface

    bool operator==(const SearchError &other) const = default;
};

struct SearchOutcome {
    QList<SearchMatch> matches;       // sorted by path, as the panes order texts
    std::optional<SearchError> error; // set: no matches

    bool ok() const { return !error.has_value(); }
};

// Finds the entries below one folder whose names, and optionally whose text
// contents, match a SearchOptions value.
//
// The walk is our own, with openat/readdir: symbolic links are listed but
// never followed into folders, a folder whose (device, inode) is already on
// the path from the root is not entered again (bind-mount loops), a folder that
// cannot be read is listed and its contents skipped, hidden entries (names
// beginning with ".") are neither listed nor entered unless asked for. The
// root itself is never an entry; it may be a link to a folder.
//
// Each entry is tested in the cheapest order that gives the same result: its
// name against the exclusion patterns and the name query first (from the
// folder entry alone), then its kind where the folder entry tells it, then the
// metadata is loaded (FileItem), then the contents (ContentMatcher: regular
// files only, never larger than the maximum size). A file that cannot be read
// is skipped, never an error. Entries are tested as the walk finds them; only
// the matches are kept, so memory follows the number of matches, not the size
// of the tree.
//
// Work is spread over the search pool: the folder being read hands its
// candidates over in batches that idle threads take, so content tests of one
// large folder run on all cores; a bounded number of batches waits at any
// time (beyond it a thread tests its own batch), which bounds memory too.
// Every thread checks the stop flag before each entry and between the chunks
// of a file, so a stopped search ends within a fraction of a second.
//
// Invalid patterns are reported before anything is read. The matches are
// sorted by path with the panes' text order (sort keys computed by the thread
// that found the match).
class SearchEngine
{
public:
    // A running asynchronous search; cancel() stops it and guarantees that its
    // completion is never called. Copies share the search.
    class Handle
    {
    public:
        void cancel();
        bool isCancelled() const;
        bool isValid() const { return m_stop != nullptr; }
        // Whether the search has not begun because the search pool waits for
        // a thread the system refused (see WorkerPool); the pool's
        // waitingForThreadChanged() tells when this may have changed.
        bool isWaitingForThread() const;

    private:
        friend class SearchEngine;
        std::shared_ptr<std::atomic<bool>> m_stop;
        std::shared_ptr<std::atomic<bool>> m_started;
    };

    using Completion = std::function<void(SearchOutcome outcome)>;

    // Runs the search on the search pool and calls `done` on the GUI thread
    // with the outcome, unless the search was cancelled first or `context` was
    // destroyed meanwhile.
    static Handle search(const QString &root, const SearchOptions &options, QObject *context, Completion done);

    // The search itself, on the calling thread with helpers from `pool` (none:
    // the calling thread alone), at most `maxThreads` threads in all (0: as
    // many as the machine has cores). Ends with the Cancelled error once
    // `stop` is set.
    static SearchOutcome run(const QString &root, const SearchOptions &options, const std::atomic<bool> *stop = nullptr,
                             WorkerPool *pool = nullptr, int maxThreads = 0);

    // The pool searches run on. Never destroyed: quitting never waits for a
    // search that hangs on a slow mount.
    static WorkerPool *pool();

    // The first invalid pattern of `options`, as the search would report it.
    static std::optional<SearchError> patternError(const SearchOptions &options);
};
