#pragma once

#include "pane_model/FileItem.h"
#include "pane_model/PaneListingIndex.h"
#include "pane_model/PaneOrdering.h"
#include "pane_model/SharedListings.h"
#include "platform/FileSystemResult.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Runs the listings of one pane off the GUI thread and brings each answer back
// to it: a folder is listed (or joined with another pane's listing of it) and
// ranked on the listing pool, a search-results tab's entries are read again
// there, and a large listing is sorted and filtered there. Keeps the lister and
// the generation of the newest listing request; PaneModel asks, checks the
// generation when the answer comes and applies it. An answer is delivered by a
// queued call on the GUI thread, only while its receiver lives.
class PaneListingRunner
{
public:
    // Lists one folder; runs on a worker thread, must touch no shared state.
    using Lister = std::function<FileSystemResult<QList<FileItem>>(const QString &folder, bool showHidden)>;

    // A folder listing made on a worker, with what it was made for.
    struct FolderListing {
        QString folder;
        bool showHidden = false;
        FileSystemResult<QList<FileItem>> result;
        std::shared_ptr<const PaneListingIndex> index;
        std::optional<PaneOrdering> ordering;
        PaneOrdering::Request request;
        bool commentsAndTags = true; // whether the entries' comments and tags were read
    };
    // A search-results tab's entries read again, ranked, and ordered when many.
    struct Reread {
        QList<FileItem> entries;
        std::shared_ptr<const PaneListingIndex> index;
        std::optional<PaneOrdering> ordering;
    };

    PaneListingRunner();

    const Lister &lister() const { return m_lister; }
    // No lister restores the default (FileSystemService::contents).
    void setLister(Lister lister);

    // The newest listing request; next() makes a new one that supersedes it.
    quint64 generation() const { return m_generation; }
    quint64 next() { return ++m_generation; }
    // Whether the newest request still waits for its answer.
    bool isInFlight() const { return m_inFlight; }
    void setInFlight(bool inFlight) { m_inFlight = inFlight; }

    // Lists `listing` on the listing pool and hands the result to `done`.
    void listFolder(QObject *receiver, const SharedListings::Request &listing, const PaneOrdering::Request &request,
                    std::function<void(FolderListing)> done) const;
    // Reads the entries of a search-results tab again on the listing pool
    // (vanished ones are left out) and hands them to `done`.
    static void reread(QObject *receiver, const QList<FileItem> &previous, const PaneOrdering::Request &request,
                       std::function<void(Reread)> done);
    // Makes the orders of a large listing on the listing pool for `request`.
    static void order(QObject *receiver, std::shared_ptr<const PaneListingIndex> index,
                      const PaneOrdering::Request &request, std::function<void(std::optional<PaneOrdering>)> done);

    // Lists the folder of `listing` and ranks it; runs on a worker.
    static FolderListing list(const Lister &lister, const SharedListings::Request &listing,
                              const PaneOrdering::Request &request);
    // Queues `call` to the GUI thread (nothing when the application is gone).
    static void deliverToGuiThread(std::function<void()> call);

private:
    Lister m_lister;
    quint64 m_generation = 0;
    bool m_inFlight = false;
};
