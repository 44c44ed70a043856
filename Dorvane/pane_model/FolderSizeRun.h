#pragma once

#include "pane_model/FolderSizeState.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>

class FolderSizeService;

// One folder-size calculation of a pane: the folders of a tab's listing,
// measured by the shared FolderSizeService two at a time, the next pair
// starting when both are done (a tab of many folders never floods the
// service's walkers). Folders with a cached size take it, unless the run
// refreshes.
//
// The pane owns the run it started and is the context of every callback, so
// no answer arrives after the pane is gone. Cancelling marks the run; its
// measurements still finish (they fill the service's cache) but it never calls
// back again. A run that is not cancelled calls `finished` once, from the
// event loop, with every folder's state; whether the pane still wants it
// (its newest request, its tab still active) is the pane's to decide.
class FolderSizeRun : public std::enable_shared_from_this<FolderSizeRun>
{
public:
    using Finished = std::function<void(const std::shared_ptr<FolderSizeRun> &run)>;

    FolderSizeRun(const QUuid &tabID, QStringList folders, bool forceRefresh);

    QUuid tabID() const { return m_tabID; }
    bool isCancelled() const { return m_cancelled; }
    void cancel() { m_cancelled = true; }
    // The state of each folder measured so far.
    const QHash<QString, FolderSizeState> &results() const { return m_results; }

    // Takes the cached sizes and measures the rest; `service` may be null or
    // go away meanwhile (the folders then have no size). Call once, from the
    // event loop.
    void start(FolderSizeService *service, QObject *context, Finished finished);

private:
    void runNextBatch();

    QUuid m_tabID;
    QStringList m_folders;
    bool m_forceRefresh = false;
    bool m_cancelled = false;
    QPointer<FolderSizeService> m_service;
    QObject *m_context = nullptr;
    Finished m_finished;
    QHash<QString, FolderSizeState> m_results;
    QStringList m_remaining; // folders without a cached size, in listing order
    qsizetype m_next = 0;    // first folder of the next batch in `remaining`
    QStringList m_batch;     // the batch being measured
    QHash<QString, FolderSizeState> m_batchResults;
    qsizetype m_batchAnswers = 0; // answers of this batch so far (a folder may appear twice)
};
