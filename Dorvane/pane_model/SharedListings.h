#pragma once

#include "pane_model/FileItem.h"
#include "pane_model/PaneListingIndex.h"
#include "platform/FileSystemResult.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

// The listings the panes hold, by folder and hidden-entry choice, so that two
// panes on one folder hold one listing and list it once.
//
// - A pane that asks for a folder another pane is listing joins that listing
//   and waits for its result instead of reading the folder a second time (both
//   panes open on one folder at once; both reload after a file operation). It
//   joins only a listing that is as fresh as one of its own would be: one that
//   began after the request, or shortly before it in a folder whose entries
//   have not changed since (its modification and change times are the same).
// - A pane whose new listing equals the one another pane holds (the same
//   entries with the same metadata) takes that one, its entries and its index,
//   instead of keeping a second copy. Comparing costs one pass over the entries
//   on the listing worker (and nothing when the sizes differ); it saves
//   building the index again. Only the newest listing per folder is
//   remembered, weakly: the panes own their listings.
//
// Safe from any thread; request() is called on the GUI thread, list() on the
// listing workers.
namespace SharedListings {

using Lister = std::function<FileSystemResult<QList<FileItem>>(const QString &folder, bool showHidden)>;

// One pane's wish for a listing, made when the pane asks for it.
struct Request {
    QString folder;
    bool showHidden = false;
    qint64 requestedAtNs = 0; // monotonic clock
    // Whether the entries' comments and tags are wanted (a pane that shows
    // neither lists without them, one system call per entry less).
    bool commentsAndTags = true;
    // Who asked, and the asker's count of requests then (see request()).
    const void *asker = nullptr;
    quint64 turn = 0;
};
// `asker`, when given, names a line of requests in which each new one
// supersedes the earlier ones (a pane passes the counter whose increase makes
// it drop an answer): a listing whose every request is superseded by the time
// its folder is read stops there, without building its index.
Request request(const QString &folder, bool showHidden, bool commentsAndTags = true, const void *asker = nullptr);

struct Listed {
    FileSystemResult<QList<FileItem>> result;
    // Of result's items; absent on failure, and when every request for the
    // listing was superseded before it was indexed (its askers drop it).
    std::shared_ptr<const PaneListingIndex> index;
};

// Lists the folder of `request` with `lister`, or joins a listing of it that is
// running (only when `lister` is the file-system service's own: a listing made
// by another lister is never handed to a pane). The items are the equal
// listing another pane holds when there is one. With the service's lister,
// comments and tags are read only when the request wants them; a request that
// does not want them may join a listing that reads them, never the reverse.
// Called on a thread of ListingPool: it holds a ListingPool::FileSystemWait
// while it reads the folder or waits for another pane's listing of it, never
// while it builds the index.
Listed list(const Request &request, const Lister &lister);

// `items` as listed for `folder`, indexed: the listing another pane holds when
// it equals `items`, else a new one, remembered for the next pane.
std::shared_ptr<const PaneListingIndex> take(const QString &folder, bool showHidden, const QList<FileItem> &items);

// How long before a request a running listing may have begun and still be
// joined (when the folder's entries have not changed since).
inline constexpr qint64 joinToleranceNs = 250'000'000;

// Test seam: runs on the worker of a listing that others can join, after it
// is registered and before it reads the folder (`joined` false), and on the
// worker of a pane that joins one, before it waits (`joined` true).
void setListingHookForTesting(std::function<void(const QString &folder, bool joined)> hook);
// Test seam: runs on the worker that builds an index of a listing of
// `folder`, before it does.
void setIndexHookForTesting(std::function<void(const QString &folder)> hook);

} // namespace SharedListings
