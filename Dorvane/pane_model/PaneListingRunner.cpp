/*
 * Runs a pane's folder listings, search-result re-reads and large-listing orderings on the
 * ListingPool workers, then posts each result back to the application's thread with a queued call.
 * Each entry point keeps a QPointer to its receiver and checks it when the result arrives, so
 * `done` is skipped if the receiver was destroyed in the meantime. list() does the work of one
 * folder listing. It joins or starts the listing through SharedListings and builds a PaneOrdering
 * on the worker only when the index is at or above the background threshold. It then gives the
 * pool's freed memory back. Checking whether an answer is stale is left to the caller.
 */
#include "pane_model/PaneListingRunner.h"

#include "pane_model/FileSystemService.h"
#include "pane_model/ListingPool.h"

#include <QCoreApplication>
#include <QPointer>

PaneListingRunner::PaneListingRunner() : m_lister(&FileSystemService::contents) {}

void PaneListingRunner::setLister(Lister lister)
{
    // An empty std::function tests false, so passing one restores the default and m_lister is
    // never left uncallable.
    m_lister = lister ? std::move(lister) : Lister(&FileSystemService::contents);
}

void PaneListingRunner::listFolder(QObject *receiver, const SharedListings::Request &listing,
                                   const PaneOrdering::Request &request, std::function<void(FolderListing)> done) const
{
    QPointer<QObject> self(receiver);
    // The lister is copied into the task, so a setLister() made while this listing runs does not
    // change it.
    ListingPool::workers()->start([self, lister = m_lister, listing, request, done = std::move(done)] {
        FolderListing listed = list(lister, listing, request);
        deliverToGuiThread([self, done, listed = std::move(listed)]() mutable {
            // The QPointer is read only here, after the work is done, so a receiver that is gone
            // skips `done` but not the listing itself.
            if (self)
                done(std::move(listed));
        });
    });
}

void PaneListingRunner::reread(QObject *receiver, const QList<FileItem> &previous, const PaneOrdering::Request &request,
                               std::function<void(Reread)> done)
{
    QPointer<QObject> self(receiver);
    // `previous` is captured by value: the worker keeps its own handle on the listing while the
    // GUI side changes its tab.
    ListingPool::workers()->start([self, previous, request, done = std::move(done)] {
        QList<FileItem> entries;
        entries.reserve(previous.size());
        for (const FileItem &item : previous) {
            // An entry that no longer loads is dropped, so `entries` can be shorter than
            // `previous`: of 5 entries with 2 deleted since the search, 3 come back.
            if (std::optional<FileItem> fresh = FileItem::load(item.url))
                entries.append(std::move(*fresh));
        }
        // The index is built from the fresh entries, not the previous ones, so positions in it
        // match `entries`.
        auto index = std::make_shared<const PaneListingIndex>(PaneListingIndex::build(entries));
        std::optional<PaneOrdering> ordering;
        // Below the threshold no ordering is made here; the receiver orders such a listing itself
        // when it reads it.
        if (entries.size() >= PaneOrdering::backgroundThreshold())
            ordering = PaneOrdering::compute(entries, *index, request, nullptr, nullptr, true);
        deliverToGuiThread(
            [self, done, reread = Reread{std::move(entries), std::move(index), std::move(ordering)}]() mutable {
                if (self)
                    done(std::move(reread));
            });
    });
}

void PaneListingRunner::order(QObject *receiver, std::shared_ptr<const PaneListingIndex> index,
                              const PaneOrdering::Request &request,
                              std::function<void(std::optional<PaneOrdering>)> done)
{
    QPointer<QObject> self(receiver);
    ListingPool::workers()->start([self, index = std::move(index), request, done = std::move(done)] {
        // The items come from the index itself, so the positions in the ordering match the listing
        // the index was built from.
        std::optional<PaneOrdering> made
            = PaneOrdering::compute(index->items(), *index, request, nullptr, nullptr, true);
        deliverToGuiThread([self, done, made = std::move(made)]() mutable {
            if (self)
                done(std::move(made));
        });
    });
}

PaneListingRunner::FolderListing PaneListingRunner::list(const Lister &lister, const SharedListings::Request &listing,
                                                         const PaneOrdering::Request &request)
{
    // Listed here, or joined with the other pane's listing of the folder, and
    // ranked here, off the GUI thread: sorting and filtering then stay cheap
    // there; a large listing is also sorted and filtered here. A listing the
    // pane no longer wants comes without an index and is not ordered.
    SharedListings::Listed listed = SharedListings::list(listing, lister);
    FileSystemResult<QList<FileItem>> result = std::move(listed.result);
    std::shared_ptr<const PaneListingIndex> index = std::move(listed.index);
    std::optional<PaneOrdering> ordering;
    // A failed listing, or one with no index, gets no ordering and is passed on as it is.
    if (result.ok() && index) {
        if (index->size() >= PaneOrdering::backgroundThreshold())
            ordering = PaneOrdering::compute(index->items(), *index, request, nullptr, nullptr, true);
    }
    // The listing's scratch memory (names, collation keys) is freed by now;
    // hand its pages back instead of keeping them as the process's peak.
    ListingPool::releaseFreeMemory();
    // The ordering request is returned with the listing, so the receiver can compare it with its
    // current sort and filter before it uses `ordering`.
    return FolderListing{listing.folder,         listing.showHidden,  std::move(result),
                         std::move(index),       std::move(ordering), request,
                         listing.commentsAndTags};
}

void PaneListingRunner::deliverToGuiThread(std::function<void()> call)
{
    QCoreApplication *app = QCoreApplication::instance();
    // With no application object there is no event loop to post to, and `call` is dropped without
    // running.
    if (!app)
        return;
    // A functor queued on the application object runs later in that object's thread, from its
    // event loop, never inside the worker.
    QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}
